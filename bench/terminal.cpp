// The program in a terminal, beside other terminal programs in the same run
// and the same kind of terminal (a pty rendered by libvterm, 80x25,
// xterm-256color): `cat` blocked on its read, `bash --norc` editing a line,
// and `vim -u NONE` in insert mode when it is installed. The machine may be
// shared and noisy; the ratios are what counts. Prints one table.
//
//   bench_terminal [--idle SECONDS] [--letters N] [--runs N]
//                  (defaults: 30 s, 300 letters, 5 runs)
//
// How each figure is taken. A run starts each program afresh and types its
// letters, the programs taking turns; a figure is the median of the runs,
// with the lowest and highest beside it.
// - Start to full paint: from fork until the last byte of the first screen
//   (the title with its "Press any key" line, bash's prompt, vim's intro),
//   once 300 ms pass without output.
// - Keys: each letter is written to the terminal and timed until it shows
//   in the rendered cell, then Backspace likewise; the letters alternate
//   with their Backspace so the line stays short. Latency is p50/p99 of the
//   letters. CPU per letter is the median over the letters of the on-CPU
//   time of the process (all threads, /proc/PID/task/*/schedstat) from
//   writing the letter until it showed and the process went quiet. Bytes
//   per letter are what the process wrote for it.
// - Peak RSS before any sound: VmHWM of each process after its letters
//   (none of which sounds); of the programs that made a sound, below the
//   table.
// - One cell's colour change: the bytes the program's painter writes for a
//   letter typed where the cursor stands in yellow on blue after one in grey
//   on black, beside what vim writes for a letter typed in insert mode that
//   a match shows in the same colours.
// - Idle: the program on the data file entry screen (after the letters),
//   and one program more on each of: the main menu, a multiple-choice
//   question of the game, the question editor's question prompt, the colour
//   screen, and, for each of SDL's outputs (its own pick, "dummy", "disk"),
//   the data file entry screen after a beep and an open question after the
//   wrong-answer tune, each measured once the audio threads have ended. All
//   of them, cat, bash and vim are left alone for the same seconds:
//   voluntary context switches over all threads (each a wake-up that slept
//   again) and on-CPU time.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/Screen.h"
#include "platform/FramePainter.h"
#include "platform/Terminfo.h"
#include "pty/PtyTerminal.h"

namespace {

using namespace questioneer::e2e;

struct Usage {
    long long cpuNs = 0;
    long long wakeups = 0;
};

// Summed over the threads of the process.
Usage usage(pid_t pid) {
    Usage u;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        long long ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        u.cpuNs += ns;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:"))
                u.wakeups += std::stoll(line.substr(24));
        }
    }
    return u;
}

double peakRssMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return NAN;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double msSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

bool executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// One program in its terminal and what was measured of it.
struct Subject {
    std::string name;
    RunOptions options;
    std::function<bool(PtyTerminal&)> painted;  // the first screen is all there
    // From the first screen to where letters are typed; sets row and column.
    std::function<bool(Subject&)> toTyping;
    bool upperCases = false;
    std::string backspace = "\x7f";  // as the terminal sends it, for its terminfo entry
    // Vi keeps an erased letter visible until insert mode ends: its Backspace
    // shows as the cursor going back.
    bool backspaceMovesOnly = false;

    std::unique_ptr<PtyTerminal> term;
    int row = 0;
    int column = 0;
    std::vector<double> startMs;
    std::vector<double> latencyMs;
    std::vector<double> letterCpuUs;
    std::size_t letterBytes = 0;
    std::size_t backspaceBytes = 0;
    int keys = 0;
    std::string letterOutput;
    std::string backspaceOutput;
    std::optional<double> idleWakeups;  // per second
    std::optional<double> idlePercent;  // of one core
    std::size_t idleBytes = 0;
    double rssMiB = NAN;
    // Idle after a sound: the threads before it, at most while it sounded,
    // and how long after it the process was back to its quiet threads.
    std::optional<int> quietThreads;
    int soundThreads = 0;
    double soundClosedS = NAN;
    std::filesystem::path diskFile;  // SDL's disk driver writes here

