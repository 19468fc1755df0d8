// What a hostile machine or user puts in the program's way: FIFOs where it
// expects files, a termination signal while it waits inside a system call,
// bytes that are not UTF-8 among typed keys, file names that hold control
// characters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TerminalChecks.h"
#include "pty/PtyTerminal.h"

namespace questioneer::e2e {
namespace {

// Where the program is when the signal arrives.
enum class Place { FifoAsColorFile, FifoAsBank, BlockedInOpen };

// The name is a borrowed pointer, so its text must live as long as the test parameters do;
// signalCases() keeps it in a static vector.
struct SignalCase {
    const char* name;
    Place place;
    int signal;
};
// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

// Brings the run to the place; false (with the reason on the screen) when
// it does not get there.
bool reach(PtyTerminal& term, const TempDir& dir, Place place) {
    switch (place) {
        case Place::FifoAsColorFile:
            // The notice of an unreadable colour file follows the title at once.
            if (!term.waitForText(22, 20, kPressAnyKey)) return false;
            // The key leaves the title, and only then can the notice about the colour file show. A
            // FIFO there must count as unreadable instead of holding the program up.
            term.send("x");
            return term.waitForText(0, 20, kColorMissing);
        case Place::FifoAsBank:
            if (!reachDataFileEntry(term)) return false;
            // The typed name leads to PIPE.DAT, the FIFO made by the test, which is to be reported
            // as a file that does not exist.
            term.send("pipe\r");
            return term.waitForText(0, 20, "THIS FILE DOES NOT EXIST");
        case Place::BlockedInOpen:
            (void)dir;
            return term.waitForText(0, 0, "WAITING IN OPEN");
    }
    return false;
}

class SignalAnywhereTest : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalAnywhereTest, EndsTheProgramAndGivesTheTerminalBack) {
    const SignalCase& c = GetParam();
    TempDir dir;
    RunOptions options = runIn(dir.path());
    // The files and options must be ready before the terminal is made, since that starts the
    // program.
    switch (c.place) {
        case Place::FifoAsColorFile:
            ASSERT_EQ(mkfifo((dir.path() / "COLOR.DAT").c_str(), 0666), 0);
            break;
        case Place::FifoAsBank:
            // With a readable colour file the run goes on to data file entry without the notice of
            // the first case.
            dir.write("COLOR.DAT", "1,14\r\n");
            ASSERT_EQ(mkfifo((dir.path() / "PIPE.DAT").c_str(), 0666), 0);
            break;
        case Place::BlockedInOpen:
            // Opening a FIFO for reading blocks until a writer comes, and nothing here opens it
            // for writing. A separate probe program is run on it in place of the game.
            ASSERT_EQ(mkfifo((dir.path() / "NOWRITER").c_str(), 0666), 0);
            options.program = QUESTIONEER_BLOCKED_PROBE;
            options.args = {(dir.path() / "NOWRITER").string()};
            break;
    }
    PtyTerminal term(options);
    ASSERT_TRUE(reach(term, dir, c.place)) << term.dump();
    // The alternate screen must be on before the signal, or the check that the terminal is given
    // back would prove nothing.
    ASSERT_TRUE(term.altScreen());
    // The text can show a moment before the program is waiting again; the pause lets it get there.
    term.settle(50ms);

    term.signal(c.signal);
    int status = 0;
    ASSERT_TRUE(term.waitExit(status, 5s)) << term.dump();
    // The program must die of the signal itself, so that its parent sees the true cause, and not
    // turn it into an exit status.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    expectTerminalGivenBack(term);
}

// Those sent to end a process, a real-time one among them.
std::vector<int> endingSignals() {
    return {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGXCPU, SIGALRM, SIGRTMIN};
}

std::vector<SignalCase> signalCases() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const char* place : {"FifoAsColorFile", "FifoAsBank", "BlockedInOpen"}) {
            for (int s : endingSignals()) {
                all.push_back(std::string(place) + "_" +
                              (s == SIGRTMIN ? "RTMIN" : sigabbrev_np(s)));
            }
        }
        return all;
    }();
    std::vector<SignalCase> cases;
    std::size_t i = 0;
    for (Place place : {Place::FifoAsColorFile, Place::FifoAsBank, Place::BlockedInOpen}) {
        for (int s : endingSignals()) cases.push_back({names[i++].c_str(), place, s});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Places, SignalAnywhereTest, testing::ValuesIn(signalCases()),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique.
                             return std::string(info.param.name);
                         });

TEST(HostileInputTest, ClosingTheWindowWhileBlockedInOpenEndsTheProgram) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir.path() / "NOWRITER").c_str(), 0666), 0);
    RunOptions options = runIn(dir.path());
    options.program = QUESTIONEER_BLOCKED_PROBE;
    options.args = {(dir.path() / "NOWRITER").string()};
    PtyTerminal term(options);
    ASSERT_TRUE(term.waitForText(0, 0, "WAITING IN OPEN")) << term.dump();
    // When the terminal goes, the kernel sends SIGHUP to the process that controls it. No screen
    // is left afterwards, so the test looks only at how the program ended.
    term.closeTerminal();
    int status = 0;
    ASSERT_TRUE(term.waitExit(status, 5s));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

// A paste with a byte that is no UTF-8 in it: only that byte is lost.
TEST(HostileInputTest, InvalidByteAmongTypedKeysIsDroppedAlone) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    };
    // The literals are split after the hex escapes because b and c are hex digits too and would be
    // read as part of the number. A lead byte cut short must not swallow the letter after it, and
    // the overlong pair must vanish, not turn into a slash.
    const Case cases[] = {
        {"LoneFF",
         "a\xff"
         "bcd",
         "ABCD"},
        {"StrayContinuation",
         "a\x80"
         "bc",
         "ABC"},
        {"LeadWithoutContinuation",
         "a\xc3"
         "bc",
         "ABC"},
        {"ThreeByteLeadCutShort",
         "a\xe2\x94"
         "bc",
         "ABC"},
        {"OverlongSlash",
         "a\xc0\xaf"
         "b",
         "AB"},
    };
    // One run serves all cases, so each has to leave the entry field empty for the next.
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term.send(c.bytes);
        // The blank at the end shows that nothing follows the expected letters.
        const std::string expected = c.shown + " ";
        EXPECT_TRUE(term.waitForText(7, 20, expected)) << term.dump();
        // Looks again after a pause, in case a stray character turns up late.
        term.settle(50ms);
        EXPECT_EQ(term.textAt(7, 20, static_cast<int>(expected.size())), expected);
        // One Backspace for each letter shown, not for each byte sent: the dropped bytes took no
        // place in the field.
        for (std::size_t i = 0; i < c.shown.size(); ++i) term.send("\x7f");
        ASSERT_TRUE(term.waitForText(7, 20, std::string(40, ' '))) << term.dump();
    }
}

}  // namespace
}  // namespace questioneer::e2e
