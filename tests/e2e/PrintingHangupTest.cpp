// A printing run cut short by signals: its terminal closed under the
// interactive shell that started it (the kernel hangs up, and the shell
// sends its own SIGHUP after it), SIGTERM while the printout is handed
// over. What was printed still reaches the print server, or is kept whole
// in PRINT001.TXT, and the terminal is given back.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "TerminalChecks.h"
#include "host/PrivateCupsd.h"
#include "pty/PtyTerminal.h"

namespace questioneer::e2e {
namespace {

namespace fs = std::filesystem;
using host::PrivateCupsd;
using host::ServerGate;

const std::string kBank =
    "\"Y\"\r\n\"WHICH IS BLUE?\",\"GRASS\",\"SKY\",\"SNOW\",\"SOOT\",\"BLOOD\",\"B\"\r\n"
    "\"N\"\r\n\"WHAT IS TWO AND TWO?\",\"FOUR\"\r\n";
// The first question as the printer gets it.
const std::string kFirstQuestion =
    "  1.  WHICH IS BLUE?\r\n"
    "     A.  GRASS\r\n"
    "     B.  SKY\r\n"
    "     C.  SNOW\r\n"
    "     D.  SOOT\r\n"
    "     E.  BLOOD\r\n"
    "\r\n";

// The whole printout of kBank.
std::string wholePrintout() {
    std::string whole = kFirstQuestion + "  2.  WHAT IS TWO AND TWO?\r\n\r\n\r\n\r\n\r\n";
    for (int i = 0; i < 68 - 12; ++i) whole += "\r\n";
    whole += std::string(28, ' ') + "ANSWER KEY\r\n";
    whole += "      1.     B.  SKY\r\n      2.     FOUR\r\n";
    for (int i = 0; i < 66 - 2; ++i) whole += "\r\n";
    return whole;
}

// The queue capq, the server's default.
bool addDefaultQueue(PrivateCupsd& cupsd) {
    return cupsd.addQueue("capq") && cupsd.makeDefault("capq");
}

// The program on the bank, printing through `gate`, brought to the printer
// prompt.
struct PrintingRun {
    TempDir dir;
    std::unique_ptr<PtyTerminal> term;

