// A printing run whose terminal is closed under the interactive shell that
// started it: the kernel hangs up, and the shell sends its own SIGHUP after
// it. What was printed still reaches the print server, whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PtyTerminal.h"
#include "fakes/PrivateCupsd.h"

namespace questioneer::e2e {
namespace {

namespace fs = std::filesystem;
using fakes::PrivateCupsd;
using fakes::ServerGate;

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

TEST(PrintingHangup, ATerminalClosedUnderAShellStillDeliversThePrintout) {
    PrivateCupsd cupsd;
    if (const std::string why = cupsd.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(cupsd.addQueue("capq"));
    ASSERT_TRUE(cupsd.makeDefault("capq"));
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
    EXPECT_TRUE(fakes::waitFor([&] { return !dir.exists("PRINT001.TXT"); }));
    if (dir.exists("PRINT001.TXT")) {
        EXPECT_EQ(dir.read("PRINT001.TXT"), kFirstQuestion) << "kept, but not whole";
    }
}

}  // namespace
}  // namespace questioneer::e2e
