// Idle CPU: the program waits on the data file entry screen, then on a
// question of the game; how much of one core does it use? Target: at most
// 0.05 % on each.
//
//   bench_idle_cpu [seconds]     (default 10)
#include <fstream>
#include <iostream>
#include <sstream>

#include "../tests/e2e/PtyTerminal.h"

namespace {

using namespace questioneer::e2e;

struct CpuSample {
    long ticks = 0;       // utime + stime, in clock ticks
    long long runNs = 0;  // time on a CPU, from the scheduler
    long wakeups = 0;     // voluntary context switches
};

CpuSample sample(pid_t pid) {
    CpuSample s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) s.ticks += std::stol(field);
    }
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    schedstat >> s.runNs;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line)) {
        if (line.starts_with("voluntary_ctxt_switches:")) s.wakeups = std::stol(line.substr(24));
    }
    return s;
}

// Measures the idle program for `seconds` on the screen it shows now.
// Returns whether the target was met.
bool measure(PtyTerminal& term, const char* screen, double seconds) {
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
    const bool met = std::max(tickPercent, runPercent) <= 0.05;

    std::cout << "idle_cpu: " << screen << ", " << elapsed << " s\n"
              << "  /proc/PID/stat utime+stime: " << (after.ticks - before.ticks)
              << " ticks = " << tickSeconds * 1000 << " ms = " << tickPercent << " % of one core\n"
              << "  /proc/PID/schedstat on-CPU: " << runSeconds * 1000 << " ms = " << runPercent
              << " % of one core\n"
              << "  wake-ups: " << wakeups << " (" << wakeups / elapsed << " per second)\n"
              << "  bytes written while idle: " << term.bytesRead() - bytesBefore << "\n"
              << "  target <= 0.05 %: " << (met ? "met" : "MISSED") << "\n";
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 10.0;
    TempDir dir;
    // One open question: its key loop rewrites the status rows on every pass.
    dir.write("QUIZ.DAT", "\"N\"\r\n\"WHAT IS TWO AND TWO\",\"FOUR\"\r\n");
    PtyTerminal term(runIn(dir.path()));
    if (!reachDataFileEntry(term)) {
        std::cerr << "bench_idle_cpu: the data file entry screen did not appear\n" << term.dump();
        return 1;
    }
    measure(term, "data file entry screen", seconds);

    const int left = screenLeft(term.columns(), 40);
    term.send("QUIZ\r");
    if (!term.waitForText(0, left, "DO YOU WISH TO PLAY THE GAME(G)")) {
        std::cerr << "bench_idle_cpu: the main menu did not appear\n" << term.dump();
        return 1;
    }
    term.send("G");
    if (!term.waitForText(0, left, "QUESTION # 1 ")) {
        std::cerr << "bench_idle_cpu: the question screen did not appear\n" << term.dump();
        return 1;
    }
    term.send("FO");
    if (!term.waitForText(6, left, "FO ")) {
        std::cerr << "bench_idle_cpu: the typed answer did not appear\n" << term.dump();
        return 1;
    }
    measure(term, "question screen with an answer being typed", seconds);
    return 0;
}
