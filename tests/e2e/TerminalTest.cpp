// The built program in a pseudo-terminal: what the user sees, which keys
// arrive, and that the terminal is given back as it was found.
#include <gtest/gtest.h>
#include <pty.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TerminalChecks.h"
#include "pty/PtyTerminal.h"

namespace questioneer::e2e {
namespace {

struct TitleCase {
    const char* name;
    int rows;
    int columns;
    const char* colorFile;  // nullptr: no COLOR.DAT
    int fg;
    int bg;
};
// Test names show the case's name, not a dump of its bytes.
void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.name;
}

class TitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleTest, TitleBoxIsCentredInItsColours) {
    const TitleCase& c = GetParam();
    TempDir dir;
    if (c.colorFile != nullptr) dir.write("COLOR.DAT", c.colorFile);
    PtyTerminal term(runIn(dir.path(), c.rows, c.columns));
    const int top = screenTop(c.rows);
    const int left = screenLeft(c.columns, 40);

    ASSERT_TRUE(term.waitForText(top + 22, left, kPressAnyKey)) << term.dump();
    EXPECT_EQ(term.textAt(top, left, 40), kTitleTop);
    EXPECT_EQ(term.textAt(top + 2, left, 40), kTitleName);
    EXPECT_EQ(term.textAt(top + 20, left, 40), kTitleBottom);
    for (int row = top; row < top + 21; ++row) {
        for (int column = left; column < left + 40; ++column) {
            CellView cell = term.cell(row, column);
            ASSERT_EQ(cell.fg, c.fg) << row << "," << column;
            ASSERT_EQ(cell.bg, c.bg) << row << "," << column;
            ASSERT_FALSE(cell.defaultFg || cell.defaultBg) << row << "," << column;
            ASSERT_FALSE(cell.blink) << row << "," << column;
        }
    }
    if (left > 0) {
        EXPECT_EQ(term.textAt(top, 0, left), std::string(static_cast<std::size_t>(left), ' '));
        EXPECT_TRUE(term.cell(top, left - 1).defaultBg);
    }
    EXPECT_TRUE(term.altScreen());
    EXPECT_FALSE(term.cursorVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TitleTest,
    testing::Values(TitleCase{"GreyOnBlackWithoutColorFile80x25", 25, 80, nullptr, 7, 0},
                    TitleCase{"YellowOnBlueFromColorFile100x30", 30, 100, "1,14\r\n", 14, 1},
                    TitleCase{"Exact40x25", 25, 40, nullptr, 7, 0},
                    // An odd margin (41 columns) is split with the odd one on the right.
                    TitleCase{"OddWidth81x25", 25, 81, nullptr, 7, 0}),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

class TerminalTypeTest : public testing::TestWithParam<const char*> {};

TEST_P(TerminalTypeTest, TitleBoxShowsItsGlyphs) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path(), 25, 80, GetParam()));
    ASSERT_TRUE(term.waitForText(22, 20, kPressAnyKey)) << term.dump();
    EXPECT_EQ(term.textAt(0, 20, 40), kTitleTop);
    EXPECT_EQ(term.textAt(2, 20, 40), kTitleName);
    EXPECT_EQ(term.textAt(20, 20, 40), kTitleBottom);
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalTypeTest,
                         testing::Values("xterm-256color", "tmux-256color", "screen-256color",
                                         "linux", "xterm", "vt100"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

class UnusableTerminalTest : public testing::TestWithParam<const char*> {};

TEST_P(UnusableTerminalTest, SaysSoAndFails) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path(), 25, 80, GetParam()));
    int status = 0;
    ASSERT_TRUE(term.waitExit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_GE(term.findRow(std::string("questioneer: ")), 0) << term.dump();
    EXPECT_GE(term.findRow(GetParam()), 0) << term.dump();
}

INSTANTIATE_TEST_SUITE_P(Types, UnusableTerminalTest, testing::Values("dumb", "nosuchterminal"));

// A TERM that holds control sequences is named in the message, escaped as
// every name the program shows: none of its bytes reaches the terminal.
TEST(UnusableTerminalTest, AHostileTermIsShownEscaped) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path(), 25, 80, "\x1b]52;c;SGVsbG8=\a\x1b[2J"));
    term.keepOutput();
    int status = 0;
    ASSERT_TRUE(term.waitExit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string output = term.takeOutput();
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
    EXPECT_EQ(output.find('\a'), std::string::npos) << output;
    EXPECT_GE(term.findRow(
                  R"(questioneer: cannot use the terminal type "\x1B]52;c;SGVsbG8=\x07\x1B[2J")"),
              0)
        << term.dump();
}

