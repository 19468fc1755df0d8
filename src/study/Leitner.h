#pragma once

#include <cstdint>

#include "study/StudyDay.h"

namespace questioneer {

// Five boxes: a new question is in box 1; right at the first guess moves it
// up one box (box 5 stays), anything else back to box 1. Box k is asked
// again 2^(k-1) days after the day it was last asked.
inline constexpr int kLeitnerBoxes = 5;

// What the history keeps of one question, as it is stored (32 bytes).
struct QuestionHistory {
    std::uint64_t key = 0;  // questionKey of the record
    std::uint32_t asked = 0;
    std::uint32_t firstRight = 0;  // right at the first guess
    std::uint32_t right = 0;       // right at all (not revealed)
    std::uint32_t guesses = 0;     // answers judged
    Day lastDay = 0;               // the day it was last asked
    std::uint8_t box = 1;
    std::uint8_t reserved[3] = {};
};
static_assert(sizeof(QuestionHistory) == 32);

// One judged question: `guesses` answers, right or revealed at the end.
void recordAnswer(QuestionHistory& entry, bool right, int guesses, Day today);
// The day the question is next asked in a review.
Day dueDay(const QuestionHistory& entry);
// Whether a review asks the question today; a question never asked (no
// entry) is due.
bool isDue(const QuestionHistory* entry, Day today);

}  // namespace questioneer
