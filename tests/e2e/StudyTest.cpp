// The study modes through the real terminal: a bank named on the command
// line (lower-case letters, a blank and an underscore in its name), the
// history it leaves where a user's state belongs, its statistics, the
// names that are refused, and the game with no argument keeping nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TerminalChecks.h"
#include "pty/PtyTerminal.h"

namespace questioneer::e2e {
namespace {

namespace fs = std::filesystem;

// One record as the game reads it: the type "N", then the question and its right answer, each item
// quoted and each line ended with CR LF. The first test compares the file with these bytes again
// after the game.
const std::string kBank = "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n";

// The program started with these arguments in `dir`, HOME there too.
RunOptions withArguments(const fs::path& dir, std::vector<std::string> args,
                         std::vector<std::string> env = {}) {
    RunOptions options = runIn(dir);
    options.args = std::move(args);
    // The extra variables go after those runIn has set, which stay in the list.
    options.env.insert(options.env.end(), env.begin(), env.end());
    return options;
}

// From the title past the colour notice to the game started from the menu.
void startTheGame(PtyTerminal& term, int left) {
    ASSERT_TRUE(term.waitForText(22, left, kPressAnyKey)) << term.dump();
    term.send("x");
    if (term.waitForText(0, left, kColorMissing, 2s)) term.send("x");
    ASSERT_TRUE(term.waitForText(0, left, "DO YOU WISH TO PLAY THE GAME(G)")) << term.dump();
    term.send("g");
}

// From the title through one question answered right to the end.
void playOneRight(PtyTerminal& term, int left) {
    // An ASSERT that fails here leaves only this function, not the test that called it. Rows count
    // from 0, and left is the first column of the 40-column screen.
    ASSERT_TRUE(term.waitForText(2, left, "WHO WROTE HAMLET?")) << term.dump();
    // Typed in lower case against an upper-case answer, so the comparison must not depend on the
    // case typed.
    term.send("shakespeare\r");
    ASSERT_TRUE(term.waitForText(19, left, "RIGHT!!!!")) << term.dump();
    term.send("x");
    ASSERT_TRUE(term.waitForText(21, left, "Press any key to return to DOS")) << term.dump();
    term.send("x");
    int status = 0;
    ASSERT_TRUE(term.waitExit(status)) << term.dump();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Checked only after the exit, when the program can no longer change the modes or the screen.
    expectTerminalGivenBack(term);
}

TEST(StudyTest, ABankNamedOnTheCommandLineIsPlayedAndKeptInItsHistory) {
    TempDir dir;
    dir.write("my french_vocab.dat", kBank);
    {
        PtyTerminal term(withArguments(dir.path(), {"my french_vocab.dat"}));
        const int left = screenLeft(term.columns(), 40);
        ASSERT_NO_FATAL_FAILURE(startTheGame(term, left));
        playOneRight(term, left);
    }
    EXPECT_EQ(dir.read("my french_vocab.dat"), kBank);
    const fs::path state = dir.path() / ".local" / "state" / "questioneer";
    int histories = 0;
    for (const auto& entry : fs::directory_iterator(state)) {
        // Beside it the lock its writers take.
        if (entry.path().extension() == ".lock") continue;
        EXPECT_TRUE(entry.path().filename().string().starts_with("my_french_vocab.dat-"));
        ++histories;
    }
    EXPECT_EQ(histories, 1);

    PtyTerminal stats(withArguments(dir.path(), {"--stats", "my french_vocab.dat"}));
    ASSERT_TRUE(stats.waitForScreenContaining("1 QUESTION(S), 1 ASKED: IT TOOK YOU 1 GUESS(ES)"))
        << stats.dump();
    EXPECT_TRUE(
        stats.waitForScreenContaining("     1      1       1 100.0%      2.31       2.12   2 "))
        << stats.dump();
    EXPECT_TRUE(stats.waitForScreenContaining("DUE TODAY 0, TOMORROW 0, IN THE NEXT 7 DAYS 1"))
        << stats.dump();
    int status = 0;
    ASSERT_TRUE(stats.waitExit(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(StudyTest, ABankThatCannotBeOpenedIsRefusedBeforeTheScreenStarts) {
    TempDir dir;
    fs::create_directory(dir.path() / "a folder");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    // Each message is a part of the expected screen text. In the last two, the single byte 0x1B of
    // the argument must show as the four characters \x1B.
    const Case cases[] = {
        {"a directory", {"a folder"}, "a folder is a directory"},
        {"a missing directory", {"no such/bank.dat"}, "no such/bank.dat: No such file"},
        {"a device", {"/dev/null"}, "/dev/null is not a file"},
        {"an unknown option", {"--quick"}, "unknown option \"--quick\""},
        // The bytes of a terminal's title sequence are named, never sent.
        {"a hostile option", {"--\x1b]2;OWNED\x07"}, "unknown option \"--\\x1B]2;OWNED\\x07\""},
        {"a hostile bank", {"no such/\x1b[2J.dat"}, "no such/\\x1B[2J.dat: No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyTerminal term(withArguments(dir.path(), c.args));
        int status = 0;
        ASSERT_TRUE(term.waitExit(status)) << term.dump();
        ASSERT_TRUE(WIFEXITED(status));
        // Exactly 2, so that a failure with another status does not pass for a refusal.
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_TRUE(term.waitForScreenContaining(c.message)) << term.dump();
        EXPECT_FALSE(term.altScreen());
    }
}

// Flash cards through a real terminal: F3 shows the answer, F4 says "I was
// right", as the terminal sends the keys; the history counts both right.
TEST(StudyTest, FlashCardsWithF3AndF4) {
    TempDir dir;
    dir.write("cards.dat", kBank + "\"Y\"\r\n\"PICK C\",\"1\",\"2\",\"3\",\"4\",\"5\",\"C\"\r\n");
    {
        PtyTerminal term(withArguments(dir.path(), {"--review", "cards.dat"}));
        const int left = screenLeft(term.columns(), 40);
        ASSERT_NO_FATAL_FAILURE(startTheGame(term, left));
        ASSERT_TRUE(term.waitForText(23, left, "F3 - SHOW ANSWER")) << term.dump();
        term.sendKey(functionKey(3));
        ASSERT_TRUE(term.waitForText(18, left, "THE RIGHT ANSWER IS:")) << term.dump();
        ASSERT_TRUE(term.waitForText(23, left, "F4 - I WAS RIGHT")) << term.dump();
        term.sendKey(functionKey(4));
        ASSERT_TRUE(term.waitForText(2, left, "PICK C")) << term.dump();
        term.send("a");
        ASSERT_TRUE(term.waitForText(19, left, "WRONG!!!!")) << term.dump();
        // The game counts what was played: no right answer, so it ends at once.
        term.sendKey(functionKey(4));
        int status = 0;
        ASSERT_TRUE(term.waitExit(status)) << term.dump();
        expectTerminalGivenBack(term);
    }
    // Both said right: Good, as a first right answer is.
    PtyTerminal stats(withArguments(dir.path(), {"--stats", "cards.dat"}));
    ASSERT_TRUE(stats.waitForScreenContaining("2 QUESTION(S), 2 ASKED: IT TOOK YOU 2 GUESS(ES)"))
        << stats.dump();
    EXPECT_TRUE(
        stats.waitForScreenContaining("     1      1       1 100.0%      2.31       2.12   2 "))
        << stats.dump();
    int status = 0;
    ASSERT_TRUE(stats.waitExit(status));
}

TEST(StudyTest, WithNoArgumentTheGameKeepsNothing) {
    TempDir dir;
    dir.write("QUIZ.DAT", kBank);
    {
        // XDG_STATE_HOME names a directory that does not exist yet, so anything kept there would
        // show by its creation.
        PtyTerminal term(
            withArguments(dir.path(), {}, {"XDG_STATE_HOME=" + (dir.path() / "state").string()}));
        const int left = screenLeft(term.columns(), 40);
        ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
        // The name is typed without its extension and in lower case, yet must open QUIZ.DAT.
        term.send("quiz\r");
        ASSERT_TRUE(term.waitForText(0, left, "DO YOU WISH TO PLAY THE GAME(G)")) << term.dump();
        term.send("g");
        playOneRight(term, left);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "state"));
    // The default place under HOME is checked too, in case the variable were ignored.
    EXPECT_FALSE(fs::exists(dir.path() / ".local"));
}

}  // namespace
}  // namespace questioneer::e2e
