// The study modes against their yardsticks, printed, not judged:
//
// - a shuffled game on a bank of 10 million questions (about 580 MB, in a
//   temporary directory) reaches its first question within 2x of `wc -l`
//   over the same file, with at most 16 bytes a question of memory (the
//   growth of the peak resident set while the order is made); and how long
//   finding the records takes on 1, 2, 4 and 8 threads;
// - the history of a bank of 1 million questions loads and saves within 3x
//   of copying its file with `cp` (and, as the save flushes its file to the
//   disk, of `cp` followed by a flush of the copy).
//
// Each figure is the best of several runs, with the files in the page cache.
//
//   build/bench/bench_study_bench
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
#include <functional>
#include <random>
#include <string>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"
#include "study/History.h"
#include "study/PlayOrder.h"
#include "study/RecordOffsets.h"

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

double seconds(const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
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

void benchShuffle(const fs::path& dir) {
    const long long questions = fromEnv("STUDY_BENCH_QUESTIONS", 10'000'000);
    const std::string bank = (dir / "big bank.dat").string();
    writeBank(bank, questions);
    const auto size = fs::file_size(bank);
    shell("cat '" + bank + "'");  // into the page cache

    const double wc = seconds([&] { shell("wc -l '" + bank + "'"); });
    const long before = peakRssKiB();
    std::string first;
    const double shuffle = seconds([&] {
        DeviceFiles files;
        files.openFile(bank, 2, FileMode::Input);
        PlayOrder order(findRecordOffsets(files, 2, bank), 42);
        files.seekInput(2, *order.next());
        first = readQuestion(files, 2).question;
    });
    const long grown = peakRssKiB() - before;
    std::printf("shuffle: %lld questions, %.0f MB\n", questions, double(size) / 1e6);
    std::printf("  wc -l                        %8.3f s\n", wc);
    std::printf("  first question, shuffled     %8.3f s  (%.2fx wc -l)  \"%s\"\n", shuffle,
                shuffle / wc, first.c_str());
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
                    threads == 1 ? ": " : "s:", scan, scan / wc);
    }
    fs::remove(bank);
}

void benchHistory(const fs::path& dir) {
    const long long questions = fromEnv("STUDY_BENCH_HISTORY", 1'000'000);
    const fs::path state = dir / "state";
    {
        History history(state.string(), "/bench/bank.dat");
        history.load();
        std::mt19937_64 random(7);
        for (long long q = 0; q < questions; ++q) {
            // Keys in order: filling the bench history costs no insertions.
            history.remember(judgement(std::uint64_t(q) << 20 | (random() & 0xfffff), q % 3 != 0,
                                       1 + int(q % 4), 20000));
        }
        if (!history.save()) std::printf("save failed: %s\n", history.error().c_str());
    }
    History probe(state.string(), "/bench/bank.dat");
    const std::string file = probe.path();
    const std::string copy = (dir / "copy.history").string();
    shell("cat '" + file + "'");

    const double cp = seconds([&] { shell("cp '" + file + "' '" + copy + "'"); });
    const double cpSync =
        seconds([&] { shell("cp '" + file + "' '" + copy + "' && sync '" + copy + "'"); });
    std::size_t loaded = 0;
    const double load = seconds([&] {
        History history(state.string(), "/bench/bank.dat");
        history.load();
        loaded = history.entries().size();
    });
    History history(state.string(), "/bench/bank.dat");
    history.load();
    const double save = seconds([&] { history.save(); });
    std::printf("history: %zu questions, %.1f MB\n", loaded, double(fs::file_size(file)) / 1e6);
    std::printf("  cp                           %8.4f s\n", cp);
    std::printf("  cp, then sync of the copy    %8.4f s\n", cpSync);
    std::printf("  load                         %8.4f s  (%.2fx cp)\n", load, load / cp);
    std::printf("  save (flushed to the disk)   %8.4f s  (%.2fx cp, %.2fx cp and sync)\n", save,
                save / cp, save / cpSync);
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "studybenchXXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    // The shuffle first: its memory is the growth of the peak so far.
    benchShuffle(dir);
    benchHistory(dir);
    fs::remove_all(dir);
    return 0;
}
