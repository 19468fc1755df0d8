/*
 * Checks the closing statistics screen in a scripted run: its wording, figures and rating, its
 * colours, and the state in which the display is left. Three of the tests enter the screen
 * directly through afterGame, which plants the counters before the step runs, and then read the
 * result row by row. The last one reaches it through a failure on another screen. With no correct
 * answer the step takes a different path and ends without waiting for a key.
 */
#include <gtest/gtest.h>

#include <string>

#include "harness/RunHelpers.h"
#include "shell/Steps.h"

namespace questioneer::harness {
namespace {

// The statistics screen entered directly, as after a game in 40 columns in
// grey on black with these counters.
ScriptedRunOptions afterGame(float totalGuesses, float questionsCorrect, float firstGuessCorrect) {
    ScriptedRunOptions options;
    // The counters are captured by value because the callback may run after this function's
    // parameters are gone.
    options.startingAt(Next{showStatistics}, [=](Program& p) {
        p.console.setWidth(40);
        // The exit leaves 7 on 0, so this other pair lets a test tell a reset display from one
        // that was just cleared.
        p.colors = {1, 14};
        p.normalColors();
        p.game.stats.totalGuesses = totalGuesses;
        p.game.stats.questionsCorrect = questionsCorrect;
        p.game.stats.firstGuessCorrect = firstGuessCorrect;
    });
    return options;
}

TEST(Statistics, WorkedExample) {
    // 12 guesses over 8 correct questions make 1.5, and 5 of those 8 at the first guess make 62.5
    // %.
    ScriptedRun run{afterGame(12, 8, 5)};
    const std::string rows[] = {
        "IT TOOK YOU  12  GUESS(ES) TO GET",
        " 8  QUESTION(S) CORRECT.",
        "",
        "IT TOOK YOU AN AVERAGE OF  1.5 ",
        "GUESS(ES) PER QUESTION YOU GOT RIGHT",
        "",
        "YOU GOT AN AVERAGE OF  62.5 %",
        "RIGHT ON THE FIRST GUESS",
        "",
        "THANK YOU FOR PLAYING",
        "",
        "VERY GOOD  ",
    };
    for (int row = 1; row <= 12; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(run.row(row), padded(rows[row - 1]));
    }
    for (int row = 13; row <= 21; ++row) EXPECT_EQ(run.row(row), padded("")) << "row " << row;
    EXPECT_EQ(run.row(22), padded("Press any key to return to DOS"));
    for (int row = 1; row <= 25; ++row) EXPECT_TRUE(rowHas(run, row, 14, 1)) << "row " << row;
    EXPECT_FALSE(run.ended());
    run.press(F(9));
    EXPECT_TRUE(run.ended());
    EXPECT_EQ(run.width(), 40);
    EXPECT_TRUE(screenBlank(run, 7, 0));
    EXPECT_EQ(run.displayRestores(), 1);
}

struct RatingCase {
    // The average is total / correct and the percentage 100 * first / correct: 7, 3, 2 gives
    // 2.333333 and 66.66666.
    float total, correct, first;
    std::string_view rating, average, percentage;
};

TEST(Statistics, Ratings) {
    const RatingCase cases[] = {
        {10, 10, 10, "SUPBERB    ", " 1 ", " 100 "},
        {4, 3, 3, "OUTSTANDING", " 1.333333 ", " 100 "},
        {4, 2, 1, "VERY GOOD  ", " 2 ", " 50 "},
        {4, 1, 1, "GOOD       ", " 4 ", " 100 "},
        {9, 1, 0, "NOT SO HOT ", " 9 ", " 0 "},
        {10, 1, 1, "YOU STINK   ", " 10 ", " 100 "},
        {11, 1, 1, "YOU STINK   ", " 11 ", " 100 "},
        {7, 3, 2, "GOOD       ", " 2.333333 ", " 66.66666 "},
        {12, 8, 5, "VERY GOOD  ", " 1.5 ", " 62.5 "},
        // Just below each boundary.
        {10, 9, 9, "OUTSTANDING", " 1.111111 ", " 100 "},
        {7, 5, 4, "VERY GOOD  ", " 1.4 ", " 80 "},
        {9, 4, 3, "GOOD       ", " 2.25 ", " 75 "},
        {9, 2, 1, "NOT SO HOT ", " 4.5 ", " 50 "},
    };
    for (const RatingCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.correct) + " right of " + std::to_string(c.total));
        ScriptedRun run{afterGame(c.total, c.correct, c.first)};
        // The rating follows the average, not the percentage: 4, 1, 1 is 100 % at the first guess,
        // yet an average of 4 is just GOOD.
        EXPECT_EQ(run.row(12), padded(c.rating));
        EXPECT_EQ(run.row(4), padded("IT TOOK YOU AN AVERAGE OF " + std::string(c.average)));
        EXPECT_EQ(run.row(7), padded("YOU GOT AN AVERAGE OF " + std::string(c.percentage) + "%"));
    }
}

TEST(Statistics, ZeroCountersEndAtOnce) {
    // The correct count divides both averages. The second case shows that guesses alone do not
    // bring up the screen.
    const float counters[][3] = {{0, 0, 0}, {5, 0, 0}};
    for (const auto& c : counters) {
        SCOPED_TRACE(std::to_string(c[0]) + " answers");
        ScriptedRun run{afterGame(c[0], c[1], c[2])};
        EXPECT_TRUE(run.ended());
        EXPECT_EQ(run.width(), 40);
        // Cleared in the colours in force, which stay.
        EXPECT_TRUE(screenBlank(run, 14, 1));
        EXPECT_EQ(run.displayRestores(), 1);
    }
}

// A failure on the data file entry screen reaches the statistics screen it
// armed: a foreground of 16 cannot be the background of the key bars.
TEST(Statistics, AFailureOnTheDataFileEntryScreenEndsTheProgram) {
    TempDir dir;
    // As a foreground, 16 shows as colour 0 blinking, so the title still appears and the failure
    // waits for the next screen.
    dir.write("COLOR.DAT", "0,16\r\n");
    ScriptedRun run{dir};
    EXPECT_TRUE(cellsHave(run, 3, 1, 40, 0, 0, true));  // the title blinks
    run.press(ch('X'));
    // Nothing has been played, so the statistics end at once, as with zero counters.
    EXPECT_TRUE(run.ended());
    EXPECT_EQ(run.width(), 40);
    EXPECT_TRUE(screenBlank(run, 0, 0, true));
    EXPECT_EQ(run.displayRestores(), 1);
}

}  // namespace
}  // namespace questioneer::harness
