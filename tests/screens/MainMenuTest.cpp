/*
 * Drives the main menu in scripted runs and compares the screen after each step. Every test writes
 * its own QUIZ.DAT, leaves the title and types the bank's name to reach the menu, then checks its
 * colours, its redrawing or the way into the game.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScreenTest.h"

namespace questioneer::harness {
namespace {

TEST(MainMenu, ShownInTheNormalColours) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    dir.write("QUIZ.DAT", kBank);
    ScriptedRun run{dir};
    leaveTitle(run);
    run.type("QUIZ");
    run.press(enter());
    ASSERT_TRUE(onMainMenu(run)) << run.dump();
    EXPECT_EQ(run.width(), 40);
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        if (row > 3) {
            EXPECT_EQ(run.row(row), padded(""));
        }
        // The colours are asked of all 25 rows, the empty ones too: the 1,14 of COLOR.DAT must
        // come back as 14 and 1 everywhere.
        EXPECT_TRUE(rowHas(run, row, 14, 1));
    }
    EXPECT_EQ(run.cursorRow(), 4);
    EXPECT_EQ(run.cursorColumn(), 1);
}

// Every other key draws the menu again without a sound; "P" as well until
// printing is built.
TEST(MainMenu, KeysRedrawTheMenu) {
    const KeyPress menuKeys[] = {ch('p'), ch('P'), ch('X'), ch(' '), enter(),
                                 esc(),   F(9),    F(10),   F(1),    ctrlF(7)};
    TempDir dir;
    dir.write("QUIZ.DAT", kBank);
    ScriptedRun run{dir};
    leaveTitle(run);
    run.type("QUIZ");
    run.press(enter());
    ASSERT_TRUE(onMainMenu(run)) << run.dump();
    // One run serves for all the keys, since each must leave exactly this screen behind.
    const std::string menu = run.dump();
    for (const KeyPress& key : menuKeys) {
        SCOPED_TRACE("key of " + std::to_string(key.text().size()) + " bytes, last " +
                     std::to_string(int(static_cast<unsigned char>(key.text().back()))));
        run.press(key);
        EXPECT_EQ(run.dump(), menu);
        EXPECT_FALSE(run.ended());
    }
    EXPECT_EQ(run.beeps(), 0);
}

// Both cases of the letter count. Each gets a fresh run, as the key leaves the menu.
TEST(MainMenu, GStartsTheGame) {
    for (const char key : {'G', 'g'}) {
        SCOPED_TRACE(std::string(1, key));
        TempDir dir;
        dir.write("QUIZ.DAT", kBank);
        ScriptedRun run{dir};
        leaveTitle(run);
        run.type("QUIZ");
        run.press({enter(), ch(key)});
        EXPECT_EQ(run.row(3), padded("WHAT IS TWO AND TWO"));
        EXPECT_EQ(run.row(6), padded("PLEASE TYPE IN THE ANSWER.  "));
    }
}

}  // namespace
}  // namespace questioneer::harness
