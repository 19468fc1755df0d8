#pragma once

#include <cstdint>
#include <string>

#include "study/Fsrs.h"
#include "study/ReviewLog.h"
#include "study/StudyDay.h"

namespace questioneer {

// Which rule decides when a question comes round again.
//   fsrs:    FSRS-6, from the question's stability and difficulty, for the
//            desired retention;
//   leitner: five boxes; right at the first guess moves a question up one
//            box (box 5 stays), anything else back to box 1; box k comes
//            round 2^(k-1) days after it was last asked.
enum class SchedulerKind { fsrs, leitner };

inline constexpr int kLeitnerBoxes = 5;
inline constexpr double kMinRetention = 0.70;
inline constexpr double kMaxRetention = 0.99;

struct SchedulerSettings {
    SchedulerKind kind = SchedulerKind::fsrs;
    // The parameters in use: the published defaults unless others are chosen.
    fsrs::Parameters parameters = fsrs::kDefaultParameters;
    double retention = fsrs::kDefaultRetention;
    // Where the parameters come from, for the statistics; empty for the defaults.
    std::string parametersSource = {};
};

// What the history keeps of one question, as it is stored (56 bytes). Both
// rules' states are kept, so that either can take over.
struct QuestionHistory {
    std::uint64_t key = 0;  // questionKey of the record
    double stability = 0;   // days
    double difficulty = 0;  // 1 to 10
    std::uint32_t asked = 0;
    std::uint32_t firstRight = 0;  // judged Good
    std::uint32_t right = 0;       // right at all (not revealed), or said right
    std::uint32_t guesses = 0;     // answers judged
    Day lastDay = 0;               // the day it was last judged
    Day due = 0;                   // FSRS's next day
    Day firstDay = 0;              // the day it was first judged (kUnknownDay: before records)
    std::uint8_t box = 1;
    std::uint8_t reserved[3] = {};
};
static_assert(sizeof(QuestionHistory) == 56);

inline constexpr Day kUnknownDay = INT32_MIN;

// The grade of a judgement: Good when right at the first guess or
// overridden, Again otherwise.
fsrs::Grade gradeOf(bool right, int guesses, bool overridden);
// The judgement of a question with this key on `day`: right in the end (or
// revealed) after `guesses` answers, its grade by gradeOf. No time yet.
ReviewRecord judgement(std::uint64_t key, bool right, int guesses, Day day,
                       bool overridden = false);
// A judgement of the entry's question: its counts, its box and its FSRS
// state (the first judgement or one `review.day - lastDay` days later).
void applyReview(QuestionHistory& entry, const ReviewRecord& review,
                 const SchedulerSettings& settings);
// The day the question is next asked in a review.
Day dueDay(const QuestionHistory& entry, SchedulerKind kind);
// Whether a review asks the question today; a question never asked (no
// entry) is due.
bool isDue(const QuestionHistory* entry, Day today, SchedulerKind kind);
// The chance of recalling it today, by its stability.
double retrievabilityOn(const QuestionHistory& entry, Day today, const fsrs::Parameters& w);
// The state an entry of the older five-box history starts with: the
// stability of its box's interval, the difficulty of a first Good.
void convertLeitnerEntry(QuestionHistory& entry, const fsrs::Parameters& w);

}  // namespace questioneer
