// The bank a game leaves open, walked through the real terminal as a user
// moves between the screens: a game, F2 to the colour screen, T back to data
// file entry, the same bank again; a question typed then is saved, and after
// a restart (which, with no COLOR.DAT, keeps the files) printing the same
// bank prints it on a private print server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/PrivateCupsd.h"
#include "pty/PtyTerminal.h"

namespace questioneer::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kChoice =
    "\"Y\"\r\n\"WHICH IS RED?\",\"SKY\",\"BLOOD\",\"SNOW\",\"COAL\",\"GRASS\",\"B\"\r\n";

TEST(LeftOpenBankTest, AfterAGameLeftThroughTheColourScreenTheBankIsSavedIntoAndPrinted) {
    host::PrivateCupsd cupsd;
    const std::string why = cupsd.start();
    if (!why.empty()) GTEST_SKIP() << "no private print server: " << why;
    ASSERT_TRUE(cupsd.addQueue("capq"));
    ASSERT_TRUE(cupsd.makeDefault("capq"));
    fs::create_directories(cupsd.root() / "home");
    fs::create_directories(cupsd.root() / "client");

    TempDir dir;
    dir.write("QUIZ.DAT", kChoice);
    RunOptions options = runIn(dir.path());
    options.env.push_back("CUPS_SERVER=" + cupsd.server());
    options.env.push_back("HOME=" + (cupsd.root() / "home").string());
    options.env.push_back("CUPS_SERVERROOT=" + (cupsd.root() / "client").string());
    PtyTerminal term(options);
    const int left40 = screenLeft(term.columns(), 40);
    auto at = [&](int row, int column, const std::string& text) {
        return term.waitForText(row - 1, left40 + column - 1, text);
    };
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();

    term.send("quiz\r");
    ASSERT_TRUE(at(1, 1, "DO YOU WISH TO PLAY THE GAME(G)")) << term.dump();
    term.send("g");
    ASSERT_TRUE(at(3, 1, "WHICH IS RED?")) << term.dump();
    term.sendKey(functionKey(2));
    ASSERT_TRUE(term.waitForScreenContaining("Background Colors")) << term.dump();
    term.send("t");
    ASSERT_TRUE(at(1, 1, kDataFileEntry)) << term.dump();

    term.send("quiz\r");
    ASSERT_TRUE(at(1, 1, "DO YOU WISH TO PLAY THE GAME(G)")) << term.dump();
    term.send("q");
    ASSERT_TRUE(at(1, 10, "QUESTION LIST EDITOR")) << term.dump();
    term.send("n");
    ASSERT_TRUE(at(6, 1, "PLEASE TYPE IN THE QUESTION")) << term.dump();
    term.send("two and two?\r");
    ASSERT_TRUE(at(9, 1, "THE CORRECT ANSWER IS")) << term.dump();
    term.send("four\r");
    // The next pass of the editor, not its error screen.
    ASSERT_TRUE(term.waitFor([&] {
        return term.textAt(3, left40, 33) == "A MULTIPLE CHOICE QUESTION?(Y/N) " &&
               term.textAt(8, left40, 21) == std::string(21, ' ');
    })) << term.dump();
    EXPECT_EQ(dir.read("QUIZ.DAT"), kChoice + "\"N\"\r\n\"TWO AND TWO?\",\"FOUR\"\r\n");

    term.sendKey(functionKey(9));
    ASSERT_TRUE(at(1, 1, kDataFileEntry)) << term.dump();
    term.send("quiz\r");
    ASSERT_TRUE(at(1, 1, "DO YOU WISH TO PLAY THE GAME(G)")) << term.dump();
    term.send("p");
    ASSERT_TRUE(at(1, 1, "PLEASE TURN ON THE PRINTER")) << term.dump();
    term.send("x");
    // Printing ends with a restart, back at data file entry.
    ASSERT_TRUE(at(1, 1, kDataFileEntry)) << term.dump();
    const std::string printed = cupsd.captured("capq", 1);
    EXPECT_NE(printed.find("  1.  WHICH IS RED?\r\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  2.  TWO AND TWO?\r\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ANSWER KEY"), std::string::npos) << printed;

    term.sendKey(functionKey(10));
    int status = 0;
    ASSERT_TRUE(term.waitExit(status)) << term.dump();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace questioneer::e2e
