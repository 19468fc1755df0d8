#include "study/QuestionKey.h"

#include <array>

namespace questioneer {

namespace {

constexpr std::uint64_t kPrime = 0x100000001b3ULL;

// kPrime to the powers 0 to 8.
constexpr std::array<std::uint64_t, 9> kPrimePowers = [] {
    std::array<std::uint64_t, 9> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * kPrime;
    return powers;
}();

// FNV-1a over each text and its length (eight bytes, lowest first), so that
// no two different lists of texts run together into the same bytes.
struct KeyHash {
    std::uint64_t value = 0xcbf29ce484222325ULL;
    void add(std::string_view text) {
        addLength(text.size());
        for (unsigned char c : text) mix(c);
    }
    // A zero byte only multiplies by the prime: the high zero bytes of a
    // length are one multiplication by a power of it.
    void addLength(std::size_t length) {
        std::size_t i = 0;
        for (; i < 8 && (length >> (8 * i)) != 0; ++i) {
            mix(static_cast<unsigned char>(length >> (8 * i)));
        }
        value *= kPrimePowers[8 - i];
    }
    void mix(unsigned char c) {
        value ^= c;
        value *= kPrime;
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
