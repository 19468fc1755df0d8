// How long keys wait on the sound: the program in a pty (80x25,
// xterm-256color) with SDL's disk output in real time, which stands for a
// sound card (it takes the samples at the pace a card plays them), and with
// the silent "dummy" output (no sound card). Prints one table.
//
//   bench_sound_latency [--program PATH] [--runs N] [--questions N]
//                       [--pace MS] (defaults: the built program, 3 runs,
//                       20 questions, 800 ms)
//
// How each figure is taken, the median of the runs:
// - Refused keys: on the data file entry screen with an empty name, 40
//   Backspaces (each refused with a beep) and a "T" are written at once;
//   the time from the write until the T shows in the name.
// - Answer to RIGHT!!!!: a bank of multiple-choice questions played with the
//   sound on; each question is answered right one pace after the last answer
//   (or at once when its screen came later), faster than the right-answer
//   tune plays (1.1 s); the time from the letter until "RIGHT!!!!" shows,
//   as the median and the worst of the answers from the third on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty/PtyTerminal.h"

namespace {

using namespace questioneer::e2e;

struct Settings {
    std::string program = QUESTIONEER_BINARY;
    int runs = 3;
    int questions = 20;
    std::chrono::milliseconds pace{800};
};

struct Output {
    const char* name;
    std::vector<std::string> env;
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

RunOptions optionsFor(const Settings& settings, const Output& output, const TempDir& dir) {
    RunOptions options = runIn(dir.path());
    options.program = settings.program;
    options.env = output.env;
    for (std::string& variable : options.env) {
        if (variable == "SDL_DISKAUDIOFILE=") variable += (dir.path() / "sound.raw").string();
    }
    return options;
}

std::optional<double> refusedKeys(const Settings& settings, const Output& output) {
    TempDir dir;
    PtyTerminal term(optionsFor(settings, output, dir));
    if (!reachDataFileEntry(term)) return std::nullopt;
    const auto start = Clock::now();
    term.send(std::string(40, '\x7f') + "T");
    if (!term.waitForText(7, 20, "T ", std::chrono::seconds(30))) return std::nullopt;
    return msSince(start);
}

void writeBank(const std::filesystem::path& path, int questions) {
    std::ofstream out(path, std::ios::binary);
    for (int n = 1; n <= questions; ++n) {
        out << "\"Y\"\r\n\"QUESTION " << n
            << "\",\"ONE\",\"TWO\",\"THREE\",\"FOUR\",\"FIVE\",\"A\"\r\n";
    }
}

// The latencies of the answers from the third on.
std::optional<std::vector<double>> quickAnswers(const Settings& settings, const Output& output) {
    TempDir dir;
    writeBank(dir.path() / "QUICK.DAT", settings.questions);
    PtyTerminal term(optionsFor(settings, output, dir));
    if (!reachDataFileEntry(term)) return std::nullopt;
    term.send("quick\r");
    if (!term.waitForText(0, 20, "DO YOU WISH TO PLAY THE GAME(G)")) return std::nullopt;
    term.send("g");
    std::vector<double> latencies;
    Clock::time_point lastAnswer = Clock::now() - settings.pace;
    for (int n = 1; n <= settings.questions; ++n) {
        if (!term.waitForText(0, 20, "QUESTION # " + std::to_string(n) + " ", 30s)) {
            return std::nullopt;
        }
        std::this_thread::sleep_until(lastAnswer + settings.pace);
        lastAnswer = Clock::now();
        term.send("a");
        if (!term.waitForText(19, 20, "RIGHT!!!!", 30s)) return std::nullopt;
        if (n >= 3) latencies.push_back(msSince(lastAnswer));
        term.send("x");
    }
    return latencies;
}

void measure(const Settings& settings, const Output& output) {
    std::vector<double> refused;
    std::vector<double> answerMedians;
    std::vector<double> answerWorst;
    for (int run = 0; run < settings.runs; ++run) {
        if (const auto ms = refusedKeys(settings, output)) refused.push_back(*ms);
        if (const auto answers = quickAnswers(settings, output); answers && !answers->empty()) {
            answerMedians.push_back(median(*answers));
            answerWorst.push_back(*std::max_element(answers->begin(), answers->end()));
        }
    }
    std::printf("%-22s %12.1f %14.1f %13.1f\n", output.name, median(refused), median(answerMedians),
                median(answerWorst));
}

Settings parse(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--program") settings.program = value;
        if (option == "--runs") settings.runs = std::stoi(value);
        if (option == "--questions") settings.questions = std::stoi(value);
        if (option == "--pace") settings.pace = std::chrono::milliseconds(std::stoi(value));
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    const Output outputs[] = {
        // 21 ms for each buffer of 1,024 samples at 48 kHz: the pace of a card.
        {"disk (real time)",
         {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIODELAY=21", "SDL_DISKAUDIOFILE="}},
        {"dummy (no sound card)", {"SDL_AUDIODRIVER=dummy"}},
    };
    std::printf("%s: %d runs, %d questions answered %lld ms apart (ms, median of runs)\n",
                settings.program.c_str(), settings.runs, settings.questions,
                static_cast<long long>(settings.pace.count()));
    std::printf("%-22s %12s %14s %13s\n", "output", "40 refused+T", "answer median",
                "answer worst");
    for (const Output& output : outputs) measure(settings, output);
    return 0;
}
