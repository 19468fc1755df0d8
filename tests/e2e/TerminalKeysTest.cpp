// Keys as other terminals and slow links send them, read by the built
// program in a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TerminalChecks.h"
#include "pty/PtyTerminal.h"

namespace questioneer::e2e {
namespace {

// Keys that quit from the data file entry screen, as the terminal of each
// type sends them: F10, or Ctrl+F7 (which upper-casing makes F10).
TEST(TerminalKeysTest, EachTerminalsOwnFunctionKeysQuit) {
    struct Case {
        const char* term;
        const char* name;
        const char* bytes;
    };
    const Case cases[] = {
        {"vt100", "F10 of the entry", "\x1bOx"},
        {"rxvt", "Ctrl+F7", "\x1b[18^"},
        {"rxvt-unicode", "Ctrl+F7", "\x1b[18^"},
        {"xterm-256color", "Ctrl+F7", "\x1b[18;5~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.name);
        TempDir dir;
        PtyTerminal term(runIn(dir.path(), 25, 80, c.term));
        ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
        term.send(c.bytes);
        int status = 0;
        ASSERT_TRUE(term.waitExit(status, 5s)) << term.dump();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// A character whose code page 437 byte is a control byte's ("♪" is 13, "←"
// 27) is dropped: pasting "T♪" types the T and does not press Enter.
TEST(TerminalKeysTest, TheGlyphOfAControlByteIsNoControlKey) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.send("T\u266a\u2190\u2022E");
    ASSERT_TRUE(term.waitForText(7, 20, "TE ")) << term.dump();
    term.settle();
    EXPECT_EQ(term.textAt(7, 20, 4), "TE  ");
    EXPECT_NE(term.findRow("PLEASE ENTER THE COMPLETE PATH"), -1) << term.dump();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// F10 whose bytes come 40 ms apart, as over a slow link: one key within the
// escape delay (100 ms, or ESCDELAY), an Esc and "21" typed beyond it.
TEST(TerminalKeysTest, TheEscapeDelayIsAHundredMillisecondsOrESCDELAY) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool quits;
    };
    const Case cases[] = {
        {"default", {}, true},
        {"ESCDELAY=300", {"ESCDELAY=300"}, true},
        {"ESCDELAY=10", {"ESCDELAY=10"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunOptions options = runIn(dir.path());
        options.env.insert(options.env.end(), c.env.begin(), c.env.end());
        PtyTerminal term(options);
        ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
        for (const char* byte : {"\x1b", "[", "2", "1", "~"}) {
            term.send(byte);
            std::this_thread::sleep_for(40ms);
        }
        if (c.quits) {
            int status = 0;
            ASSERT_TRUE(term.waitExit(status, 5s)) << term.dump();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            EXPECT_TRUE(term.waitForText(7, 20, "21 ")) << term.dump();
            EXPECT_TRUE(term.running());
        }
    }
}

// A terminal without an alternate screen keeps what the program showed
// last: quitting leaves it cleared in grey on black, not the last screen.
TEST(TerminalKeysTest, QuittingClearsATerminalWithoutAnAlternateScreen) {
    for (const char* type : {"linux", "vt100"}) {
        SCOPED_TRACE(type);
        TempDir dir;
        PtyTerminal term(runIn(dir.path(), 25, 80, type));
        ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
        ASSERT_NE(term.findRow(kDataFileEntry), -1) << term.dump();
        term.send(type == std::string("vt100") ? "\x1bOx" : "\x1b[21~");
        int status = 0;
        ASSERT_TRUE(term.waitExit(status, 5s)) << term.dump();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        expectTerminalGivenBack(term);
        for (int row = 0; row < 25; ++row) {
            EXPECT_EQ(term.rowText(row), std::string(80, ' ')) << "row " << row << term.dump();
        }
        if (type == std::string("linux")) {
            EXPECT_EQ(term.cell(3, 10).bg, 0);
            EXPECT_EQ(term.cell(3, 10).fg, 7);
        }
    }
}

}  // namespace
}  // namespace questioneer::e2e