TEST(TitleBlinkTest, CapsLockLineBlinksAndTheLineBelowDoesNot) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(term.waitForText(22, 20, kPressAnyKey)) << term.dump();
    EXPECT_EQ(term.textAt(21, 20, static_cast<int>(kCapsLock.size())), kCapsLock);
    for (int column = 20; column < 20 + static_cast<int>(kCapsLock.size()); ++column) {
        CellView cell = term.cell(21, column);
        EXPECT_TRUE(cell.blink) << column;
        EXPECT_EQ(cell.fg, 7) << column;
        EXPECT_EQ(cell.bg, 0) << column;
    }
    EXPECT_FALSE(term.cell(22, 20).blink);
}

TEST(EightColourTest, AnsiOrderAndBrightAsBold) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    PtyTerminal term(runIn(dir.path(), 25, 80, "xterm"));
    ASSERT_TRUE(term.waitForText(22, 20, kPressAnyKey)) << term.dump();
    CellView cell = term.cell(0, 20);
    EXPECT_EQ(cell.text, "╔");
    EXPECT_EQ(cell.bg, 1);  // blue, ANSI 4
    EXPECT_EQ(cell.fg, 6);  // yellow is brown (ANSI 3) made bright by bold
    EXPECT_TRUE(cell.bold);
}

// The colour screen in a terminal larger than 80 x 25: its glyphs and
// colours where the placement rule puts them, the area around it in the
// border colour (the background), and the chosen colours saved and in force
// on the data file entry screen, whose border is the terminal's own again.
TEST(ColorSetupTest, DrawnCentredInsideItsBorderAndLeftInTheChosenColours) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    PtyTerminal term(runIn(dir.path(), 30, 100));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.sendKey(functionKey(1));
    const int top = screenTop(30);
    const int left = screenLeft(100, 80);
    // Row and column of the 80 x 25 screen, from 1.
    auto at = [&](int row, int column) { return term.cell(top + row - 1, left + column - 1); };
    auto bordered = [&](int row, int column, int colour) {
        CellView cell = term.cell(row, column);
        return cell.text == " " && !cell.defaultBg && cell.bg == colour;
    };
    auto borderIs = [&](int colour) {
        return bordered(0, 0, colour) && bordered(29, 99, colour) &&
               bordered(top, left - 1, colour) && bordered(15, left + 80, colour) &&
               bordered(top + 25, 50, colour);
    };
    const std::string sample = "THIS IS A SAMPLE OF HOW THE GAME WILL";
    ASSERT_TRUE(term.waitForText(top + 16, left, sample)) << term.dump();
    ASSERT_TRUE(term.waitForText(top + 22, left, "F2 - SAVE CURRENT COLORS AS DEFAULTS"))
        << term.dump();
    EXPECT_TRUE(term.waitFor([&] { return borderIs(1) && at(23, 1).bg == 6; })) << term.dump();

    struct Expect {
        const char* name;
        int row;
        int column;
        const char* text;
        int fg;
        int bg;
    };
    const Expect cells[] = {
        {"menu bar", 1, 1, " ", -1, 3},          {"background title", 1, 4, "B", 15, 4},
        {"foreground title", 1, 25, "F", 15, 3}, {"box corner", 2, 3, "├", 4, 3},
        {"box tee", 2, 20, "┴", 4, 3},           {"box top right", 2, 22, "┐", 4, 3},
        {"box side", 3, 22, "│", 4, 3},          {"hot letter", 3, 4, "D", 4, 3},
        {"item text", 3, 5, "a", 0, 3},          {"hot letter inside", 9, 6, "E", 4, 3},
        {"box bottom", 12, 3, "└", 4, 3},        {"work area", 14, 60, " ", -1, 1},
        {"sample", 17, 1, "T", 14, 1},           {"save hint", 23, 1, "F", 1, 6},
    };
    for (const Expect& e : cells) {
        SCOPED_TRACE(e.name);
        CellView cell = at(e.row, e.column);
        EXPECT_EQ(cell.text, e.text);
        if (e.fg >= 0) {
            EXPECT_EQ(cell.fg, e.fg);
        }
        EXPECT_EQ(cell.bg, e.bg);
    }

    // Green, in both the screen and its border; then saved.
    term.send("g");
    ASSERT_TRUE(term.waitFor([&] { return at(23, 1).fg == 2 && borderIs(2); })) << term.dump();
    term.sendKey(functionKey(2));
    ASSERT_TRUE(term.waitFor([&] { return dir.read("COLOR.DAT") == "2,14\r\n"; }));

    term.send("T");
    const int entryLeft = screenLeft(100, 40);
    ASSERT_TRUE(term.waitForText(top, entryLeft, "PLEASE ENTER THE COMPLETE PATH")) << term.dump();
    CellView text = term.cell(top, entryLeft);
    EXPECT_EQ(text.fg, 14);
    EXPECT_EQ(text.bg, 2);
    EXPECT_TRUE(term.cell(0, 0).defaultBg);
    EXPECT_TRUE(term.cell(top, entryLeft - 1).defaultBg);
}

