#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "study/StudyDay.h"

namespace questioneer {

// One judgement of a question, as the history keeps it (32 bytes): what
// FSRS's optimiser reads, and what the question's state is computed from.
struct ReviewRecord {
    std::uint64_t key = 0;           // questionKey of the record
    std::int64_t timeMs = 0;         // when it was judged: milliseconds since 1970 (UTC)
    Day day = 0;                     // the local day it was judged on
    std::uint32_t durationMs = 0;    // from the question shown to the judgement
    std::uint16_t guesses = 0;       // answers judged (a reveal by F3 may have none)
    std::uint8_t grade = 1;          // fsrs::Grade: 1 Again, 3 Good
    std::uint8_t overridden = 0;     // 1: "I was right" (F4) made it Good
    std::uint8_t answeredRight = 0;  // 1: answered right in the end, not revealed
    std::uint8_t reserved[3] = {};
};
static_assert(sizeof(ReviewRecord) == 32);

// Every judgement kept in the history file `historyFile`, oldest first, or
// nothing when it cannot be read; `error` then says why. A file in the
// older format (no judgements kept) gives none.
std::vector<ReviewRecord> readReviewLog(const std::string& historyFile);
std::vector<ReviewRecord> readReviewLog(const std::string& historyFile, std::string& error);

}  // namespace questioneer
