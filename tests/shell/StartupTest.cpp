/*
 * Checks the way from program start to the data file entry screen, and what a restart back to that
 * screen keeps or clears. Each test makes a fresh temporary directory, with or without COLOR.DAT,
 * lets a ScriptedRun start the program there, then presses keys and compares screen rows and cell
 * colours. The first COLOR.DAT must be written before the run is made, because the title is
 * already drawn when the constructor returns; a later write shows only after a restart that reads
 * the file again. The expect helpers take the foreground first, while the file gives the
 * background first.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness/RunHelpers.h"
#include "shell/FileNumbers.h"

namespace questioneer::harness {
namespace {

// Screen rows count from 1, so row r is element r - 1 and the program's name on row 3 is
// kTitle[2]. The box characters take several bytes each in UTF-8, so the size of a view is not its
// 40 columns.
constexpr std::string_view kTitle[] = {
    "╔══════════════════════════════════════╗", "║                                      ║",
    "║             QUESTIONEER              ║", "║                                      ║",
    "║        THIS PROGRAM IS A TRIVIA GAME ║", "║WHERE YOU WILL BE ABLE TO INPUT       ║",
    "║QUESTIONS INTO A DATA FILE.  YOU WILL ║", "║BE ABLE TO ACCESS THIS DATA FILE AT   ║",
    "║ANY TIME YOU WISH, USING THIS PROGRAM.║", "║THIS PROGRAM IS MEANT TO BE USED AS A ║",
    "║GAME/STUDY AID.  THIS IS A GREAT WAY  ║", "║WAY TO REVIEW FOR JUST ABOUT ANYTHING.║",
    "║THIS PROGRAM IS ALSO ABLE TO TELL YOU ║", "║CERTAIN STATISTICS ABOUT THE WAY YOU  ║",
    "║ANSWERED EACH DIFFERENT QUESTION.     ║", "║                                      ║",
    "║QUESTIONEER WAS WRITTEN BY ORVEN      ║", "║TASKELL                               ║",
    "║                                      ║", "║NO DONATIONS ARE REQUESTED            ║",
    "╚══════════════════════════════════════╝",
};

void expectTitle(const ScriptedRun& run, int fg, int bg) {
    EXPECT_EQ(run.width(), 40);
    for (int row = 1; row <= 21; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(run.row(row), kTitle[row - 1]);
        EXPECT_TRUE(rowHas(run, row, fg, bg));
    }
    EXPECT_EQ(run.row(22), padded("PLEASE MAKE SURE CAPSLOCK IS DOWN"));
    // The text is 33 characters long: columns 1 to 33 stay 7 on 0 whatever the colour file says,
    // and the padding from column 34 returns to the colours of the screen.
    EXPECT_TRUE(cellsHave(run, 22, 1, 33, 7, 0, true));
    EXPECT_TRUE(cellsHave(run, 22, 34, 40, fg, bg));
    EXPECT_EQ(run.row(23), padded("Press any key to continue"));
    EXPECT_TRUE(rowHas(run, 23, fg, bg));
    EXPECT_EQ(run.row(24), padded(""));
}

// The data file entry screen in these normal colours, its key bars inverse
// (the foreground as a background shows as foreground mod 8).
void expectDataFileEntryIn(const ScriptedRun& run, int fg, int bg) {
    // A failed ASSERT leaves only this helper, not the calling test; it spares the row checks
    // below when another screen is up.
    ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
    for (int row = 1; row <= 6; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(run.row(row), padded(kEntryRows[row - 1]));
        EXPECT_TRUE(rowHas(run, row, fg, bg));
    }
    EXPECT_EQ(run.row(22), padded(kEntryRow22));
    // With 14 on 1 the bar is foreground 1 on background 14 % 8 = 6; with 15 on 4 it is 4 on 7.
    // The bar ends at column 38, so the last two columns keep the normal colours.
    EXPECT_TRUE(cellsHave(run, 22, 1, 38, bg, fg % 8));
    EXPECT_TRUE(cellsHave(run, 22, 39, 40, fg, bg));
    EXPECT_TRUE(cellsHave(run, 23, 1, 38, bg, fg % 8));
    EXPECT_TRUE(cellsHave(run, 23, 39, 40, fg, bg));
    EXPECT_EQ(run.cursorRow(), 8);
    EXPECT_EQ(run.cursorColumn(), 1);
}

TEST(Startup, TitleBoxInTheColoursOfTheColourFile) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    ScriptedRun run{dir};
    expectTitle(run, 14, 1);
}

TEST(Startup, ColourFileLeadsStraightToTheDataFileEntryScreen) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    ScriptedRun run{dir};
    run.press(ch('X'));
    expectDataFileEntryIn(run, 14, 1);
}

// The title is drawn from the first read; the restart after it reads the
// file once more, and its colours are the ones of every later screen.
TEST(Startup, TheRestartAfterTheTitleReadsTheColourFileAgain) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    ScriptedRun run{dir};
    // The title is already drawn with 14 on 1 here, so 15 on 4 can reach the next screen only
    // through a second read.
    dir.write("COLOR.DAT", "4,15\r\n");
    run.press(ch('X'));
    expectDataFileEntryIn(run, 15, 4);
}

TEST(Startup, MissingColourFileGivesGreyOnBlackAndTheNotice) {
    TempDir dir;
    ScriptedRun run{dir};
    expectTitle(run, 7, 0);
    run.press(ch('X'));
    EXPECT_EQ(run.row(1), padded("INITIAL COLOR FORMAT FILE NOT FOUND"));
    EXPECT_EQ(run.row(2), padded("DEFAULT SETTINGS WILL BE USED"));
    for (int row = 3; row <= 22; ++row) EXPECT_EQ(run.row(row), padded("")) << "row " << row;
    EXPECT_EQ(run.row(23), padded("Press any key to continue"));
    for (int row = 1; row <= 25; ++row) EXPECT_TRUE(rowHas(run, row, 7, 0));
    // A function key answers the notice as well as a letter does, and is not carried over into the
    // entry screen.
    run.press(F(1));
    expectDataFileEntryIn(run, 7, 0);
    // Falling back to the defaults must not create the file.
    EXPECT_FALSE(dir.exists("COLOR.DAT"));
}

TEST(Startup, KeyTypedAheadTakesTheTitleAway) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    // The key is waiting before the program starts, so the title is gone by the time the
    // constructor returns and no press is needed here.
    ScriptedRun run{dir, ScriptedRunOptions().withTypeAhead({ch('X')})};
    expectDataFileEntryIn(run, 14, 1);
}

// One content of COLOR.DAT and what must come of it. The numbers stand in the order of the file,
// background before foreground; notice tells whether the "not found" screen follows the title.
struct ColourFileCase {
    std::string_view contents;
    int background;
    int foreground;
    bool notice;
};

TEST(Startup, ColourFileContents) {
    // A comma, a space or a line end may part the two numbers, a third number is ignored and the
    // last line end may be absent. Halves go to the even neighbour, so 2.5 gives 2 but 13.5 gives
    // 14. A file that is short, not numeric or out of range is treated like a missing one: 7 on 0,
    // with the notice.
    const ColourFileCase cases[] = {
        {"1,14\r\n", 1, 14, false},
        {"1 14\r\n", 1, 14, false},
        {"1\r\n14\r\n", 1, 14, false},
        {"1,14,99\r\n", 1, 14, false},
        {"1,14", 1, 14, false},
        {"1.5,14.5\r\n", 2, 14, false},  // a half rounds to the even neighbour
        {"2.5,13.5\r\n", 2, 14, false},
        {"0.4,6.6\r\n", 0, 7, false},
        {"", 0, 7, true},
        {"1\r\n", 0, 7, true},
        {"ABC", 0, 7, true},
        {"1,ABC\r\n", 0, 7, true},
        {"0,32\r\n", 0, 7, true},    // refused by setColors
        {"16,7\r\n", 0, 7, true},    // refused by setColors
        {"-1,7\r\n", 0, 7, true},    // refused by setColors
        {"1E10,7\r\n", 0, 7, true},  // far outside the colours
    };
    for (const ColourFileCase& c : cases) {
        SCOPED_TRACE("COLOR.DAT holding \"" + std::string(c.contents) + "\"");
        TempDir dir;
        dir.write("COLOR.DAT", c.contents);
        ScriptedRun run{dir};
        EXPECT_EQ(run.row(3), kTitle[2]);
        EXPECT_TRUE(rowHas(run, 3, c.foreground, c.background));
        run.press(ch('X'));
        // Comparing the two truth values checks both directions: the notice appears when expected
        // and stays away otherwise.
        EXPECT_EQ(run.row(1) == padded("INITIAL COLOR FORMAT FILE NOT FOUND"), c.notice);
        // The notice takes one key more. Pressed without it, that key would land on the entry
        // screen.
        if (c.notice) run.press(ch('X'));
        expectDataFileEntryIn(run, c.foreground, c.background);
        // A read that broke off must not keep its file number for later saves.
        EXPECT_FALSE(run.program().files.isOpen(kColorFileNumber));
    }
}

// A directory and a file spec chosen in the viewer, then F9 there.
void chooseInViewerThenRestart(ScriptedRun& run) {
    // The two rows are checked before F9, so that an empty row afterwards proves clearing and not
    // a choice that never took hold. The directory typed as SUB is shown with a backslash added.
    chooseInViewer(run, "SUB", "*.DAT");
    ASSERT_EQ(run.row(16), padded("SUB\\"));
    ASSERT_EQ(run.row(18), padded("*.DAT"));
    run.press(F(9));
    ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
    // The viewer is opened anew because its rows 16 and 18 show which texts outlived the restart;
    // the callers check them.
    openViewer(run);
    ASSERT_TRUE(onViewer(run)) << run.dump();
}

TEST(Restart, ClearsTheViewerTextsWhenTheColourFileWasRead) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    ScriptedRun run{dir};
    leaveTitle(run);
    chooseInViewerThenRestart(run);
    EXPECT_EQ(run.row(16), padded(""));
    EXPECT_EQ(run.row(18), padded(""));
}

// Counterpart of the test above: without a colour file at start-up the same F9 restarts without
// clearing, so both texts survive.
TEST(Restart, KeepsTheViewerTextsWhenTheColourFileWasMissing) {
    TempDir dir;
    ScriptedRun run{dir};
    leaveTitle(run);
    chooseInViewerThenRestart(run);
    EXPECT_EQ(run.row(16), padded("SUB\\"));
    EXPECT_EQ(run.row(18), padded("*.DAT"));
}

TEST(Restart, ClearingRestartStopsTheTuneAndReadsTheColourFileAgain) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    ScriptedRun run{dir};
    leaveTitle(run);
    openViewer(run);
    dir.write("COLOR.DAT", "4,15\r\n");
    // Counted after the viewer is open, so that stops made on the way there cannot satisfy the
    // check below.
    const int stopsBefore = run.speakerStops();
    run.press(F(9));
    EXPECT_GT(run.speakerStops(), stopsBefore);
    expectDataFileEntryIn(run, 15, 4);
}

TEST(Restart, WithoutColourFileKeepsTheDefaultColours) {
    TempDir dir;
    ScriptedRun run{dir};
    leaveTitle(run);
    openViewer(run);
    // Written after start-up: a restart that does not clear does not read it.
    dir.write("COLOR.DAT", "4,15\r\n");
    const int stopsBefore = run.speakerStops();
    // Escape leaves the viewer for the entry screen too, and here the colours must stay 7 on 0
    // although a readable file now exists.
    run.press(esc());
    expectDataFileEntryIn(run, 7, 0);
    // A background tune plays on.
    EXPECT_EQ(run.speakerStops(), stopsBefore);
}

}  // namespace
}  // namespace questioneer::harness
