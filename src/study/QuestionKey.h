#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "bank/QuestionFile.h"

namespace questioneer {

// What identifies a question in its bank's history: its type, text and
// answers (all five of a multiple-choice question) and the right answer.
// Where it stands in the bank does not count, so the history keeps its
// questions when others are added or removed.
std::uint64_t questionKey(const QuestionRecord& record);
// The same from the texts: the type, then the question, the answers of a
// multiple-choice question and the right answer, in that order.
std::uint64_t questionKey(std::string_view type, std::span<const std::string_view> fields);

}  // namespace questioneer