TEST(PlacementTest, TwentyFourRowsShowRowsOneToTwentyFour) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path(), 24, 80));
    ASSERT_TRUE(term.waitForText(22, 20, kPressAnyKey)) << term.dump();
    EXPECT_EQ(term.textAt(0, 20, 40), kTitleTop);
    EXPECT_EQ(term.textAt(20, 20, 40), kTitleBottom);
    EXPECT_EQ(term.textAt(21, 20, static_cast<int>(kCapsLock.size())), kCapsLock);
}

TEST(PlacementTest, TooSmallShowsANoticeUntilResized) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path(), 20, 30));
    ASSERT_TRUE(term.waitForRowContaining(0, "40x24")) << term.dump();
    EXPECT_EQ(term.findRow("QUESTIONEER"), -1);

    term.resize(25, 80);
    ASSERT_TRUE(term.waitForText(0, 20, kTitleTop)) << term.dump();
    ASSERT_TRUE(term.waitForText(22, 20, kPressAnyKey)) << term.dump();
    EXPECT_EQ(term.findRow("40x24"), -1);

    term.resize(23, 80);
    ASSERT_TRUE(term.waitForRowContaining(0, "40x24")) << term.dump();
    term.resize(30, 100);
    ASSERT_TRUE(term.waitForText(2, 30, kTitleTop)) << term.dump();
    EXPECT_TRUE(term.waitForText(2 + 22, 30, kPressAnyKey)) << term.dump();
    EXPECT_TRUE(term.running());
}

// What is typed while the notice is up acts neither then nor once the
// terminal is large enough again.
TEST(PlacementTest, KeysTypedUnderTheNoticeAreDropped) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path(), 20, 30));
    ASSERT_TRUE(term.waitForRowContaining(0, "40x24")) << term.dump();
    term.send("x");  // would leave the title
    term.settle(200ms);
    term.resize(25, 80);
    ASSERT_TRUE(term.waitForText(22, 20, kPressAnyKey)) << term.dump();
    term.settle(200ms);
    EXPECT_EQ(term.textAt(0, 20, 40), kTitleTop);

    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.send("ab");
    ASSERT_TRUE(term.waitForText(7, 20, "AB ")) << term.dump();
    term.resize(20, 30);
    ASSERT_TRUE(term.waitForRowContaining(0, "40x24")) << term.dump();
    term.send("xyz");
    term.settle(200ms);
    term.resize(25, 80);
    ASSERT_TRUE(term.waitForText(7, 20, "AB ")) << term.dump();
    term.send("c");
    EXPECT_TRUE(term.waitForText(7, 20, "ABC ")) << term.dump();
}

TEST(KeysTest, TypedLettersAppearUpperCased) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.send("quiz");
    EXPECT_TRUE(term.waitForText(7, 20, "QUIZ ")) << term.dump();
    term.send("\x7f");  // Backspace as terminals send it
    EXPECT_TRUE(term.waitForText(7, 20, "QUI ")) << term.dump();
}