    void resetKeyCounts() {
        latencyMs.clear();
        letterCpuUs.clear();
        letterBytes = backspaceBytes = 0;
        keys = 0;
        letterOutput.clear();
        backspaceOutput.clear();
    }
};

int threadsOf(pid_t pid) {
    int count = 0;
    std::error_code error;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        ++count;
    }
    return count;
}

// Makes a sound with `trigger`, then waits until the audio threads have
// come and gone again (the device closes a moment after the sound ends).
bool afterSound(Subject& s, const std::function<bool()>& trigger) {
    PtyTerminal& term = *s.term;
    term.settle(300ms);
    const int quiet = threadsOf(term.pid());
    s.quietThreads = quiet;
    s.soundThreads = quiet;
    if (!trigger()) return false;
    const auto started = Clock::now();
    while (Clock::now() < started + 5s) {
        term.pump(5ms);
        const int now = threadsOf(term.pid());
        s.soundThreads = std::max(s.soundThreads, now);
        if (s.soundThreads > quiet && now <= quiet) break;
    }
    s.soundClosedS = msSince(started) / 1000.0;
    return true;
}

// Starts the subject and waits for its first screen; returns the ms from
// the start to the last byte of it.
bool start(Subject& s) {
    s.term.reset();
    const auto started = Clock::now();
    s.term = std::make_unique<PtyTerminal>(s.options);
    PtyTerminal& term = *s.term;
    auto last = started;
    const auto deadline = started + 10s;
    while (!s.painted(term)) {
        if (Clock::now() > deadline) return false;
        if (term.pump(50ms) > 0) last = Clock::now();
    }
    while (term.pump(300ms) > 0) last = Clock::now();
    s.startMs.push_back(msSince(started, last));
    return true;
}

// The bytes as C escapes.
std::string escaped(const std::string& bytes) {
    std::ostringstream out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out << "\\e";
        } else if (c == '\r') {
            out << "\\r";
        } else if (c == '\b') {
            out << "\\b";
        } else if (c < 0x20 || c >= 0x7f) {
            out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int{c} << std::dec;
        } else {
            out << c;
        }
    }
    return out.str();
}

// Writes the key, waits until the cell shows `shown` and the process is
// quiet; adds its cost to the subject when `count`.
bool typeKey(Subject& s, const std::string& key, const std::string& shown, bool letter, bool keep) {
    PtyTerminal& term = *s.term;
    term.pump();
    const std::size_t bytesBefore = term.bytesRead();
    const Usage before = usage(term.pid());
    const bool debug = getenv("DEBUGKEYS") != nullptr;
    if (keep || debug) term.keepOutput();
    const auto sent = Clock::now();
    term.send(key);
    const bool movesOnly = !letter && s.backspaceMovesOnly;
    const auto showing = [&] {
        if (movesOnly) return term.cursor().row == s.row && term.cursor().col == s.column;
        return term.cell(s.row, s.column).text == shown;
    };
    if (!term.waitFor(showing, 5s)) return false;
    const double latency = msSince(sent);
    // Whatever else belongs to this key (a cursor move) comes in the same write.
    while (term.pump(2ms) > 0) {
    }
    const Usage after = usage(term.pid());
    const std::size_t bytes = term.bytesRead() - bytesBefore;
    if (keep) (letter ? s.letterOutput : s.backspaceOutput) = term.takeOutput();
    if (debug) std::cerr << s.name << ": " << escaped(term.takeOutput()) << "\n";
    ++s.keys;
    if (letter) {
        s.latencyMs.push_back(latency);
        s.letterCpuUs.push_back(static_cast<double>(after.cpuNs - before.cpuNs) / 1e3);
        s.letterBytes += bytes;
    } else {
        s.backspaceBytes += bytes;
    }
    return true;
}

bool typeLetters(Subject& s, int letters, int offset) {
    for (int i = 0; i < letters; ++i) {
        const char letter = static_cast<char>('a' + (offset + i) % 26);
        const std::string shown(1, s.upperCases ? static_cast<char>(letter - 'a' + 'A') : letter);
        const bool keep = offset + i == 0;
        if (!typeKey(s, std::string(1, letter), shown, true, keep) ||
            !typeKey(s, s.backspace, " ", false, keep)) {
            std::cerr << "bench_terminal: " << s.name << ": key " << offset + i << " did not show\n"
                      << s.term->dump();
            return false;
        }
    }
    return true;
}

