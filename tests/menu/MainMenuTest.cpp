/*
 * Drives the program by scripted keys from its title to the main menu, then checks what the menu
 * shows and what each key does there. Every test writes its own QUIZ.DAT into a new temporary
 * directory and gets its run from one shared helper, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness/RunHelpers.h"

namespace questioneer::harness {
namespace {

// A run brought to the main menu of the bank QUIZ.DAT in `dir`.
std::unique_ptr<ScriptedRun> toMenu(const TempDir& dir) {
    auto run = std::make_unique<ScriptedRun>(dir);
    leaveTitle(*run);
    run->type("QUIZ");
    run->press(enter());
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, which a function returning
    // a pointer cannot do.
    EXPECT_TRUE(onMainMenu(*run)) << run->dump();
    return run;
}

TEST(MainMenu, ShownInTheNormalColours) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    dir.write("QUIZ.DAT", kBank);
    auto menu = toMenu(dir);
    ScriptedRun& run = *menu;
    EXPECT_EQ(run.width(), 40);
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        if (row > 3) {
            EXPECT_EQ(run.row(row), padded(""));
        }
        // The colours come in the reverse order of the file: "1,14" is checked here as 14, 1.
        EXPECT_TRUE(rowHas(run, row, 14, 1));
    }
    EXPECT_EQ(run.cursorRow(), 4);
    EXPECT_EQ(run.cursorColumn(), 1);
}

// Every key but "G", "Q" and "P" draws the menu again without a sound.
TEST(MainMenu, KeysRedrawTheMenu) {
    const KeyPress menuKeys[] = {ch('X'), ch(' '), enter(), esc(), F(9), F(10), F(1), ctrlF(7)};
    TempDir dir;
    dir.write("QUIZ.DAT", kBank);
    auto onMenu = toMenu(dir);
    ScriptedRun& run = *onMenu;
    // Taken once before the first key, so a change left by an earlier key also fails the later
    // comparisons.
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

TEST(MainMenu, GStartsTheGame) {
    // G leaves the menu, so each letter case needs a run of its own.
    for (const char key : {'G', 'g'}) {
        SCOPED_TRACE(std::string(1, key));
        TempDir dir;
        dir.write("QUIZ.DAT", kBank);
        auto menu = toMenu(dir);
        ScriptedRun& run = *menu;
        run.press(ch(key));
        EXPECT_EQ(run.row(3), padded("WHAT IS TWO AND TWO"));
        EXPECT_EQ(run.row(6), padded("PLEASE TYPE IN THE ANSWER.  "));
    }
}

TEST(MainMenu, PPrintsTheQuestions) {
    for (const char key : {'P', 'p'}) {
        SCOPED_TRACE(std::string(1, key));
        TempDir dir;
        dir.write("QUIZ.DAT", kBank);
        auto menu = toMenu(dir);
        ScriptedRun& run = *menu;
        run.press(ch(key));
        EXPECT_EQ(run.row(1), padded("PLEASE TURN ON THE PRINTER"));
        run.press(ch('X'));
        // ASSERT stops the test here when there is no job, since front() on an empty list is
        // undefined.
        ASSERT_EQ(run.printer().jobs().size(), 1u);
        EXPECT_TRUE(run.printer().jobs().front().starts_with("  1.  WHAT IS TWO AND TWO\r\n"));
    }
}

}  // namespace
}  // namespace questioneer::harness
