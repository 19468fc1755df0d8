// The study modes against their yardsticks, in one run on one bank of 10
// million questions (about 580 MB, in a temporary directory) with a history
// of 1 million of them (half of those due), printed, not judged:
//
// - a shuffled game reaches its first question within 2x of `wc -l` over
//   the bank, with at most 16 bytes a question of memory (the growth of the
//   peak resident set while the order is made); and how long finding the
//   records takes on 1, 2, 4 and 8 threads;
// - a review reaches its first question within 2x of `wc -l`, with the
//   history and without one;
// - `questioneer --stats` and `questioneer-bank stats` (the programs, their
//   report to a file) within 2x of `sort` over as many lines, their peak
//   resident set at most 2x the history's file plus a constant;
// - the history loads within 1.5x of copying its file with `cp`, and saves
//   within 3x of `cp` followed by a flush of the copy;
// - a judgement written to the history: the time each, and (run as
//   `bench_study_bench journal` under `strace -c -e trace=fsync,fdatasync`)
//   one flush each.
//
// Each figure is the median of several runs (the first question also the
// best, against the best of wc), with the files in the page cache; the
// machine's load is printed first. `review` measures wc and the review
// alone.
//
//   build/bench/bench_study_bench
//   build/bench/bench_study_bench review
//   STUDY_BENCH_QUESTIONS=1000000 STUDY_BENCH_HISTORY=100000 build/bench/bench_study_bench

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
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"
#include "study/History.h"
#include "study/PlainKeys.h"
#include "study/PlayOrder.h"
#include "study/RecordOffsets.h"
#include "study/ReviewPlan.h"