std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "-";
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

struct Row {
    std::string figure;
    std::vector<std::string> values;  // one per column
    std::string ratio;
    std::string target;
};

std::string ratioOf(double ours, double anchor) {
    if (std::isnan(ours) || std::isnan(anchor)) return "-";
    if (anchor == 0) return ours == 0 ? "=" : "inf";
    return fixed(ours / anchor, 2) + "x";
}

std::string verdict(bool met) {
    return met ? "met" : "MISSED";
}

void printTable(const std::vector<std::string>& columns, const std::vector<Row>& rows) {
    std::vector<std::size_t> widths{6};
    for (const auto& c : columns) widths.push_back(c.size());
    widths.push_back(5);
    widths.push_back(6);
    for (const Row& r : rows) {
        widths[0] = std::max(widths[0], r.figure.size());
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            widths[i + 1] = std::max(widths[i + 1], r.values[i].size());
        }
        widths[columns.size() + 1] = std::max(widths[columns.size() + 1], r.ratio.size());
        widths[columns.size() + 2] = std::max(widths[columns.size() + 2], r.target.size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::cout << "|";
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::cout << ' ' << std::setw(static_cast<int>(widths[i]))
                      << (i == 0 ? std::left : std::right) << cells[i] << " |";
        }
        std::cout << std::right << '\n';
    };
    std::vector<std::string> header{"Figure"};
    header.insert(header.end(), columns.begin(), columns.end());
    header.push_back("ratio");
    header.push_back("target");
    line(header);
    std::cout << "|";
    for (std::size_t w : widths) std::cout << std::string(w + 2, '-') << "|";
    std::cout << '\n';
    for (const Row& r : rows) {
        std::vector<std::string> cells{r.figure};
        cells.insert(cells.end(), r.values.begin(), r.values.end());
        cells.push_back(r.ratio);
        cells.push_back(r.target);
        line(cells);
    }
}

// The figures of one run of one subject.
struct RunFigures {
    double startMs = NAN;
    double cpuUs = NAN;
    double p50 = NAN;
    double p99 = NAN;
    double letterBytes = NAN;
    double backspaceBytes = NAN;
    double rssMiB = NAN;
};

RunFigures figuresOf(const Subject& s) {
    RunFigures f;
    const auto letters = static_cast<double>(s.latencyMs.size());
    f.startMs = s.startMs.empty() ? NAN : s.startMs.back();
    f.cpuUs = percentile(s.letterCpuUs, 0.50);
    f.p50 = percentile(s.latencyMs, 0.50);
    f.p99 = percentile(s.latencyMs, 0.99);
    f.letterBytes = letters > 0 ? static_cast<double>(s.letterBytes) / letters : NAN;
    f.backspaceBytes = letters > 0 ? static_cast<double>(s.backspaceBytes) / letters : NAN;
    f.rssMiB = peakRssMiB(s.term->pid());
    return f;
}

// The median of the runs, and their spread.
struct Spread {
    double median = NAN;
    double low = NAN;
    double high = NAN;
};

