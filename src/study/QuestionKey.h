#pragma once

#include <cstddef>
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

// Questions of one type side by side, for their keys to be worked out at
// once: question q's texts (the question, the answers of a multiple-choice
// question, the right answer) are text[f][q], length[f][q]. Each text must
// have 7 more bytes that may be read after its end.
struct QuestionLanes {
    static constexpr std::size_t kWidth = 16;
    static constexpr std::size_t kTexts = 7;
    std::size_t count = 0;  // the questions held, at most kWidth
    const char* text[kTexts][kWidth];
    std::uint64_t length[kTexts][kWidth];
};
// The key of each question held (the same as questionKey of it) into
// keys[q]; each has `texts` texts. Side by side in the vector unit where
// the processor has one fit for it, else one after the other.
void questionKeys(std::string_view type, std::size_t texts, const QuestionLanes& lanes,
                  std::uint64_t* keys);

}  // namespace questioneer
