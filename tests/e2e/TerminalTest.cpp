// The built program in a pseudo-terminal: what the user sees, which keys
// arrive, and that the terminal is given back as it was found.
#include <gtest/gtest.h>

#include "PtyTerminal.h"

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
                    TitleCase{"Exact40x25", 25, 40, nullptr, 7, 0}),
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

// The color configuration screen sets the border to the
// background colour: the area around the 80 x 25 screen takes it.
// DISABLED_ until the color configuration screen is in the program.
TEST(BorderTest, DISABLED_ColorSetupPaintsTheAreaAroundTheScreen) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    PtyTerminal term(runIn(dir.path(), 30, 100));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.sendKey(functionKey(1));
    auto bordered = [&](int row, int column) {
        CellView cell = term.cell(row, column);
        return cell.text == " " && !cell.defaultBg && cell.bg == 1;
    };
    EXPECT_TRUE(term.waitFor([&] { return bordered(0, 0) && bordered(29, 0); })) << term.dump();
    EXPECT_TRUE(bordered(1, 5));
    EXPECT_TRUE(bordered(15, 95));
    EXPECT_TRUE(bordered(28, 50));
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

// The data file entry screen refuses every function key but F10 with the
// bell; a sequence that the program did not decode as one key would instead
// leave digits or letters in the name on row 8.
TEST(KeysTest, FunctionKeysArriveAsOneKeyEach) {
    struct Case {
        const char* name;
        int key;
        VTermModifier modifier;
    };
    const Case cases[] = {
        {"F1", 1, VTERM_MOD_NONE},      {"F2", 2, VTERM_MOD_NONE},
        {"F3", 3, VTERM_MOD_NONE},      {"F4", 4, VTERM_MOD_NONE},
        {"F5", 5, VTERM_MOD_NONE},      {"F6", 6, VTERM_MOD_NONE},
        {"F7", 7, VTERM_MOD_NONE},      {"F8", 8, VTERM_MOD_NONE},
        {"F9", 9, VTERM_MOD_NONE},      {"Shift+F2", 2, VTERM_MOD_SHIFT},
        {"Ctrl+F4", 4, VTERM_MOD_CTRL}, {"Ctrl+F6", 6, VTERM_MOD_CTRL},
        {"Alt+F3", 3, VTERM_MOD_ALT},   {"F11", 11, VTERM_MOD_NONE},
        {"F12", 12, VTERM_MOD_NONE},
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

void expectTerminalGivenBack(PtyTerminal& term) {
    termios modes = term.modes();
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ISIG);
    EXPECT_FALSE(term.altScreen());
    EXPECT_TRUE(term.cursorVisible());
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

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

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

// The program with standard input from /dev/null and its output in pipes.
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
