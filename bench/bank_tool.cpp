// questioneer-bank on a large bank, against iconv over the same file, in one
// run so that the ratios hold on any machine:
// - check and export within 2x of `iconv -f CP437 -t UTF-8` over the bank,
//   import of the exported CSV within 3x of it (best of three runs each);
// - the peak resident set of check, list and export flat: a bank of 10^3
//   questions against one of 10^6, within 1.2x;
// - the other tools' formats: the bank exported in each text format, then
//   imported, within 3x of iconv over the same file, with the peak resident
//   set of the import flat (10^5 rows against 10^6, within 1.2x; 10^3 shown
//   beside them); an Anki
//   package of 10^5 notes imported within 2x of
//   `sqlite3 COLLECTION "select flds from notes" > /dev/null` (medians of
//   11 runs, the two taking turns);
// - the start: `questioneer-bank --version`, median of 31 runs, which loads
//   none of the libraries of other tools' decks.
//
//   build/bench/bench_bank_tool
//   BANK_TOOL_BENCH_QUESTIONS=100000 build/bench/bench_bank_tool   (a smaller big bank)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    int status = 0;
};

// Runs the command with standard output to `out` (and standard error to
// /dev/null): its wall time and peak resident set.
Run run(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open("/dev/null", O_WRONLY);
        dup2(o, STDOUT_FILENO);
        dup2(e, STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The best of three runs; `before` runs ahead of each (unmeasured).
Run best(const std::vector<std::string>& args, const std::string& out = "/dev/null",
         const std::function<void()>& before = {}) {
    Run fastest;
    for (int i = 0; i < 3; ++i) {
        if (before) before();
        const Run r = run(args, out);
        if (i == 0 || r.seconds < fastest.seconds) fastest = r;
    }
    return fastest;
}

// The median wall time of `runs` runs of each command, the commands taking
// turns so that a change of the machine's load meets them alike; `before`
// runs ahead of each (unmeasured).
std::vector<double> medians(const std::vector<std::vector<std::string>>& commands, int runs,
                            const std::function<void()>& before = {}) {
    std::vector<std::vector<double>> times(commands.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            if (before) before();
            times[c].push_back(run(commands[c]).seconds);
        }
    }
    std::vector<double> middle;
    for (std::vector<double>& t : times) {
        std::sort(t.begin(), t.end());
        middle.push_back(t[t.size() / 2]);
    }
    return middle;
}

// Questions of the sizes a class uses, some with code page 437 letters.
void writeBank(const fs::path& path, long long questions) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    for (long long i = 0; i < questions; ++i) {
        const std::string n = std::to_string(i);
        if (i % 2 == 0) {
            chunk += "\"Y\"\r\n\"WHICH CITY IS THE CAPITAL OF COUNTRY NUMBER " + n +
                     "?\",\"PARIS\",\"BERLIN\",\"MADRID\",\"ROME\",\"Z\x9aRICH\",\"" +
                     static_cast<char>('A' + i % 5) + "\"\r\n";
        } else {
            chunk += "\"N\"\r\n\"WHAT IS " + n + " TIMES TWO, IN DIGITS (CAF\x90 QUESTION)?\",\"" +
                     std::to_string(2 * i) + "\"\r\n";
        }
        if (chunk.size() > (1 << 20)) {
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk;
}

// An Anki package of `notes` notes of a standard note type, made with the
// sqlite3 and zip programs; the collection is left beside it.
void writePackage(const fs::path& dir, long long notes) {
    const fs::path collection = dir / "collection.anki2";
    fs::remove(collection);
    const std::string sql =
        "create table col (id integer primary key, models text);"
        "insert into col values (1, '{\"1\": {\"name\": \"Basic\", \"type\": 0}}');"
        "create table notes (id integer primary key, guid text, mid integer, tags text,"
        " flds text, sfld text);"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
        std::to_string(notes) +
        ") insert into notes (id, mid, flds) select i, 1, 'What is <b>' || i ||"
        " '</b> times two, in digits?' || char(31) || (2 * i) from n;";
    run({"sqlite3", collection.string(), sql});
    fs::remove(dir / "deck.apkg");
    run({"zip", "-q", "-j", (dir / "deck.apkg").string(), collection.string()});
}

// The peak resident set of an import of the bank exported in the format.
double importPeak(const std::string& tool, const char* format, const fs::path& bank,
                  const fs::path& dir) {
    const fs::path deck = dir / (bank.stem().string() + "." + format);
    const fs::path imported = dir / "PEAK.DAT";
    run({tool, "export", "--format", format, bank.string(), "-o", deck.string()});
    fs::remove(imported);
    const double peak =
        run({tool, "import", "--format", format, deck.string(), imported.string()}).peakMiB;
    fs::remove(imported);
    fs::remove(deck);
    return peak;
}

// Each text format: the bank exported in it, imported again, against iconv
// over the exported file; then the import's peak resident set for banks of
// 10^3, 10^5 and the large number of questions. Flat in the number of rows:
// from 10^5 on (where the buffers of the reading are full) within 1.2x.
void benchFormats(const std::string& tool, const fs::path& dir, const fs::path& small,
                  const fs::path& middle, const fs::path& large) {
    std::printf(
        "\n  other formats, import of the exported bank, best of 3 runs; peak resident"
        " set for 10^3, 10^5 and all the questions\n");
    const fs::path imported = dir / "FORMAT.DAT";
    for (const char* format : {"csv", "anki", "mnemosyne", "quizlet", "kvtml"}) {
        const fs::path deck = dir / (std::string("LARGE.") + format);
        run({tool, "export", "--format", format, large.string(), "-o", deck.string()});
        const Run iconv = best({"iconv", "-f", "UTF-8", "-t", "CP437", deck.string()});
        const Run import =
            best({tool, "import", "--format", format, deck.string(), imported.string()},
                 "/dev/null", [&] { fs::remove(imported); });
        fs::remove(imported);
        fs::remove(deck);
        const double a = importPeak(tool, format, small, dir);
        const double b = importPeak(tool, format, middle, dir);
        const double c = importPeak(tool, format, large, dir);
        const double ratio = import.seconds / iconv.seconds;
        std::printf(
            "  %-10s iconv %6.3f s  import %6.3f s  %5.2fx (<= 3x: %s)%s"
            "  peak %4.1f / %4.1f / %4.1f MiB  %4.2f (<= 1.2: %s)\n",
            format, iconv.seconds, import.seconds, ratio, ratio <= 3 ? "met" : "MISSED",
            import.status != 0 ? " [exit status not 0]" : "", a, b, c, c / b,
            c / b <= 1.2 ? "met" : "MISSED");
    }
}

void benchPackage(const std::string& tool, const fs::path& dir) {
    constexpr long long kNotes = 100000;
    writePackage(dir, kNotes);
    const fs::path collection = dir / "collection.anki2";
    const fs::path imported = dir / "PACKAGE.DAT";
    const std::vector<std::string> importing = {tool, "import", (dir / "deck.apkg").string(),
                                                imported.string()};
    fs::remove(imported);
    const int status = run(importing).status;
    const std::vector<double> times =
        medians({{"sqlite3", collection.string(), "select flds from notes"}, importing}, 11,
                [&] { fs::remove(imported); });
    const double ratio = times[1] / times[0];
    std::printf(
        "\n  an Anki package of %lld notes, medians of 11 runs: sqlite3 select flds %6.3f s,"
        " import %6.3f s  %5.2fx (target <= 2x: %s)%s\n",
        kNotes, times[0], times[1], ratio, ratio <= 2 ? "met" : "MISSED",
        status != 0 ? "  [exit status not 0]" : "");
}

// The start of the tool that reads no deck.
void benchStart(const std::string& tool) {
    const double start = medians({{tool, "--version"}}, 31)[0];
    std::printf("\n  questioneer-bank --version, median of 31 runs: %6.2f ms\n", start * 1000);
}

// The peak resident set of the commands that read a whole bank, for a small
// and the large one.
void residentSets(const std::string& tool, const fs::path& small, const fs::path& large,
                  long long big) {
    std::printf("\n  peak resident set   %10s %10s   ratio (target <= 1.2)\n", "1000 q.",
                (std::to_string(big) + " q.").c_str());
    const struct {
        const char* name;
        std::vector<std::string> small;
        std::vector<std::string> large;
    } rss[] = {
        {"check", {tool, "check", small.string()}, {tool, "check", large.string()}},
        {"list", {tool, "list", small.string()}, {tool, "list", large.string()}},
        {"export", {tool, "export", small.string()}, {tool, "export", large.string()}},
    };
    for (const auto& r : rss) {
        const double a = run(r.small).peakMiB;
        const double b = run(r.large).peakMiB;
        std::printf("  %-18s %8.1f MiB %6.1f MiB   %5.2f  %s\n", r.name, a, b, b / a,
                    b / a <= 1.2 ? "met" : "MISSED");
    }
}

long long bigQuestions() {
    const char* env = std::getenv("BANK_TOOL_BENCH_QUESTIONS");
    return env != nullptr ? std::atoll(env) : 1'000'000;
}

}  // namespace

int main() {
    const std::string tool = QUESTIONEER_BANK_TOOL;
    const fs::path dir =
        fs::temp_directory_path() / ("bank-tool-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const long long big = bigQuestions();
    const fs::path small = dir / "SMALL.DAT";
    const fs::path large = dir / "LARGE.DAT";
    const fs::path csv = dir / "LARGE.CSV";
    const fs::path imported = dir / "IMPORTED.DAT";
    writeBank(small, 1000);
    writeBank(large, big);
    const double mb = static_cast<double>(fs::file_size(large)) / 1e6;

    const Run iconv = best({"iconv", "-f", "CP437", "-t", "UTF-8", large.string()});
    const Run check = best({tool, "check", large.string()});
    // Export to /dev/null as iconv writes there; the CSV for the import once more.
    const Run exported = best({tool, "export", large.string()});
    run({tool, "export", large.string(), "-o", csv.string()});
    const Run import = best({tool, "import", csv.string(), imported.string()}, "/dev/null",
                            [&] { fs::remove(imported); });
    const bool same = fs::file_size(imported) == fs::file_size(large);

    std::printf("questioneer-bank on %lld questions (%.0f MB), best of 3 runs, %s\n", big, mb,
                dir.c_str());
    std::printf("  %-34s %7.3f s\n", "iconv -f CP437 -t UTF-8", iconv.seconds);
    const auto line = [&](const char* name, const Run& r, double target) {
        const double ratio = r.seconds / iconv.seconds;
        std::printf("  %-34s %7.3f s  %5.2fx iconv  (target <= %.0fx: %s)%s\n", name, r.seconds,
                    ratio, target, ratio <= target ? "met" : "MISSED",
                    r.status != 0 ? "  [exit status not 0]" : "");
    };
    line("check", check, 2);
    line("export", exported, 2);
    line("import of the exported CSV", import, 3);
    std::printf(
        "  the import gives the bank back byte for byte: %s\n",
        same && std::system(("cmp -s " + imported.string() + " " + large.string()).c_str()) == 0
            ? "yes"
            : "NO");

    residentSets(tool, small, large, big);
    const fs::path middle = dir / "MIDDLE.DAT";
    writeBank(middle, 100000);
    benchFormats(tool, dir, small, middle, large);
    benchPackage(tool, dir);
    benchStart(tool);
    fs::remove_all(dir);
    return 0;
}
