#include "study/QuestionKey.h"

#include <string_view>

namespace questioneer {

namespace {

// FNV-1a over each text and its length, so that no two different lists of
// texts run together into the same bytes.
struct KeyHash {
    std::uint64_t value = 0xcbf29ce484222325ULL;
    void add(std::string_view text) {
        addLength(text.size());
        for (unsigned char c : text) mix(c);
    }
    void addLength(std::size_t length) {
        for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(length >> (8 * i)));
    }
    void mix(unsigned char c) {
        value ^= c;
        value *= 0x100000001b3ULL;
    }
};

}  // namespace

std::uint64_t questionKey(const QuestionRecord& record) {
    KeyHash hash;
    hash.add(record.type);
    hash.add(record.question);
    if (record.type == "Y") {
        for (const auto& answer : record.answers) hash.add(answer);
    }
    hash.add(record.correct);
    return hash.value;
}

}  // namespace questioneer