namespace {

using namespace questioneer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;

long long fromEnv(const char* name, long long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoll(text) : fallback;
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The median and the best of kRuns runs.
struct Timing {
    double median = 0;
    double best = 0;
};

Timing timed(const std::function<void()>& run) {
    std::vector<double> each;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        run();
        each.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(each.begin(), each.end());
    return {each[each.size() / 2], each.front()};
}

double seconds(const std::function<void()>& run) {
    return timed(run).median;
}

// Runs a shell command, its output thrown away.
void shell(const std::string& command) {
    const std::string quiet = command + " >/dev/null";
    if (std::system(quiet.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Questions of both kinds and of varied length, written 1 MiB at a time.
void writeBank(const std::string& path, long long questions) {
    const char* words[] = {"CAPITAL", "FRANCE", "RIVER", "KING",    "YEAR", "WAR",
                           "WHAT",    "IS",     "THE",   "OF",      "WHO",  "WROTE",
                           "WHICH",   "PLANET", "CITY",  "LARGEST", "SEA",  "MOUNTAIN"};
    std::mt19937 random(1);
    auto word = [&] { return std::string(words[random() % std::size(words)]); };
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::exit(1);
    std::string chunk;
    for (long long q = 0; q < questions; ++q) {
        std::string question = word() + " " + word() + " " + word() + " " + std::to_string(q) + "?";
        if (q % 2 == 0) {
            chunk += "\"Y\"\r\n\"" + question + "\"";
            for (int a = 0; a < 5; ++a) chunk += ",\"" + word() + "\"";
            chunk += ",\"" + std::string(1, char('A' + q % 5)) + "\"\r\n";
        } else {
            chunk += "\"N\"\r\n\"" + question + "\",\"" + word() + "\"\r\n";
        }
        if (chunk.size() >= (1u << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), out);
            chunk.clear();
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), out);
    std::fclose(out);
}

Timing wcOf(const std::string& bank) {
    shell("cat '" + bank + "'");  // into the page cache
    return timed([&] { shell("wc -l '" + bank + "'"); });
}

// A time against wc's: the medians' ratio, then the best's.
void printAgainst(const char* what, const Timing& t, const Timing& wc, const std::string& first) {
    std::printf("  %-28s %8.3f s  (%.2fx wc -l; best %.3f s, %.2fx)  \"%s\"\n", what, t.median,
                t.median / wc.median, t.best, t.best / wc.best, first.c_str());
}

void benchShuffle(const std::string& bank, long long questions, const Timing& wc) {
    const auto size = fs::file_size(bank);
    const long before = peakRssKiB();
    std::string first;
    const Timing shuffle = timed([&] {
        DeviceFiles files;
        files.openFile(bank, 2, FileMode::Input);
        PlayOrder order(findRecordOffsets(files, 2, bank), 42);
        files.seekInput(2, *order.next());
        first = readQuestion(files, 2).question;
    });
    const long grown = peakRssKiB() - before;
    std::printf("shuffle: %lld questions, %.0f MB\n", questions, double(size) / 1e6);
    std::printf("  wc -l                        %8.3f s  (best %.3f s)\n", wc.median, wc.best);
    printAgainst("first question, shuffled", shuffle, wc, first);
    std::printf("  peak memory grown by         %8.1f MiB (%.1f bytes a question)\n",
                double(grown) / 1024, double(grown) * 1024 / double(questions));
    // The scan shared out among fewer threads, for a machine with fewer
    // processors (the program takes as many as there are, at most 8).
    for (unsigned threads : {1U, 2U, 4U, 8U}) {
        const double scan = seconds([&] {
            DeviceFiles files;
            files.openFile(bank, 2, FileMode::Input);
            findRecordOffsets(files, 2, bank, ScanPlan{threads});
        });
        std::printf("  the records found, %u thread%s %8.3f s  (%.2fx wc -l)\n", threads,
                    threads == 1 ? ": " : "s:", scan, scan / wc.median);
    }
}

// A history of every tenth question of the bank, half of them due on day
// 20010: judged Again on day 20005 (due the next day) or Good on day 20009
// (due in two).
void writeHistory(const std::string& bank, const std::string& state, long long wanted) {
    std::vector<ReviewRecord> reviews;
    DeviceFiles files;
    files.openFile(bank, 2, FileMode::Input);
    long long n = 0;
    forEachQuestion(files, 2, bank, [&](std::uint64_t, std::uint64_t key, std::string_view) {
        if (n++ % 10 != 0 || static_cast<long long>(reviews.size()) >= wanted) return;
        const bool good = reviews.size() % 2 == 1;
        reviews.push_back(judgement(key, good, good ? 1 : 3, good ? 20009 : 20005));
    });
    // In key order: filling the history costs no insertions.
    std::sort(reviews.begin(), reviews.end(),
              [](const ReviewRecord& a, const ReviewRecord& b) { return a.key < b.key; });
    History history(state, bank);
    history.load();
    for (const ReviewRecord& review : reviews) history.remember(review);
    if (!history.save()) std::printf("save failed: %s\n", history.error().c_str());
}

void benchReview(const std::string& bank, const std::string& state, const Timing& wc) {
    for (bool withHistory : {false, true}) {
        std::string first;
        std::size_t asked = 0;
        const Timing review = timed([&] {
            DeviceFiles files;
            files.openFile(bank, 2, FileMode::Input);
            History history(state, bank);
            if (withHistory) history.load();
            ReviewPlan plan = planReview(files, 2, bank, withHistory ? &history : nullptr,
                                         {20010, SchedulerKind::fsrs, 20, std::nullopt});
            asked = plan.asked.size();
            PlayOrder order(std::move(plan.asked));
            files.seekInput(2, *order.next());
            first = readQuestion(files, 2).question;
        });
        std::printf("review, %s history: %zu asked\n", withHistory ? "with its" : "with no", asked);
        printAgainst("first question", review, wc, first);
    }
}

struct Run {
    double seconds = 1e30;
    long peakKiB = 0;
};

// A program run to the end, its output to `output`: the best time, the
// largest peak resident set. The peak is the one /usr/bin/time reports: the
// peak of a child forked from this (large) process would count its pages.
Run runProgram(const std::vector<std::string>& args, const std::string& state,
               const std::string& output) {
    Run best;
    const std::string peakFile = output + ".peak";
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            std::vector<std::string> words{"/usr/bin/time", "-f", "%M", "-o", peakFile};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("  %s failed with status %d (is /usr/bin/time there?)\n", args[0].c_str(),
                        status);
        }
        long peak = 0;
        std::ifstream(peakFile) >> peak;
        best.seconds = std::min(best.seconds, took);
        best.peakKiB = std::max(best.peakKiB, peak);
    }
    return best;
}

void benchStats(const fs::path& dir, const std::string& bank, const std::string& state,
                const std::string& historyFile) {
    const std::string report = (dir / "report.txt").string();
    const std::string xdg = fs::path(state).parent_path().string();
    const Run game = runProgram({QUESTIONEER_BINARY, "--stats", bank}, xdg, report);
    const Run tool = runProgram({QUESTIONEER_BANK_TOOL, "stats", bank}, xdg, report + ".tool");
    // The constant: the same report of a bank with no history.
    const std::string none = (dir / "no state").string();
    const Run bare = runProgram({QUESTIONEER_BINARY, "--stats", bank}, none, report + ".bare");
    std::size_t lines = 0;
    {
        std::ifstream in(report);
        for (std::string line; std::getline(in, line);) ++lines;
    }
    const double sort =
        seconds([&] { shell("LC_ALL=C sort '" + report + "' > '" + report + ".sorted'"); });
    const double history = double(fs::file_size(historyFile)) / (1 << 20);
    std::printf("stats: a report of %zu lines; the history %.1f MiB\n", lines, history);
    std::printf("  sort of the report (LC_ALL=C) %7.3f s\n", sort);
    std::printf("  --stats with no history      %8.3f s, peak %.1f MiB\n", bare.seconds,
                double(bare.peakKiB) / 1024);
    for (const auto& [name, run] :
         {std::pair{"questioneer --stats", game}, std::pair{"questioneer-bank stats", tool}}) {
        std::printf(
            "  %-28s %8.3f s  (%.2fx sort), peak %.1f MiB (%.2fx the history, "
            "%.2fx beyond the peak with none)\n",
            name, run.seconds, run.seconds / sort, double(run.peakKiB) / 1024,
            double(run.peakKiB) / 1024 / history,
            double(run.peakKiB - bare.peakKiB) / 1024 / history);
    }
}

void benchHistory(const fs::path& dir, const std::string& bank, const std::string& state) {
    History probe(state, bank);
    const std::string file = probe.path();
    const std::string copy = (dir / "copy.history").string();
    shell("cat '" + file + "'");

    const double cp = seconds([&] { shell("cp '" + file + "' '" + copy + "'"); });
    const double cpSync =
        seconds([&] { shell("cp '" + file + "' '" + copy + "' && sync '" + copy + "'"); });
    std::size_t loaded = 0;
    const double load = seconds([&] {
        History history(state, bank);
        history.load();
        loaded = history.entries().size();
    });
    History history(state, bank);
    history.load();
    const double save = seconds([&] { history.save(); });
    constexpr int kJudgements = 200;
    const auto start = Clock::now();
    // Questions of the history judged again, as in a review.
    for (int i = 0; i < kJudgements; ++i) {
        const std::size_t at = std::size_t(i) * 4999 % history.entries().size();
        history.record(judgement(history.entries()[at].key, true, 1, 20010));
    }
    const double each = std::chrono::duration<double>(Clock::now() - start).count() / kJudgements;
    std::printf("history: %zu questions, %.1f MB\n", loaded, double(fs::file_size(file)) / 1e6);
    std::printf("  cp                           %8.4f s\n", cp);
    std::printf("  cp, then sync of the copy    %8.4f s\n", cpSync);
    std::printf("  load                         %8.4f s  (%.2fx cp)\n", load, load / cp);
    std::printf("  save (flushed to the disk)   %8.4f s  (%.2fx cp, %.2fx cp and sync)\n", save,
                save / cp, save / cpSync);
    std::printf("  a judgement written          %8.4f s each (%d in a row, one fsync each)\n", each,
                kJudgements);
}

// A few judgements into a small history, for strace to count the flushes.
int journalOnly(const fs::path& dir) {
    History history((dir / "state").string(), "/bench/journal.dat");
    history.load();
    for (int i = 0; i < 100; ++i) history.record(judgement(i % 7, i % 3 != 0, 1, 20000));
    std::printf("100 judgements written: %s\n", history.error().empty() ? "ok" : "failed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = (fs::temp_directory_path() / "studybenchXXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    if (argc > 1 && std::string(argv[1]) == "journal") {
        const int status = journalOnly(dir);
        fs::remove_all(dir);
        return status;
    }
    double load[3] = {};
    if (getloadavg(load, 3) == 3) {
        std::printf("load average %.2f %.2f %.2f on %u processors\n", load[0], load[1], load[2],
                    std::thread::hardware_concurrency());
    }
    const bool reviewOnly = argc > 1 && std::string(argv[1]) == "review";
    const long long questions = fromEnv("STUDY_BENCH_QUESTIONS", 10'000'000);
    const std::string bank = (dir / "big bank.dat").string();
    const std::string state = (dir / "state" / "questioneer").string();
    writeBank(bank, questions);
    writeHistory(bank, state, fromEnv("STUDY_BENCH_HISTORY", 1'000'000));
    const Timing wc = wcOf(bank);
    if (reviewOnly) {
        std::printf("wc -l %.3f s (best %.3f s)\n", wc.median, wc.best);
        benchReview(bank, state, wc);
        fs::remove_all(dir);
        return 0;
    }
    // The shuffle first: its memory is the growth of the peak so far.
    benchShuffle(bank, questions, wc);
    benchReview(bank, state, wc);
    benchStats(dir, bank, state, History(state, bank).path());
    benchHistory(dir, bank, state);
    fs::remove_all(dir);
    return 0;
}
