// The five boxes: where a judged question goes and when it comes round
// again, across the ends of months and years.
#include <gtest/gtest.h>

#include "study/Leitner.h"
#include "study/StudyDay.h"

namespace questioneer {
namespace {

TEST(LeitnerTest, MovesBetweenTheBoxes) {
    // One answer given to a question in a known box, and the box and due date that must follow. A
    // row with right false is a question whose answer was revealed.
    struct Move {
        const char* name;
        int box;
        bool right;
        int guesses;
        const char* day;
        int newBox;
        const char* due;
    };
    // The wait doubles with each box: 1, 2, 4, 8 and 16 days for boxes 1 to 5, counted from the
    // day of the answer and by the new box. Box 4 answered at once on March 10th goes to box 5 and
    // is due 16 days later, on the 26th. Only a right first guess moves up; anything else leads
    // back to box 1, from whichever box.
    const Move moves[] = {
        {"box 1, right at once", 1, true, 1, "2026-03-10", 2, "2026-03-12"},
        {"box 2, right at once", 2, true, 1, "2026-03-10", 3, "2026-03-14"},
        {"box 3, right at once", 3, true, 1, "2026-03-10", 4, "2026-03-18"},
        {"box 4, right at once", 4, true, 1, "2026-03-10", 5, "2026-03-26"},
        {"box 5 stays, right at once", 5, true, 1, "2026-03-10", 5, "2026-03-26"},
        {"box 1, right at the second guess", 1, true, 2, "2026-03-10", 1, "2026-03-11"},
        {"box 4, right at the second guess", 4, true, 2, "2026-03-10", 1, "2026-03-11"},
        {"box 5, revealed", 5, false, 5, "2026-03-10", 1, "2026-03-11"},
        {"box 3, revealed", 3, false, 3, "2026-03-10", 1, "2026-03-11"},
        {"into box 3 at the end of January", 2, true, 1, "2026-01-31", 3, "2026-02-04"},
        {"into box 2 on February 28th of a leap year", 1, true, 1, "2024-02-28", 2, "2024-03-01"},
        {"into box 2 on February 28th of another year", 1, true, 1, "2025-02-28", 2, "2025-03-02"},
        {"into box 5 at the end of the year", 4, true, 1, "2026-12-31", 5, "2027-01-16"},
        {"box 1 again at the end of April", 3, false, 3, "2026-04-30", 1, "2026-05-01"},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        QuestionHistory entry;
        entry.box = static_cast<std::uint8_t>(m.box);
        entry.asked = 3;
        // The result is used unchecked, so each date in the table has to be a valid one.
        const Day day = *parseDay(m.day);
        recordAnswer(entry, m.right, m.guesses, day);
        EXPECT_EQ(entry.box, m.newBox);
        EXPECT_EQ(dayText(dueDay(entry)), m.due);
        EXPECT_EQ(entry.lastDay, day);
        // Pins the boundary: not yet due on the day before, due from the very day on.
        EXPECT_FALSE(isDue(&entry, dueDay(entry) - 1));
        EXPECT_TRUE(isDue(&entry, dueDay(entry)));
    }
}

TEST(LeitnerTest, CountsWhatWasAsked) {
    QuestionHistory entry;
    const Day day = dayOf(2026, 12, 25);
    // A null entry stands for a question without a history, which is due at once.
    EXPECT_TRUE(isDue(nullptr, day)) << "a question never asked";
    // The guesses add up to 1 + 3 + 5 = 9, the revealed answer's included. Two answers were right,
    // one of them at the first guess, and the box goes from 1 to 2 and back to 1.
    recordAnswer(entry, true, 1, day);
    recordAnswer(entry, true, 3, day);
    recordAnswer(entry, false, 5, day);
    EXPECT_EQ(entry.asked, 3U);
    EXPECT_EQ(entry.firstRight, 1U);
    EXPECT_EQ(entry.right, 2U);
    EXPECT_EQ(entry.guesses, 9U);
    EXPECT_EQ(entry.box, 1);
}

TEST(LeitnerTest, DaysAsText) {
    EXPECT_EQ(dayText(0), "1970-01-01");
    EXPECT_EQ(dayText(dayOf(2026, 12, 25)), "2026-12-25");
    EXPECT_EQ(parseDay("2024-02-29"), dayOf(2024, 2, 29));
    // Refused are a February 29th outside a leap year, a thirteenth month, numbers without their
    // leading zeros and text that is no date.
    for (const char* bad : {"2025-02-29", "2026-13-01", "2026-1-1", "tomorrow", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseDay(bad).has_value());
    }
}

}  // namespace
}  // namespace questioneer
