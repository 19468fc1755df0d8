// Key latency: on the data file entry screen, the time from writing a letter
// to the terminal until it shows in the rendered terminal, and the bytes the
// program writes for it; also the bytes of the first full paint of the title.
//
//   bench_key_latency [letters]     (default 300)
#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "../tests/e2e/PtyTerminal.h"

namespace {

using namespace questioneer::e2e;

struct Stats {
    std::vector<double> latencyMs;
    std::size_t bytes = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void report(const char* what, const Stats& s) {
    std::cout << "  " << what << ": p50 " << percentile(s.latencyMs, 0.50) << " ms, p99 "
              << percentile(s.latencyMs, 0.99) << " ms, max " << percentile(s.latencyMs, 1.0)
              << " ms; " << static_cast<double>(s.bytes) / static_cast<double>(s.latencyMs.size())
              << " bytes each\n";
}

// Sends the bytes and waits until the cell shows `expected`; false on timeout.
bool timeKey(PtyTerminal& term, const std::string& bytes, int row, int column,
             const std::string& expected, Stats& stats) {
    const std::size_t before = term.bytesRead();
    const auto start = Clock::now();
    term.send(bytes);
    if (!term.waitFor([&] { return term.cell(row, column).text == expected; }, 5s)) return false;
    stats.latencyMs.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Whatever else belongs to this key (a cursor move) arrives in the same refresh.
    term.pump(2ms);
    stats.bytes += term.bytesRead() - before;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int letters = argc > 1 ? std::stoi(argv[1]) : 300;
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    const auto started = Clock::now();
    if (!term.waitForText(22, 20, kPressAnyKey)) {
        std::cerr << "bench_key_latency: the title did not appear\n" << term.dump();
        return 1;
    }
    const double titleMs =
        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    term.settle(200ms);
    const std::size_t titleBytes = term.bytesRead();

    if (!reachDataFileEntry(term)) {
        std::cerr << "bench_key_latency: the data file entry screen did not appear\n"
                  << term.dump();
        return 1;
    }
    term.settle(200ms);

    // The name is typed at row 8, column 1 of the screen.
    const int row = screenTop(term.rows()) + 7;
    const int column = screenLeft(term.columns(), 40);
    Stats typed, erased;
    for (int i = 0; i < letters; ++i) {
        char letter = static_cast<char>('a' + i % 26);
        std::string shown(1, static_cast<char>(letter - 'a' + 'A'));
        if (!timeKey(term, std::string(1, letter), row, column, shown, typed) ||
            !timeKey(term, "\x7f", row, column, " ", erased)) {
            std::cerr << "bench_key_latency: key " << i << " did not show\n" << term.dump();
            return 1;
        }
    }

    std::cout << "key_latency: " << letters << " letters on the data file entry screen, 80x25 "
              << "xterm-256color\n"
              << "  first full paint of the title: " << titleBytes << " bytes, on screen after "
              << titleMs << " ms (program start included)\n";
    report("letter", typed);
    report("backspace", erased);
    return 0;
}
