// The schedulers: FSRS-6 over long runs of days, checked against intervals
// computed by hand, cramming, and the five Leitner boxes across the ends of
// months and years.
#include <gtest/gtest.h>

#include <cmath>

#include "study/Scheduler.h"
#include "study/StudyDay.h"

namespace questioneer {
namespace {

constexpr SchedulerSettings kFsrs{};
constexpr SchedulerSettings kLeitner{SchedulerKind::leitner, fsrs::kDefaultParameters, 0.9};

// A new question judged Good six times, each on its due day, then Again
// twice, then Good five times, with the default parameters and retention
// 0.9. By hand, with d = -w20 = -0.1542 and F = 0.9^(1/d) - 1 = 0.980346:
// R(t = S) = (1 + F)^d = 0.9, so at retention 0.9 the interval is S itself,
// rounded.
// - first Good: S = w2 = 2.3065, D = w4 - e^(2 w5) + 1 = 6.4133 - 5.2951 + 1
//   = 2.1181; interval 2.
// - Good 2 days later, R = (1 + F 2 / 2.3065)^d = 0.90949:
//   S' = S (1 + e^w8 (11 - D) S^-w9 (e^(w10 (1 - R)) - 1))
//      = 2.3065 (1 + 6.5026 * 8.8819 * 0.87003 * 0.074702) = 10.9643; 11 days.
//   D' = w7 D0(4) + (1 - w7) D, D0(4) = 6.4133 - e^(3 w5) + 1 = -4.7716:
//      = 0.001 * -4.7716 + 0.999 * 2.1181 = 2.1112.
// - the same rule on each due day: S 46.280, 162.862, 497.447, 1345.529
//   (intervals 46, 163, 497, 1346).
// - Again 1346 days later, R = 0.9: S' = min(w11 D^-w12 ((S + 1)^w13 - 1)
//   e^(w14 (1 - R)), S / e^(w17 w18)) = min(1.41811 * 5.64769 * 1.17919,
//   1280.6) = 9.4446: 9 days; D' = D - w6 (1 - 3) (10 - D) / 9 = 7.3954,
//   reverted to 0.001 D0(4) + 0.999 * 7.3954 = 7.3832.
// - Again 9 days later: S' = 1.3126, 1 day; D' = 9.1251.
// - Good on each due day after: S 2.3497, 4.1940, 7.4665, 12.7315, 21.5282
//   (intervals 2, 4, 7, 13, 22).
TEST(SchedulerTest, FsrsIntervalsOverALongRunOfDays) {
    struct Step {
        bool right;
        int interval;
        double stability;
    };
    const Step steps[] = {{true, 2, 2.3065},     {true, 11, 10.9643},   {true, 46, 46.2802},
                          {true, 163, 162.8622}, {true, 497, 497.4472}, {true, 1346, 1345.5288},
                          {false, 9, 9.4446},    {false, 1, 1.3126},    {true, 2, 2.3497},
                          {true, 4, 4.1940},     {true, 7, 7.4665},     {true, 13, 12.7315},
                          {true, 22, 21.5282}};
    QuestionHistory entry;
    Day day = dayOf(2026, 1, 1);
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("judgement " + std::to_string(++n) + " on " + dayText(day));
        applyReview(entry, judgement(7, step.right, step.right ? 1 : 3, day), kFsrs);
        EXPECT_NEAR(entry.stability, step.stability, 5e-4);
        EXPECT_EQ(entry.due - day, step.interval);
        EXPECT_EQ(dueDay(entry, SchedulerKind::fsrs), entry.due);
        EXPECT_FALSE(isDue(&entry, entry.due - 1, SchedulerKind::fsrs));
        EXPECT_TRUE(isDue(&entry, entry.due, SchedulerKind::fsrs));
        // On its due day the chance of recall is the retention planned for,
        // to within the rounding of the interval.
        EXPECT_NEAR(retrievabilityOn(entry, day + static_cast<Day>(std::round(entry.stability)),
                                     kFsrs.parameters),
                    0.9, 0.02);
        day = entry.due;
    }
    EXPECT_NEAR(entry.difficulty, 9.0558, 5e-4);
    EXPECT_EQ(entry.asked, 13U);
    EXPECT_EQ(entry.firstRight, 11U);
    EXPECT_EQ(dayText(day), "2031-10-25") << "2 + 11 + ... + 22 = 2123 days after 2026-01-01";
}

// Four games of a new bank in one evening, all right: a same-day Good never
// lowers the stability, and here does not raise it either (e^(w17 w18)
// S^-w19 = 1.0507 * 0.9465 < 1), so the question is due in two days.
TEST(SchedulerTest, CrammingANewQuestionLeavesItDueWithinTwoDays) {
    QuestionHistory entry;
    const Day evening = dayOf(2026, 12, 25);
    for (int game = 0; game < 4; ++game) {
        applyReview(entry, judgement(1, true, 1, evening), kFsrs);
    }
    EXPECT_NEAR(entry.stability, 2.3065, 1e-9);
    EXPECT_EQ(entry.due, evening + 2);
    // A miss on the same day lowers it: S e^(w17 (1 - 3 + w18)) S^-w19.
    applyReview(entry, judgement(1, false, 3, evening), kFsrs);
    EXPECT_NEAR(entry.stability,
                2.3065 * std::exp(0.5425 * (-2 + 0.0912)) * std::pow(2.3065, -0.0658), 1e-9);
    EXPECT_EQ(entry.due, evening + 1);
}

TEST(SchedulerTest, TheRetentionSetsTheInterval) {
    // The third Good of the run above, S = 46.28 days: the interval is
    // S / F (r^(1/d) - 1), 153 days at r = 0.8 and 19 at r = 0.95.
    for (const auto& [retention, interval] :
         {std::pair{0.8, 153}, std::pair{0.9, 46}, std::pair{0.95, 19}}) {
        SCOPED_TRACE(retention);
        QuestionHistory entry;
        entry.asked = 2;
        entry.stability = 10.964332;
        entry.difficulty = 2.111214;
        entry.lastDay = 100;
        const SchedulerSettings settings{SchedulerKind::fsrs, fsrs::kDefaultParameters, retention};
        applyReview(entry, judgement(1, true, 1, 111), settings);
        EXPECT_EQ(entry.due - 111, interval);
    }
}

TEST(SchedulerTest, GradesOfAJudgement) {
    EXPECT_EQ(gradeOf(true, 1, false), fsrs::Grade::good);
    EXPECT_EQ(gradeOf(true, 2, false), fsrs::Grade::again);
    EXPECT_EQ(gradeOf(false, 3, false), fsrs::Grade::again);
    EXPECT_EQ(gradeOf(false, 0, false), fsrs::Grade::again) << "shown by F3 before any answer";
    EXPECT_EQ(gradeOf(false, 3, true), fsrs::Grade::good) << "I was right";
}

TEST(SchedulerTest, LeitnerMovesBetweenTheBoxes) {
    struct Move {
        const char* name;
        int box;
        bool right;
        int guesses;
        const char* day;
        int newBox;
        const char* due;
    };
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
        entry.stability = 1;
        const Day day = *parseDay(m.day);
        applyReview(entry, judgement(1, m.right, m.guesses, day), kLeitner);
        EXPECT_EQ(entry.box, m.newBox);
        const Day due = dueDay(entry, SchedulerKind::leitner);
        EXPECT_EQ(dayText(due), m.due);
        EXPECT_EQ(entry.lastDay, day);
        EXPECT_FALSE(isDue(&entry, due - 1, SchedulerKind::leitner));
        EXPECT_TRUE(isDue(&entry, due, SchedulerKind::leitner));
    }
}

