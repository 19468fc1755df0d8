/*
 * Applies judgements to a question's stored history and tells when the question is next due.
 * judgement grades an answer through gradeOf, and applyReview folds the record into the entry's
 * counts, box and FSRS state. Both rules' states advance at each review whichever is chosen, so
 * dueDay can answer for either. Records have to be applied oldest first, since each step starts
 * from the state and day the last one left.
 */
#include "study/Scheduler.h"

#include <algorithm>
#include <cmath>

namespace questioneer {

namespace {

// A stored box outside 1 to 5 is pulled into range, which keeps the shift in leitnerInterval from
// going negative or too far.
int boxOf(const QuestionHistory& entry) {
    return std::clamp<int>(entry.box, 1, kLeitnerBoxes);
}

Day leitnerInterval(int box) {
    return Day{1} << (box - 1);
}

void applyFsrs(QuestionHistory& entry, fsrs::Grade grade, Day day,
               const SchedulerSettings& settings) {
    const fsrs::Parameters& w = settings.parameters;
    fsrs::MemoryState<double> state{};
    // The negated test also catches a stability that is not a number; such an entry starts afresh.
    if (entry.asked == 0 || !(entry.stability > 0)) {
        state = fsrs::firstState(w, grade);
    } else {
        // A clock set back counts as the same day.
        const double days = std::max(0, day - entry.lastDay);
        state = fsrs::nextState(w, {entry.stability, entry.difficulty}, days, grade);
    }
    entry.stability = state.stability;
    entry.difficulty = state.difficulty;
    entry.due = day + fsrs::nextInterval(w, state.stability, settings.retention);
}

}  // namespace

fsrs::Grade gradeOf(bool right, int guesses, bool overridden) {
    return overridden || (right && guesses == 1) ? fsrs::Grade::good : fsrs::Grade::again;
}

ReviewRecord judgement(std::uint64_t key, bool right, int guesses, Day day, bool overridden) {
    ReviewRecord review;
    review.key = key;
    review.day = day;
    // The record holds 16 bits: 70000 guesses are kept as 65535.
    review.guesses = static_cast<std::uint16_t>(std::clamp(guesses, 0, 0xffff));
    review.grade = static_cast<std::uint8_t>(gradeOf(right, guesses, overridden));
    review.overridden = overridden ? 1 : 0;
    review.answeredRight = right ? 1 : 0;
    return review;
}

void applyReview(QuestionHistory& entry, const ReviewRecord& review,
                 const SchedulerSettings& settings) {
    const auto grade = static_cast<fsrs::Grade>(review.grade);
    const bool good = grade != fsrs::Grade::again;
    // Must run before asked and lastDay change below: it tells a first review by asked and
    // measures the days passed from lastDay.
    applyFsrs(entry, grade, review.day, settings);
    if (entry.asked == 0) entry.firstDay = review.day;
    entry.asked += 1;
    // "I was right" counts as an answer, and a right one: the shares of
    // --stats stay within those the game's statistics can give.
    const bool said = review.overridden != 0;
    entry.guesses += said ? std::max<std::uint32_t>(review.guesses, 1) : review.guesses;
    if (review.answeredRight != 0 || said) entry.right += 1;
    if (good) entry.firstRight += 1;
    entry.box = static_cast<std::uint8_t>(good ? std::min(boxOf(entry) + 1, kLeitnerBoxes) : 1);
    entry.lastDay = review.day;
}

Day dueDay(const QuestionHistory& entry, SchedulerKind kind) {
    if (entry.asked == 0) return entry.lastDay;
    if (kind == SchedulerKind::leitner) return entry.lastDay + leitnerInterval(boxOf(entry));
    return entry.due;
}

bool isDue(const QuestionHistory* entry, Day today, SchedulerKind kind) {
    return entry == nullptr || dueDay(*entry, kind) <= today;
}

double retrievabilityOn(const QuestionHistory& entry, Day today, const fsrs::Parameters& w) {
    if (entry.asked == 0 || !(entry.stability > 0)) return 0;
    return fsrs::retrievability(w, std::max(0, today - entry.lastDay), entry.stability);
}

void convertLeitnerEntry(QuestionHistory& entry, const fsrs::Parameters& w) {
    const Day interval = leitnerInterval(boxOf(entry));
    // Box 4 gives a stability of 8 days and, once asked, a due day 8 days after lastDay, the same
    // day the five-box rule gives, so changing rules here moves no date.
    entry.stability = static_cast<double>(interval);
    entry.difficulty = fsrs::firstState(w, fsrs::Grade::good).difficulty;
    entry.due = entry.asked == 0 ? entry.lastDay : entry.lastDay + interval;
    entry.firstDay = kUnknownDay;
}

}  // namespace questioneer