Spread spreadOf(const std::vector<RunFigures>& runs, double RunFigures::*figure) {
    std::vector<double> values;
    for (const RunFigures& run : runs) {
        if (!std::isnan(run.*figure)) values.push_back(run.*figure);
    }
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

std::string withSpread(const Spread& s, int decimals) {
    if (std::isnan(s.median)) return "-";
    return fixed(s.median, decimals) + " (" + fixed(s.low, decimals) + "-" +
           fixed(s.high, decimals) + ")";
}

// What the program's painter writes when a letter is typed where the
// cursor stands in yellow on blue, the letter before it in grey on black.
std::string programColourChange() {
    std::string error;
    auto info = questioneer::Terminfo::load("xterm-256color", error);
    if (!info) return {};
    questioneer::FramePainter painter(*info, 25, 80);
    questioneer::Screen screen(80);
    screen.setCursorVisible(true);
    screen.write("X");
    painter.present(screen);
    screen.setColors(14, 1, 0);
    screen.write("X");
    return std::string(painter.present(screen));
}

// The same in vim: a letter typed in insert mode that a match shows in
// the same two colours.
bool vimColourChange(Subject& vim, std::string& bytes) {
    PtyTerminal& term = *vim.term;
    term.send("\x1b:hi X ctermfg=227 ctermbg=19\r:match X /Q/\rA");
    term.settle(300ms);
    term.keepOutput();
    term.send("Q");
    const int row = term.cursor().row;
    const int column = term.cursor().col;
    if (!term.waitFor([&] { return term.cell(row, column).text == "Q"; }, 5s)) return false;
    term.settle(100ms);
    bytes = term.takeOutput();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double idleSeconds = 30;
    int letters = 300;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--idle") {
            idleSeconds = std::stod(argv[i + 1]);
        } else if (option == "--letters") {
            letters = std::max(1, std::stoi(argv[i + 1]));
        } else if (option == "--runs") {
            runs = std::max(1, std::stoi(argv[i + 1]));
        }
    }

    TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / "SAMPLE.DAT",
                               dir.path() / "SAMPLE.DAT");

    Subject program;
    program.name = "QUESTIONEER";
    program.options = runIn(dir.path());
    program.upperCases = true;
    program.painted = [](PtyTerminal& t) { return t.textAt(22, 20).starts_with(kPressAnyKey); };
    program.toTyping = [](Subject& s) {
        s.row = 7;
        s.column = 20;
        return reachDataFileEntry(*s.term);
    };

    Subject bash;
    bash.name = "bash --norc";
    bash.options = runIn(dir.path());
    bash.options.program = "/bin/bash";
    bash.options.args = {"--norc"};
    bash.options.env = {"PS1=$ "};
    bash.painted = [](PtyTerminal& t) { return t.rowText(0).starts_with("$ "); };
    bash.toTyping = [](Subject& s) {
        s.row = 0;
        s.column = 2;
        return true;
    };

    Subject vim;
    vim.name = "vim -u NONE";
    vim.options = runIn(dir.path());
    vim.options.program = "/usr/bin/vim";
    vim.options.args = {"-u", "NONE"};
    vim.backspace = "\b";  // its erase key is the terminfo entry's, ^H for xterm
    vim.backspaceMovesOnly = true;
    vim.painted = [](PtyTerminal& t) { return t.findRow("VIM - Vi IMproved") >= 0; };
    vim.toTyping = [](Subject& s) {
        s.row = 0;
        s.column = 0;
        s.term->send("i");
        s.term->settle(300ms);
        return true;
    };
    const bool haveVim = executable(vim.options.program);

    std::vector<Subject*> typists{&program, &bash};
    if (haveVim) typists.push_back(&vim);

    // Runs: each subject started afresh, then its letters, the subjects
    // taking turns so that a noisy moment hits all alike.
    std::vector<std::vector<RunFigures>> figures(typists.size());
    std::string letterOutput[3], backspaceOutput[3];
    for (int run = 0; run < runs; ++run) {
        for (Subject* s : typists) {
            s->startMs.clear();
            if (!start(*s)) {
                std::cerr << "bench_terminal: " << s->name << " did not paint its first screen\n"
                          << s->term->dump();
                return 1;
            }
            if (!s->toTyping(*s)) {
                std::cerr << "bench_terminal: " << s->name << " did not get ready for typing\n"
                          << s->term->dump();
                return 1;
            }
            // Two letters first, not counted: vim clears its intro at the first.
            if (!typeLetters(*s, 2, 24)) return 1;
            s->term->settle(300ms);
            s->resetKeyCounts();
        }
        constexpr int kRound = 20;
        for (int done = 0; done < letters; done += kRound) {
            for (Subject* s : typists) {
                if (!typeLetters(*s, std::min(kRound, letters - done), done)) return 1;
            }
        }
        for (std::size_t i = 0; i < typists.size(); ++i) {
            figures[i].push_back(figuresOf(*typists[i]));
            letterOutput[i] = typists[i]->letterOutput;
            backspaceOutput[i] = typists[i]->backspaceOutput;
        }
    }
    const std::string ourColour = programColourChange();
    std::string vimColour;
    if (haveVim && !vimColourChange(vim, vimColour)) vimColour.clear();

    // Idle: more programs, each left on one screen of its own, and cat.
    dir.write("QUIZ.DAT", "\"N\"\r\n\"WHAT IS TWO AND TWO\",\"FOUR\"\r\n");
    const int left = screenLeft(80, 40);
    std::vector<std::unique_ptr<Subject>> screens;
    // `audio`: "" leaves the harness's silent driver, "host" lets SDL pick
    // (the sound card, or its silent fallback without one), "disk" writes
    // the samples to a file.
    auto idler = [&](std::string name, const std::string& audio,
                     std::function<bool(Subject&)> reach) {
        auto s = std::make_unique<Subject>();
        s->name = std::move(name);
        s->options = runIn(dir.path());
        if (!audio.empty()) {
            s->name += " [" + audio + "]";
            s->options.env.clear();
            if (audio != "host") s->options.env.push_back("SDL_AUDIODRIVER=" + audio);
            if (audio == "disk") {
                s->diskFile = dir.path() / ("audio-" + std::to_string(screens.size()) + ".raw");
                s->options.env.push_back("SDL_DISKAUDIOFILE=" + s->diskFile.string());
            }
        }
        s->painted = program.painted;
        s->toTyping = std::move(reach);
        screens.push_back(std::move(s));
    };
    auto menuOf = [&](PtyTerminal& t, const std::string& bank) {
        if (!reachDataFileEntry(t)) return false;
        t.send(bank + "\r");
        return t.waitForText(0, left, "DO YOU WISH TO PLAY THE GAME(G)");
    };
    idler("main menu", "", [&](Subject& s) { return menuOf(*s.term, "SAMPLE"); });
    idler("multiple-choice question", "", [&](Subject& s) {
        PtyTerminal& t = *s.term;
        if (!menuOf(t, "SAMPLE")) return false;
        t.send("G");
        return t.waitForText(22, left, "F8 - SOUND OFF/F9 - RESTART/F10 - QUIT");
    });
    idler("question editor, typing a question", "", [&](Subject& s) {
        PtyTerminal& t = *s.term;
        if (!reachDataFileEntry(t)) return false;
        t.send("NEWBANK\r");
        if (!t.waitForText(0, left, "THIS FILE DOES NOT EXIST")) return false;
        t.send("y");
        if (!t.waitForText(0, left + 9, "QUESTION LIST EDITOR")) return false;
        t.send("y");
        return t.waitForText(5, left, "PLEASE TYPE IN THE QUESTION");
    });
    idler("colour screen", "", [&](Subject& s) {
        PtyTerminal& t = *s.term;
        if (!reachDataFileEntry(t)) return false;
        t.sendKey(functionKey(1));
        return t.waitForText(22, 0, "F2 - SAVE CURRENT COLORS AS DEFAULTS");
    });
    for (const std::string audio : {"host", "dummy", "disk"}) {
        // Backspace on the empty name beeps.
        idler("data file entry after a beep", audio, [](Subject& s) {
            PtyTerminal& t = *s.term;
            return reachDataFileEntry(t) && afterSound(s, [&] {
                       t.send("\x7f");
                       return true;
                   });
        });
        // A wrong answer plays its tune; the question is asked again with
        // an answer begun, and the game waits for the next key.
        idler("open question after a tune", audio, [&](Subject& s) {
            PtyTerminal& t = *s.term;
            if (!menuOf(t, "QUIZ")) return false;
            t.send("G");
            if (!t.waitForText(0, left, "QUESTION # 1 ")) return false;
            return afterSound(s, [&] {
                t.send("FIVE\r");
                if (!t.waitForText(19, left, "WRONG!!!!")) return false;
                t.send("x");
                if (!t.waitForText(0, left + 24, "GUESS # 2 ")) return false;
                t.send("FO");
                return t.waitForText(6, left, "FO ");
            });
        });
    }
    for (auto& s : screens) {
        if (!start(*s) || !s->toTyping(*s)) {
            std::cerr << "bench_terminal: " << s->name << " did not appear\n" << s->term->dump();
            return 1;
        }
    }
    Subject cat;
    cat.name = "cat";
    cat.options = runIn(dir.path());
    cat.options.program = "/bin/cat";
    cat.painted = [](PtyTerminal&) { return true; };
    start(cat);
    std::vector<Subject*> idlers = typists;
    for (auto& screen : screens) idlers.push_back(screen.get());
    idlers.push_back(&cat);
    for (Subject* s : idlers) s->term->settle(300ms);
    std::vector<Usage> before;
    std::vector<std::size_t> bytesBefore;
    for (Subject* s : idlers) {
        before.push_back(usage(s->term->pid()));
        bytesBefore.push_back(s->term->bytesRead());
    }
    const auto idleStart = Clock::now();
    const auto idleEnd = idleStart + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(idleSeconds));
    while (Clock::now() < idleEnd) {
        std::this_thread::sleep_for(std::min<Clock::duration>(1s, idleEnd - Clock::now()));
        for (Subject* s : idlers) s->term->pump();
    }
    std::vector<Usage> after;
    for (Subject* s : idlers) after.push_back(usage(s->term->pid()));
    const double idleElapsed = msSince(idleStart) / 1000.0;
    for (std::size_t i = 0; i < idlers.size(); ++i) {
        Subject& s = *idlers[i];
        s.idleWakeups = static_cast<double>(after[i].wakeups - before[i].wakeups) / idleElapsed;
        s.idlePercent =
            100.0 * static_cast<double>(after[i].cpuNs - before[i].cpuNs) / 1e9 / idleElapsed;
        s.idleBytes = s.term->bytesRead() - bytesBefore[i];
        s.rssMiB = peakRssMiB(s.term->pid());
    }

    // The table: QUESTIONEER, then its anchors.
    const std::vector<std::string> columns{"QUESTIONEER", "cat", "bash --norc",
                                           haveVim ? "vim -u NONE" : "vim (absent)"};
    std::vector<Row> rows;
    auto row = [&](std::string figure, double ours, double catV, double bashV, double vimV,
                   int decimals, double anchor, std::string target) {
        rows.push_back({std::move(figure),
                        {fixed(ours, decimals), fixed(catV, decimals), fixed(bashV, decimals),
                         fixed(vimV, decimals)},
                        ratioOf(ours, anchor),
                        std::move(target)});
    };
    // Idle: every screen beside cat (and, on the data file entry screen,
    // beside bash at its prompt and vim in insert mode).
    auto idleRows = [&](const std::string& figure, auto value, int decimals,
                        const std::function<std::string(double)>& target) {
        const double entry = value(program);
        row(figure + ", data file entry", entry, value(cat), value(bash),
            haveVim ? value(vim) : NAN, decimals, value(cat), target(entry));
        for (const auto& screen : screens) {
            const double v = value(*screen);
            row(figure + ", " + screen->name, v, NAN, NAN, NAN, decimals, value(cat), target(v));
        }
    };
    idleRows(
        "Wake-ups/s idle", [](const Subject& s) { return *s.idleWakeups; }, 2,
        [&](double v) { return "0: " + verdict(v == 0); });
    idleRows(
        "CPU % of a core idle", [](const Subject& s) { return *s.idlePercent; }, 4,
        [](double v) { return "<= 0.05 %: " + verdict(v <= 0.05); });

    // Medians of the runs, with their spread (lowest-highest).
    auto spreadRow = [&](const std::string& figure, double RunFigures::*field, int decimals,
                         std::size_t anchor,
                         const std::function<std::string(double, double)>& target) {
        std::vector<std::string> values{
            withSpread(spreadOf(figures[0], field), decimals), "-",
            withSpread(spreadOf(figures[1], field), decimals),
            haveVim ? withSpread(spreadOf(figures[2], field), decimals) : "-"};
        const double ours = spreadOf(figures[0], field).median;
        const double against =
            anchor < figures.size() ? spreadOf(figures[anchor], field).median : NAN;
        rows.push_back({figure, values, ratioOf(ours, against), target(ours, against)});
    };
    constexpr std::size_t kBash = 1, kVim = 2;
    spreadRow("CPU per typed letter (median), us", &RunFigures::cpuUs, 1, kBash,
              [](double o, double a) { return "<= 1.0x bash: " + verdict(o <= a); });
    spreadRow("Key latency p50, ms", &RunFigures::p50, 3, kBash,
              [](double, double) { return std::string("-"); });
    spreadRow("Key latency p99, ms", &RunFigures::p99, 3, kBash,
              [](double o, double a) { return "<= 1.1x bash: " + verdict(o <= 1.1 * a); });
    spreadRow("Bytes per typed letter", &RunFigures::letterBytes, 1, kBash,
              [](double o, double) { return "<= 2: " + verdict(o <= 2); });
    spreadRow("Bytes per Backspace", &RunFigures::backspaceBytes, 1, kBash,
              [](double o, double) { return "<= 4: " + verdict(o <= 4); });
    spreadRow("Start to full title paint, ms", &RunFigures::startMs, 1, haveVim ? kVim : kBash,
              [&](double o, double a) {
                  return haveVim ? "<= vim: " + verdict(o <= a) : std::string("ratio to bash");
              });
    spreadRow("Peak RSS before any sound, MiB", &RunFigures::rssMiB, 2, kBash,
              [](double o, double) { return "<= 4 MiB: " + verdict(o <= 4); });
    row("Bytes for one cell's colour change", static_cast<double>(ourColour.size()), NAN, NAN,
        haveVim && !vimColour.empty() ? static_cast<double>(vimColour.size()) : NAN, 0,
        haveVim && !vimColour.empty() ? static_cast<double>(vimColour.size()) : NAN,
        haveVim && !vimColour.empty() ? "<= vim: " + verdict(ourColour.size() <= vimColour.size())
                                      : std::string("-"));

    std::cout << "terminal: 80x25 xterm-256color pty rendered by libvterm; " << runs << " runs of "
              << letters << " letters each with its Backspace; " << std::fixed
              << std::setprecision(1) << idleElapsed << " s idle\n"
              << "figures of the runs: median (lowest-highest)\n\n";
    printTable(columns, rows);
    std::cout << "\nBytes the program wrote for the letter 'a' (" << letterOutput[0].size()
              << "): " << escaped(letterOutput[0]) << "\n"
              << "Bytes the program wrote for its Backspace (" << backspaceOutput[0].size()
              << "): " << escaped(backspaceOutput[0]) << "\n"
              << "bash for the letter: " << escaped(letterOutput[1])
              << ", for Backspace: " << escaped(backspaceOutput[1]) << "\n";
    if (haveVim) {
        std::cout << "vim for the letter: " << escaped(letterOutput[2])
                  << ", for Backspace: " << escaped(backspaceOutput[2]) << "\n";
    }
    std::cout << "One cell's colour change: the program's painter " << escaped(ourColour)
              << (haveVim ? ", vim " + escaped(vimColour) : std::string()) << "\n";
    std::cout << "Bytes written while idle: data file entry " << program.idleBytes;
    for (const auto& screen : screens)
        std::cout << ", " << screen->name << " " << screen->idleBytes;
    std::cout << ", cat " << cat.idleBytes << "\n";
    for (const auto& screen : screens) {
        if (!screen->quietThreads) continue;
        std::cout << screen->name << ": threads " << *screen->quietThreads << " quiet, "
                  << screen->soundThreads << " while it sounded";
        if (screen->soundThreads > *screen->quietThreads) {
            std::cout << ", back to the quiet ones after " << fixed(screen->soundClosedS, 2)
                      << " s";
        } else {
            std::cout << " (the terminal's bell: no audio device opened)";
        }
        std::cout << "; peak RSS " << fixed(screen->rssMiB, 2) << " MiB";
        if (!screen->diskFile.empty()) {
            std::error_code error;
            std::cout << "; disk driver file "
                      << std::filesystem::file_size(screen->diskFile, error) << " bytes";
        }
        std::cout << "\n";
    }
    return 0;
}