// The data file entry screen refuses every function key but F1 and F10
// with the bell; a sequence that the program did not decode as one key would
// instead leave digits or letters in the name on row 8.
// What the program read of an escape sequence it does not know, and kept,
// is taken before it sleeps for the next key.
TEST(KeysTest, TheRestOfAnUnknownEscapeSequenceIsTakenWithoutAnotherKey) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.send("ab");
    ASSERT_TRUE(term.waitForText(7, 20, "AB ")) << term.dump();
    // Ctrl+Up is "\e[1;5A": the sequence is not known until the "z" (the
    // name takes no ";").
    term.send("\x1b[1;5z");
    EXPECT_TRUE(term.waitForText(7, 20, "AB15Z ", 2s)) << term.dump();
}

TEST(KeysTest, FunctionKeysArriveAsOneKeyEach) {
    struct Case {
        const char* name;
        int key;
        VTermModifier modifier;
    };
    const Case cases[] = {
        {"F2", 2, VTERM_MOD_NONE},        {"F3", 3, VTERM_MOD_NONE},
        {"F4", 4, VTERM_MOD_NONE},        {"F5", 5, VTERM_MOD_NONE},
        {"F6", 6, VTERM_MOD_NONE},        {"F7", 7, VTERM_MOD_NONE},
        {"F8", 8, VTERM_MOD_NONE},        {"F9", 9, VTERM_MOD_NONE},
        {"Shift+F2", 2, VTERM_MOD_SHIFT}, {"Ctrl+F4", 4, VTERM_MOD_CTRL},
        {"Ctrl+F6", 6, VTERM_MOD_CTRL},   {"Alt+F3", 3, VTERM_MOD_ALT},
        {"F11", 11, VTERM_MOD_NONE},      {"F12", 12, VTERM_MOD_NONE},
    };
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = term.bells();
        term.sendKey(functionKey(c.key), c.modifier);
        EXPECT_TRUE(term.waitFor([&] { return term.bells() > before; })) << term.dump();
        term.settle(50ms);
        EXPECT_EQ(term.bells(), before + 1);
        EXPECT_EQ(term.textAt(7, 20, 40), std::string(40, ' ')) << term.dump();
    }
    // F10 is the one that leaves.
    term.sendKey(functionKey(10));
    int status = 0;
    ASSERT_TRUE(term.waitExit(status)) << term.dump();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(KeysTest, CtrlCArrivesAsAKeyNotAsASignal) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(term.waitForText(22, 20, kPressAnyKey)) << term.dump();
    term.send("\x03");
    EXPECT_TRUE(term.waitForText(0, 20, kColorMissing)) << term.dump();
    EXPECT_TRUE(term.running());
}

struct QuitKey {
    const char* name;
    VTermKey key;
    VTermModifier modifier;
};
void PrintTo(const QuitKey& c, std::ostream* out) {
    *out << c.name;
}

class QuitTest : public testing::TestWithParam<QuitKey> {};

TEST_P(QuitTest, QuitsFromTheDataFileEntryScreenAndGivesTheTerminalBack) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.sendKey(GetParam().key, GetParam().modifier);
    int status = 0;
    ASSERT_TRUE(term.waitExit(status)) << term.dump();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectTerminalGivenBack(term);
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitTest,
                         testing::Values(QuitKey{"F10", functionKey(10), VTERM_MOD_NONE},
                                         // Ctrl+F7 is (0,100), which upper-casing turns into F10.
                                         QuitKey{"CtrlF7", functionKey(7), VTERM_MOD_CTRL}),
                         [](const testing::TestParamInfo<QuitKey>& info) {
                             return std::string(info.param.name);
                         });

class SignalTest : public testing::TestWithParam<int> {};

TEST_P(SignalTest, DiesOfTheSignalAndGivesTheTerminalBack) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(term.waitForText(22, 20, kPressAnyKey)) << term.dump();
    ASSERT_TRUE(term.altScreen());
    term.signal(GetParam());
    int status = 0;
    ASSERT_TRUE(term.waitExit(status)) << term.dump();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    expectTerminalGivenBack(term);
}

