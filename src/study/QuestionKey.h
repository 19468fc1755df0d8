#pragma once

#include <cstdint>

#include "bank/QuestionFile.h"

namespace questioneer {

// What identifies a question in its bank's history: its type, text and
// answers (all five of a multiple-choice question) and the right answer.
// Where it stands in the bank does not count, so the history keeps its
// questions when others are added or removed.
std::uint64_t questionKey(const QuestionRecord& record);

}  // namespace questioneer