TEST(SchedulerTest, CountsWhatWasAsked) {
    QuestionHistory entry;
    const Day day = dayOf(2026, 12, 25);
    EXPECT_TRUE(isDue(nullptr, day, SchedulerKind::fsrs)) << "a question never asked";
    applyReview(entry, judgement(1, true, 1, day), kFsrs);
    applyReview(entry, judgement(1, true, 3, day + 1), kFsrs);
    applyReview(entry, judgement(1, false, 5, day + 2), kFsrs);
    applyReview(entry, judgement(1, false, 3, day + 3, true), kFsrs);
    applyReview(entry, judgement(1, false, 0, day + 4, true), kFsrs);
    EXPECT_EQ(entry.asked, 5U);
    EXPECT_EQ(entry.firstRight, 3U) << "judged Good: right at once, and I was right";
    EXPECT_EQ(entry.right, 4U);
    EXPECT_EQ(entry.guesses, 13U) << "I was right after F3 counts as one answer";
    EXPECT_EQ(entry.box, 3);
    EXPECT_EQ(entry.firstDay, day);
}

// A question of the five-box history: box k is S = 2^(k-1) days, D = D0(3).
TEST(SchedulerTest, AnEntryOfTheBoxesConverts) {
    for (int box = 1; box <= kLeitnerBoxes; ++box) {
        SCOPED_TRACE(box);
        QuestionHistory entry;
        entry.asked = 4;
        entry.box = static_cast<std::uint8_t>(box);
        entry.lastDay = 1000;
        convertLeitnerEntry(entry, fsrs::kDefaultParameters);
        EXPECT_EQ(entry.stability, double(1 << (box - 1)));
        EXPECT_NEAR(entry.difficulty, 2.118104, 1e-6);
        EXPECT_EQ(entry.due, 1000 + (1 << (box - 1))) << "its due day kept";
    }
}

TEST(SchedulerTest, DaysAsText) {
    EXPECT_EQ(dayText(0), "1970-01-01");
    EXPECT_EQ(dayText(dayOf(2026, 12, 25)), "2026-12-25");
    EXPECT_EQ(parseDay("2024-02-29"), dayOf(2024, 2, 29));
    for (const char* bad : {"2025-02-29", "2026-13-01", "2026-1-1", "tomorrow", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseDay(bad).has_value());
    }
}

}  // namespace
}  // namespace questioneer
