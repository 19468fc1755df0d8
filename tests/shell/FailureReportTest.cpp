/*
 * Checks the report shown when COLOR.DAT vanishes between the start and a restart with F9: where
 * it lands on the viewer's screen, and that only a key pressed after it ends the program and
 * restores the display.
 */
#include <gtest/gtest.h>

#include <string>

#include "harness/RunHelpers.h"

namespace questioneer::harness {
namespace {

TEST(FailureReport, AColourFileGoneBeforeARestartEndsTheProgramWithTheReport) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    ScriptedRun run{dir};
    leaveTitle(run);
    openViewer(run);
    dir.remove("COLOR.DAT");
    run.press(F(9));
    EXPECT_FALSE(run.ended());
    // Written at the cursor, row 24 of the viewer, which scrolls up.
    EXPECT_TRUE(run.row(22).starts_with("File not found")) << run.dump();
    EXPECT_EQ(run.row(23), padded(""));
    EXPECT_EQ(run.row(24), padded("Hit any key to return to system"));
    // A line of the viewer is still there, so the report scrolled the screen and did not clear it.
    EXPECT_EQ(run.row(18), padded(" ENTER - VIEW USING SPECIFIED PARAMETERS"));
    EXPECT_EQ(run.displayRestores(), 0);
    run.press(ch('X'));
    EXPECT_TRUE(run.ended());
    EXPECT_EQ(run.displayRestores(), 1);
    // The line end after the key scrolled once more.
    EXPECT_EQ(run.row(23), padded("Hit any key to return to system"));
    EXPECT_EQ(run.row(24), padded(""));
}

TEST(FailureReport, KeysTypedAheadOfTheReportAreDropped) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    ScriptedRun run{dir};
    leaveTitle(run);
    openViewer(run);
    dir.remove("COLOR.DAT");
    // X and Y are already queued when the report appears; if they were kept, X would answer it and
    // end the run.
    run.press({F(9), ch('X'), ch('Y')});
    EXPECT_FALSE(run.ended());
    EXPECT_EQ(run.row(24), padded("Hit any key to return to system"));
    run.press(ch('X'));
    EXPECT_TRUE(run.ended());
}

}  // namespace
}  // namespace questioneer::harness
