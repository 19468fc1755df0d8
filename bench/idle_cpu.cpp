// Idle CPU: the program waits on the data file entry screen after a beep,
// then on a question of the game after a tune; how much of one core do all
// its threads use? Target: at most 0.05 % on each.
// One round per audio output: "host" leaves SDL to pick (the machine's sound
// card, or the silent fallback without one), "dummy" and "disk" are SDL's
// silent and file drivers.
//
//   bench_idle_cpu [seconds] [host|dummy|disk ...]   (default 10 host dummy disk)
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "../tests/e2e/PtyTerminal.h"

namespace {

using namespace questioneer::e2e;

struct CpuSample {
    long ticks = 0;       // utime + stime of the whole process, in clock ticks
    long long runNs = 0;  // time on a CPU over all threads, from the scheduler
    long wakeups = 0;     // voluntary context switches over all threads
    int threads = 0;
};

long statusField(const std::filesystem::path& status, std::string_view name) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(name)) return std::stol(line.substr(name.size()));
    }
    return 0;
}

CpuSample sample(pid_t pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    CpuSample s;
    std::ifstream stat(proc / "stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) s.ticks += std::stol(field);
    }
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc / "task", error)) {
        ++s.threads;
        std::ifstream schedstat(task.path() / "schedstat");
        long long ns = 0;
        if (schedstat >> ns) s.runNs += ns;
        s.wakeups += statusField(task.path() / "status", "voluntary_ctxt_switches:");
    }
    return s;
}

int threadsOf(pid_t pid) {
    int count = 0;
    std::error_code error;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        ++count;
    }
    return count;
}

// The program makes a sound with `trigger` (the audio device opens and must
// close again before the program is idle), then stays on its screen for
// `seconds`; prints what it used meanwhile. Returns false when the sound
// does not come.
bool measureAfterSound(PtyTerminal& term, const std::string& output, const std::string& screen,
                       const std::filesystem::path& diskFile, double seconds,
                       const std::function<bool()>& trigger) {
    term.settle(300ms);
    const int quietThreads = threadsOf(term.pid());
    int soundingThreads = quietThreads;
    if (!trigger()) {
        std::cerr << "bench_idle_cpu: " << screen << " did not appear\n" << term.dump();
        return false;
    }
    const auto soundStart = Clock::now();
    const auto soundDeadline = soundStart + 5s;
    while (Clock::now() < soundDeadline) {
        term.pump(5ms);
        soundingThreads = std::max(soundingThreads, threadsOf(term.pid()));
        if (soundingThreads > quietThreads && threadsOf(term.pid()) <= quietThreads) break;
    }
    const double closedAfter = std::chrono::duration<double>(Clock::now() - soundStart).count();
    term.settle(300ms);

    const std::size_t bytesBefore = term.bytesRead();
    const CpuSample before = sample(term.pid());
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        term.pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
    }
    const CpuSample after = sample(term.pid());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    const double tickSeconds =
        static_cast<double>(after.ticks - before.ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double runSeconds = static_cast<double>(after.runNs - before.runNs) / 1e9;
    const double tickPercent = 100.0 * tickSeconds / elapsed;
    const double runPercent = 100.0 * runSeconds / elapsed;
    const long wakeups = after.wakeups - before.wakeups;
    // utime and stime are sampled once per clock tick: over a short run one
    // tick more or less is noise, the scheduler's nanoseconds are not.
    const double tickResolution = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;

    std::cout << "idle_cpu [" << output << "]: " << screen << ", " << elapsed << " s\n"
              << "  threads: " << quietThreads << " quiet, " << soundingThreads
              << " while it sounded";
    if (soundingThreads > quietThreads) {
        std::cout << ", back to " << before.threads << " after " << closedAfter << " s";
    } else {
        std::cout << " (the terminal's bell: no audio device opened)";
    }
    std::cout << "\n";
    if (output == "disk") {
        std::error_code error;
        std::cout << "  disk driver file: " << std::filesystem::file_size(diskFile, error)
                  << " bytes\n";
    }
    std::cout << "  /proc/PID/stat utime+stime: " << (after.ticks - before.ticks)
              << " ticks = " << tickSeconds * 1000 << " ms = " << tickPercent << " % of one core\n"
              << "  schedstat on-CPU, all threads: " << runSeconds * 1000 << " ms = " << runPercent
              << " % of one core\n"
              << "  wake-ups, all threads: " << wakeups << " (" << wakeups / elapsed
              << " per second), threads at the end: " << after.threads << "\n"
              << "  bytes written while idle: " << term.bytesRead() - bytesBefore << "\n"
              << "  target <= 0.05 % (on-CPU time; one tick is " << tickResolution
              << " % here): " << (runPercent <= 0.05 ? "met" : "MISSED") << "\n";
    return true;
}

bool runRound(const std::string& output, double seconds) {
    TempDir dir;
    // One open question: its key loop rewrites the status rows on every pass.
    dir.write("QUIZ.DAT", "\"N\"\r\n\"WHAT IS TWO AND TWO\",\"FOUR\"\r\n");
    RunOptions options = runIn(dir.path());
    const std::filesystem::path diskFile = dir.path() / "audio.raw";
    options.env.clear();
    if (output != "host") options.env.push_back("SDL_AUDIODRIVER=" + output);
    if (output == "disk") options.env.push_back("SDL_DISKAUDIOFILE=" + diskFile.string());
    PtyTerminal term(options);
    if (!reachDataFileEntry(term)) {
        std::cerr << "bench_idle_cpu: the data file entry screen did not appear\n" << term.dump();
        return false;
    }
    // Backspace on the empty name beeps.
    const bool entryMeasured = measureAfterSound(
        term, output, "data file entry screen after a beep", diskFile, seconds, [&] {
            term.send("\x7f");
            return true;
        });
    if (!entryMeasured) return false;

    // A wrong answer plays its tune; the question is asked again with an
    // answer begun, and the game waits for the next key.
    const int left = screenLeft(term.columns(), 40);
    return measureAfterSound(term, output, "question screen after the wrong-answer tune", diskFile,
                             seconds, [&] {
                                 term.send("QUIZ\r");
                                 if (!term.waitForText(0, left, "DO YOU WISH TO PLAY THE GAME(G)"))
                                     return false;
                                 term.send("G");
                                 if (!term.waitForText(0, left, "QUESTION # 1 ")) return false;
                                 term.send("FIVE\r");
                                 if (!term.waitForText(19, left, "WRONG!!!!")) return false;
                                 term.send("x");
                                 if (!term.waitForText(0, left + 24, "GUESS # 2 ")) return false;
                                 term.send("FO");
                                 return term.waitForText(6, left, "FO ");
                             });
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 10.0;
    std::vector<std::string> outputs(argv + std::min(argc, 2), argv + argc);
    if (outputs.empty()) outputs = {"host", "dummy", "disk"};
    int status = 0;
    for (const std::string& output : outputs) {
        if (!runRound(output, seconds)) status = 1;
    }
    return status;
}
