#include "study/QuestionKey.h"

#include <array>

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

std::uint64_t questionKey(std::string_view type, std::span<const std::string_view> fields) {
    KeyHash hash;
    hash.add(type);
    for (std::string_view field : fields) hash.add(field);
    return hash.value;
}

std::uint64_t questionKey(const QuestionRecord& record) {
    if (record.type != "Y") {
        const std::array<std::string_view, 2> fields{record.question, record.correct};
        return questionKey(record.type, fields);
    }
    const std::array<std::string_view, 7> fields{
        record.question,   record.answers[0], record.answers[1], record.answers[2],
        record.answers[3], record.answers[4], record.correct};
    return questionKey(record.type, fields);
}

}  // namespace questioneer