// Every signal whose default action ends a process (SIGKILL aside, which
// nothing can catch): those sent to end it, those of a fault, and the
// real-time ones.
std::vector<int> terminatingSignals() {
    std::vector<int> all{SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                         SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR,  SIGIO,   SIGPIPE, SIGSEGV, SIGABRT,
                         SIGBUS,  SIGFPE,  SIGILL,    SIGTRAP, SIGSYS,  SIGXFSZ};
    for (int signal : {SIGRTMIN, SIGRTMIN + 1, (SIGRTMIN + SIGRTMAX) / 2, SIGRTMAX}) {
        all.push_back(signal);
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, testing::ValuesIn(terminatingSignals()),
                         [](const testing::TestParamInfo<int>& info) {
                             if (info.param >= SIGRTMIN) {
                                 return "RTMIN" + std::to_string(info.param - SIGRTMIN);
                             }
                             return std::string(sigabbrev_np(info.param));
                         });

// Whether the process `pid` has become the program under test (its exec done).
bool runsTheProgram(pid_t pid) {
    std::error_code error;
    const auto running =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && running == std::filesystem::canonical(programUnderTest(), error);
}

// The modes of a terminal that no program has touched: those of a new pty.
termios freshModes() {
    int master = -1, slave = -1;
    termios modes{};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) tcgetattr(master, &modes);
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    return modes;
}

// A termination signal or a crash at any moment, from the first
// instructions of the program to the middle of a frame cut short, leaves the
// terminal as it was found: its modes as a new terminal's, the normal
// screen, the cursor shown. The moments are random;
// the seed is printed, so that a failure can be replayed with
// QUESTIONEER_SIGNAL_SEED.
TEST(SignalTest, AtRandomMomentsTheTerminalIsGivenBackAsItWasFound) {
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("QUESTIONEER_SIGNAL_SEED")) seed = std::stoul(given);
    std::cout << "seed " << seed << std::endl;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 120);
    const termios fresh = freshModes();
    TempDir dir;
    for (int signal : {SIGTERM, SIGHUP, SIGSEGV}) {
        for (int round = 0; round < 6; ++round) {
            const int afterMs = moment(random);
            SCOPED_TRACE(std::string(sigabbrev_np(signal)) + " after " + std::to_string(afterMs) +
                         " ms");
            RunOptions options = runIn(dir.path());
            // The SIGSEGV sent here is no fault: AddressSanitizer must not take
            // one that comes before the program has its own handler.
            options.asanOptions = "handle_segv=0";
            PtyTerminal term(options);
            // The moments count from the program's start: a signal before the
            // exec would strike the test's own copy of itself.
            ASSERT_TRUE(term.waitFor([&] { return runsTheProgram(term.pid()); })) << term.dump();
            const auto deadline = Clock::now() + std::chrono::milliseconds(afterMs);
            // Keys all the while: the title, the data file entry screen, a name
            // typed and taken back, the colour screen and out of it again.
            const char* keys[] = {"x", "x", "quiz", "\x7f\x7f", "\x1bOP", "g", "T"};
            for (std::size_t k = 0; Clock::now() < deadline; ++k) {
                term.send(keys[k % std::size(keys)]);
                term.pump(2ms);
            }
            term.signal(signal);
            int status = 0;
            ASSERT_TRUE(term.waitExit(status, 5s)) << term.dump();
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signal);
            const termios left = term.modes();
            EXPECT_EQ(left.c_iflag, fresh.c_iflag);
            EXPECT_EQ(left.c_oflag, fresh.c_oflag);
            EXPECT_EQ(left.c_lflag, fresh.c_lflag);
            EXPECT_EQ(left.c_cflag, fresh.c_cflag);
            EXPECT_EQ(std::memcmp(left.c_cc, fresh.c_cc, sizeof left.c_cc), 0);
            expectTerminalGivenBack(term);
        }
    }
}

// A terminal whose reader has stopped, while the program has a lot to
// write (a resize draws everything again, and it is resized again and
// again): a termination signal still ends it at once, without anyone
// reading, and the terminal is given back.
TEST(SignalTest, ATerminalThatStopsReadingDoesNotHoldTheProgram) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        TempDir dir;
        PtyTerminal term(runIn(dir.path()));
        ASSERT_TRUE(term.waitForText(22, 20, kPressAnyKey)) << term.dump();
        // No more reading: the output piles up in the pty until it is full.
        for (int i = 0; i < 200; ++i) {
            winsize size{};
            size.ws_row = static_cast<unsigned short>(25 + i % 2);
            size.ws_col = static_cast<unsigned short>(80 + i % 2);
            ioctl(term.master(), TIOCSWINSZ, &size);
            kill(term.pid(), SIGWINCH);
            std::this_thread::sleep_for(1ms);
        }
        term.signal(signal);
        int status = 0;
        bool ended = false;
        for (auto until = Clock::now() + 3s; !ended && Clock::now() < until;) {
            ended = waitpid(term.pid(), &status, WNOHANG) == term.pid();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(ended) << "still running with nobody reading";
        term.markExited(status);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        while (term.pump(100ms) > 0) {
        }
        expectTerminalGivenBack(term);
    }
}