    explicit PrintingRun(const ServerGate& gate) {
        dir.write("COLOR.DAT", "1,14\r\n");
        dir.write("QUIZ.DAT", kBank);
        fs::create_directories(dir.path() / "client");
        RunOptions options = runIn(dir.path());
        options.env.push_back("CUPS_SERVER=" + gate.server());
        options.env.push_back("CUPS_SERVERROOT=" + (dir.path() / "client").string());
        term = std::make_unique<PtyTerminal>(options);
        EXPECT_TRUE(reachDataFileEntry(*term)) << term->dump();
        term->send("quiz\r");
        EXPECT_TRUE(term->waitForScreenContaining("DO YOU WISH TO PLAY THE GAME(G)"));
        term->send("p");
        EXPECT_TRUE(term->waitForScreenContaining("PLEASE TURN ON THE PRINTER")) << term->dump();
    }
};

// SIGTERM while the hand-over waits for a server that has frozen: at the
// end of the run (the program dies at once), and in the last words after a
// hangup (SIGTERM is ignored until they are said). Either way the printout
// is in the file, whole, lp(1) prints it, and the terminal is normal again.
TEST(PrintingSignals, SigtermDuringTheHandOverKeepsThePrintout) {
    struct Case {
        const char* what;
        bool afterHangup;
        int diesOf;
    } cases[] = {
        {"at the end of the run", false, SIGTERM},
        {"in the last words after a hangup", true, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateCupsd cupsd;
        if (const std::string why = cupsd.start(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(cupsd.addQueue("capq"));
        ASSERT_TRUE(cupsd.addQueue("later"));
        ASSERT_TRUE(cupsd.makeDefault("capq"));
        ServerGate gate(cupsd.port());
        ASSERT_FALSE(gate.server().empty());
        // At the end: both questions pass, the hand-over is held. After a
        // hangup: the first question passes, the second meets the fault
        // screen, and the hand-over of the last words is held.
        gate.pass(c.afterHangup ? 1 : 2, !c.afterHangup);
        PrintingRun run(gate);
        PtyTerminal& term = *run.term;
        const int before = gate.connections();
        term.send("x");
        if (c.afterHangup) {
            ASSERT_TRUE(term.waitForScreenContaining("THE PRINTER IS NOT ACCEPTING CHARACTERS"))
                << term.dump();
            term.settle();
            gate.pass(0, true);
            const int atFault = gate.connections();
            term.signal(SIGHUP);
            // The hand-over of the last words has connected, and waits.
            ASSERT_TRUE(host::waitFor([&] { return gate.connections() > atFault; }));
        } else {
            // Both questions' checks, then the hand-over, which waits.
            ASSERT_TRUE(host::waitFor([&] { return gate.connections() >= before + 3; }));
        }
        term.signal(SIGTERM);
        int status = 0;
        ASSERT_TRUE(term.waitExit(status));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.diesOf) << status;
        expectTerminalGivenBack(term);
        if (c.afterHangup) {
            // Said on the terminal, given back by then.
            EXPECT_NE(term.dump().find("printout kept in PRINT001.TXT"), std::string::npos)
                << term.dump();
        }

        const std::string expected = c.afterHangup ? kFirstQuestion : wholePrintout();
        ASSERT_TRUE(run.dir.exists("PRINT001.TXT"));
        EXPECT_EQ(run.dir.read("PRINT001.TXT"), expected);
        ASSERT_TRUE(cupsd.lp("later", run.dir.path() / "PRINT001.TXT"));
        EXPECT_EQ(cupsd.captured("later", expected.size()), expected);
    }
}

// A signal at the fault screen while the server has frozen: the printout is
// kept whole, and the program does not wait out the hand-over's timeout (5
// seconds) for a server that does not answer; it ends within a second or so.
TEST(PrintingSignals, AFrozenServerDoesNotHoldTheProgramAfterASignal) {
    for (const int signalNumber : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        PrivateCupsd cupsd;
        if (const std::string why = cupsd.start(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(addDefaultQueue(cupsd));
        ServerGate gate(cupsd.port());
        ASSERT_FALSE(gate.server().empty());
        gate.pass(1);
        PrintingRun run(gate);
        PtyTerminal& term = *run.term;
        term.send("x");
        ASSERT_TRUE(term.waitForScreenContaining("THE PRINTER IS NOT ACCEPTING CHARACTERS"))
            << term.dump();
        term.settle();
        gate.pass(0, true);
        term.signal(signalNumber);
        int status = 0;
        ASSERT_TRUE(term.waitExit(status, std::chrono::seconds(3)))
            << "still waiting for the server";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        expectTerminalGivenBack(term);
        EXPECT_EQ(run.dir.read("PRINT001.TXT"), kFirstQuestion);
    }
}

TEST(PrintingHangup, ATerminalClosedUnderAShellStillDeliversThePrintout) {
    PrivateCupsd cupsd;
    if (const std::string why = cupsd.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(addDefaultQueue(cupsd));
    // The first question's request passes, the second's finds the server
    // gone: the program waits on the fault screen with one question printed.
    ServerGate gate(cupsd.port());
    ASSERT_FALSE(gate.server().empty());
    gate.pass(1);

    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    dir.write("QUIZ.DAT", kBank);
    fs::create_directories(dir.path() / "client");
    RunOptions options = runIn(dir.path());
    options.program = "/bin/bash";
    options.args = {"--norc", "--noprofile", "-i"};
    options.env.push_back("CUPS_SERVER=" + gate.server());
    options.env.push_back("CUPS_SERVERROOT=" + (dir.path() / "client").string());
    PtyTerminal term(options);
    term.send(std::string(QUESTIONEER_BINARY) + "\r");
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.send("quiz\r");
    ASSERT_TRUE(term.waitForScreenContaining("DO YOU WISH TO PLAY THE GAME(G)")) << term.dump();
    term.send("p");
    ASSERT_TRUE(term.waitForScreenContaining("PLEASE TURN ON THE PRINTER")) << term.dump();
    term.send("x");
    ASSERT_TRUE(term.waitForScreenContaining("THE PRINTER IS NOT ACCEPTING CHARACTERS"))
        << term.dump();

    // The server is back, and the terminal goes while the program waits
    // for a key.
    term.settle();
    gate.pass(-1);
    term.closeTerminal();
    int status = 0;
    ASSERT_TRUE(term.waitExit(status));
    // Handed over whole, the shell's second hangup notwithstanding, and so
    // not kept.
    EXPECT_EQ(cupsd.captured("capq", kFirstQuestion.size()), kFirstQuestion);
    EXPECT_TRUE(host::waitFor([&] { return !dir.exists("PRINT001.TXT"); }));
    if (dir.exists("PRINT001.TXT")) {
        EXPECT_EQ(dir.read("PRINT001.TXT"), kFirstQuestion) << "kept, but not whole";
    }
}

}  // namespace
}  // namespace questioneer::e2e
