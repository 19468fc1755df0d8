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
        EXPECT_TRUE(rowHas(run, row, 14, 1));
    }
    EXPECT_EQ(run.cursorRow(), 4);
    EXPECT_EQ(run.cursorColumn(), 1);
}

// Every key but "Q" and "P" draws the menu again without a sound; "G" as well
// until the game is built.
TEST(MainMenu, KeysRedrawTheMenu) {
    const KeyPress menuKeys[] = {ch('g'), ch('G'), ch('X'), ch(' '), enter(),
                                 esc(),   F(9),    F(10),   F(1),    ctrlF(7)};
    TempDir dir;
    dir.write("QUIZ.DAT", kBank);
    ScriptedRun run{dir};
    leaveTitle(run);
    run.type("QUIZ");
    run.press(enter());
    ASSERT_TRUE(onMainMenu(run)) << run.dump();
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

}  // namespace
}  // namespace questioneer::harness