TEST(HangUpTest, ClosingTheTerminalEndsTheProgram) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.closeTerminal();
    int status = 0;
    ASSERT_TRUE(term.waitExit(status));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

TEST(StopTest, ContinuedAfterAStopItTakesItsModesBack) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.signal(SIGSTOP);
    int status = 0;
    ASSERT_EQ(waitpid(term.pid(), &status, WUNTRACED), term.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    termios cooked = term.modes();
    cooked.c_lflag |= ICANON | ECHO;
    term.setModes(cooked);

    term.signal(SIGCONT);
    EXPECT_TRUE(term.waitFor([&] { return (term.modes().c_lflag & ICANON) == 0; }));
    term.send("q");  // in canonical mode it would wait for a line end
    EXPECT_TRUE(term.waitForText(7, 20, "Q ")) << term.dump();
}

// Asked to stop from outside (in raw mode Ctrl+Z is a key, not a signal),
// the program gives the terminal back before it stops and takes it again,
// drawn anew, once it goes on. Here no shell could continue it (its process
// group is orphaned), so the system does not stop it: it goes on at once.
TEST(StopTest, AStopGivesTheTerminalBackUntilTheProgramGoesOn) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.send("ab");
    ASSERT_TRUE(term.waitForText(7, 20, "AB ")) << term.dump();
    term.settle(50ms);
    term.keepOutput();
    term.signal(SIGTSTP);
    ASSERT_TRUE(term.waitFor([&] { return term.altScreen(); })) << term.dump();
    term.settle(100ms);
    const std::string output = term.takeOutput();
    const std::size_t left = output.find("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(output.find("\x1b[?1049h", left), std::string::npos);
    EXPECT_TRUE(term.waitForText(0, 20, kDataFileEntry)) << term.dump();
    EXPECT_TRUE(term.waitForText(7, 20, "AB ")) << term.dump();
    EXPECT_EQ(term.modes().c_lflag & ICANON, 0u);
    term.send("c");
    EXPECT_TRUE(term.waitForText(7, 20, "ABC ")) << term.dump();
}

// The program with standard input from /dev/null and its output in pipes.
// One record of a bank: its type, its question and its right answer.
struct SampleQuestion {
    std::string type, question, correct;
};

// The records of a bank written by the program: quoted items, type first.
std::vector<SampleQuestion> readSample(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> items;
    for (std::size_t open = bytes.find('"'); open != std::string::npos;
         open = bytes.find('"', bytes.find('"', open + 1) + 1)) {
        items.push_back(bytes.substr(open + 1, bytes.find('"', open + 1) - open - 1));
    }
    std::vector<SampleQuestion> questions;
    for (std::size_t i = 0; i < items.size();) {
        const std::size_t fields = items[i] == "Y" ? 7 : 2;
        questions.push_back({items[i], items[i + 1], items[i + fields]});
        i += fields + 1;
    }
    return questions;
}

// The sample bank played from the first question to the statistics: every
// question right, the first one after one wrong answer, the sound switched
// off from the second on.
TEST(GameTest, TheSampleBankPlayedToTheStatistics) {
    TempDir dir;
    const auto sample = std::filesystem::path(QUESTIONEER_EXAMPLES_DIR) / "SAMPLE.DAT";
    std::filesystem::copy_file(sample, dir.path() / "SAMPLE.DAT");
    const std::vector<SampleQuestion> questions = readSample(sample);
    ASSERT_GE(questions.size(), 3u);

    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    const int left = screenLeft(80, 40);
    term.send("sample\r");
    ASSERT_TRUE(term.waitForText(0, left, "DO YOU WISH TO PLAY THE GAME(G)")) << term.dump();
    term.send("g");

    int guess = 0;
    auto headline = [&](std::size_t question) {
        std::string row = "QUESTION # " + std::to_string(question) + " ";
        row.resize(24, ' ');
        return row + "GUESS # " + std::to_string(++guess) + " ";
    };
    for (std::size_t n = 1; n <= questions.size(); ++n) {
        const SampleQuestion& q = questions[n - 1];
        SCOPED_TRACE("question " + std::to_string(n));
        ASSERT_TRUE(term.waitForText(0, left, headline(n))) << term.dump();
        ASSERT_TRUE(term.waitForText(2, left, q.question.substr(0, 40))) << term.dump();
        if (n == 1) {
            // Grey on black; the key bar inverse.
            EXPECT_TRUE(term.waitForText(22, left, "F8 - SOUND OFF/F9 - RESTART/F10 - QUIT"))
                << term.dump();
            EXPECT_EQ(term.cell(22, left).fg, 0);
            EXPECT_EQ(term.cell(22, left).bg, 7);
            EXPECT_EQ(term.cell(2, left).fg, 7);
            EXPECT_EQ(term.cell(2, left).bg, 0);
            term.send(q.type == "Y" ? (q.correct == "A" ? "b" : "a") : "WRONG\r");
            ASSERT_TRUE(term.waitForText(19, left, "WRONG!!!!")) << term.dump();
            EXPECT_TRUE(term.cell(19, left).blink);
            term.send("x");
            ASSERT_TRUE(term.waitForText(0, left, headline(n))) << term.dump();
        }
        if (n == 2) {
            // Both tunes have been heard; the rest is played without, which
            // does not wait for a tune to make room for the next one.
            term.sendKey(functionKey(8));
            ASSERT_TRUE(term.waitForText(21, left, "The sound is now:  OFF")) << term.dump();
        }
        if (q.type == "Y") {
            term.send(std::string(1, static_cast<char>(q.correct[0] - 'A' + 'a')));
        } else {
            term.send(q.correct + "\r");
        }
        ASSERT_TRUE(term.waitForText(19, left, "RIGHT!!!!")) << term.dump();
        EXPECT_TRUE(term.cell(19, left).blink);
        term.send("x");
    }

    const std::string answers = std::to_string(questions.size() + 1);
    const std::string right = std::to_string(questions.size());
    ASSERT_TRUE(term.waitForText(0, left, "IT TOOK YOU  " + answers + "  GUESS(ES) TO GET"))
        << term.dump();
    EXPECT_TRUE(term.waitForText(1, left, " " + right + "  QUESTION(S) CORRECT.")) << term.dump();
    EXPECT_TRUE(term.waitForText(9, left, "THANK YOU FOR PLAYING")) << term.dump();
    EXPECT_TRUE(term.waitForText(11, left, "OUTSTANDING")) << term.dump();
    EXPECT_TRUE(term.waitForText(21, left, "Press any key to return to DOS")) << term.dump();
    term.send("x");
    int status = 0;
    ASSERT_TRUE(term.waitExit(status)) << term.dump();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectTerminalGivenBack(term);
}

struct PlainRun {
    int status = -1;
    std::string out;
    std::string err;
};

PlainRun runWithoutTerminal(const std::vector<std::string>& arguments) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    std::vector<std::string> args{QUESTIONEER_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        setsid();  // no controlling terminal either
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string termVar = "TERM=xterm-256color";
        char* envp[] = {termVar.data(), nullptr};
        execve(argv[0], argv.data(), envp);
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    PlainRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    auto deadline = Clock::now() + 10s;
    while (open > 0 && Clock::now() < deadline) {
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
        }
    }
    waitpid(pid, &run.status, 0);
    return run;
}

TEST(CommandLineTest, HelpPrintsUsageAndExitsZero) {
    PlainRun run = runWithoutTerminal({"--help"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.out.find("Usage: questioneer"), std::string::npos) << run.out;
}

TEST(CommandLineTest, VersionPrintsTheVersionAndExitsZero) {
    PlainRun run = runWithoutTerminal({"--version"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_TRUE(run.out.starts_with("questioneer ")) << run.out;
}

TEST(CommandLineTest, WithoutATerminalSaysSoAndFails) {
    PlainRun run = runWithoutTerminal({});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_NE(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.err.find("terminal"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace questioneer::e2e
