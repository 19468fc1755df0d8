#include "study/QuestionKey.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// GCC 12 takes the undefined vectors its own headers start some results
// from for uninitialized values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The keys of 16 questions at once, 8 in each of two vectors (so that the
// multiplications of one overlap those of the other): every text's bytes
// are taken 8 at a time from each question (a gather), then mixed one byte
// a step, each lane only while its text lasts. `start` is the hash of the
// type.
__attribute__((target("avx512f,avx512dq"))) void keysAvx512(std::uint64_t start, std::size_t texts,
                                                            const QuestionLanes& lanes,
                                                            std::uint64_t* keys) {
    constexpr std::size_t kVectors = QuestionLanes::kWidth / 8;
    static_assert(kVectors * 8 == QuestionLanes::kWidth);
    const __m512i prime = _mm512_set1_epi64(static_cast<long long>(kPrime));
    const __m512i prime8 = _mm512_set1_epi64(static_cast<long long>(kPrimePowers[8]));
    const __m512i lowByte = _mm512_set1_epi64(0xff);
    const __m512i eight = _mm512_set1_epi64(8);
    // The lanes beyond the questions held: texts of no bytes, never read.
    __mmask8 held[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) {
        const std::size_t in = std::clamp<std::size_t>(lanes.count, 8 * v, 8 * v + 8) - 8 * v;
        held[v] = static_cast<__mmask8>((1U << in) - 1);
    }
    __m512i hash[kVectors];
    for (__m512i& h : hash) h = _mm512_set1_epi64(static_cast<long long>(start));
    for (std::size_t f = 0; f < texts; ++f) {
        __m512i length[kVectors];
        __m512i at[kVectors];
        __m512i longest = _mm512_setzero_si512();
        for (std::size_t v = 0; v < kVectors; ++v) {
            length[v] = _mm512_maskz_loadu_epi64(held[v], &lanes.length[f][8 * v]);
            at[v] = _mm512_maskz_loadu_epi64(held[v], &lanes.text[f][8 * v]);
            longest = _mm512_max_epu64(longest, length[v]);
        }
        const auto most = static_cast<std::uint64_t>(_mm512_reduce_max_epu64(longest));
        if (most < 256) {
            // A length of one byte: mixed, then seven zero bytes.
            for (std::size_t v = 0; v < kVectors; ++v) {
                hash[v] = _mm512_mullo_epi64(_mm512_xor_si512(hash[v], length[v]), prime8);
            }
        } else {
            alignas(64) std::uint64_t each[QuestionLanes::kWidth];
            for (std::size_t v = 0; v < kVectors; ++v) _mm512_store_si512(&each[8 * v], hash[v]);
            for (std::size_t q = 0; q < QuestionLanes::kWidth; ++q) {
                KeyHash h{each[q]};
                h.addLength(q < lanes.count ? lanes.length[f][q] : 0);
                each[q] = h.value;
            }
            for (std::size_t v = 0; v < kVectors; ++v) hash[v] = _mm512_load_si512(&each[8 * v]);
        }
        for (std::uint64_t i = 0; i < most; i += 8) {
            const __m512i from = _mm512_set1_epi64(static_cast<long long>(i));
            __m512i word[kVectors];
            for (std::size_t v = 0; v < kVectors; ++v) {
                const __mmask8 left = _mm512_cmpgt_epu64_mask(length[v], from);
                word[v] =
                    _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), left, at[v], nullptr, 1);
                at[v] = _mm512_add_epi64(at[v], eight);
            }
            const std::uint64_t steps = std::min<std::uint64_t>(8, most - i);
            for (std::uint64_t b = 0; b < steps; ++b) {
                const __m512i step =
                    _mm512_set1_epi64(static_cast<long long>(i) + static_cast<long long>(b));
                for (std::size_t v = 0; v < kVectors; ++v) {
                    const __mmask8 on = _mm512_cmpgt_epu64_mask(length[v], step);
                    const __m512i mixed =
                        _mm512_xor_si512(hash[v], _mm512_and_si512(word[v], lowByte));
                    hash[v] = _mm512_mask_mullo_epi64(hash[v], on, mixed, prime);
                    word[v] = _mm512_srli_epi64(word[v], 8);
                }
            }
        }
    }
    alignas(64) std::uint64_t out[QuestionLanes::kWidth];
    for (std::size_t v = 0; v < kVectors; ++v) _mm512_store_si512(&out[8 * v], hash[v]);
    std::copy(out, out + lanes.count, keys);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool haveAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
#endif

}  // namespace

void questionKeys(std::string_view type, std::size_t texts, const QuestionLanes& lanes,
                  std::uint64_t* keys) {
#if defined(__x86_64__)
    static const bool avx512 = haveAvx512();
    if (avx512) {
        KeyHash start;
        start.add(type);
        keysAvx512(start.value, texts, lanes, keys);
        return;
    }
#endif
    for (std::size_t q = 0; q < lanes.count; ++q) {
        std::array<std::string_view, QuestionLanes::kTexts> each;
        for (std::size_t f = 0; f < texts; ++f) each[f] = {lanes.text[f][q], lanes.length[f][q]};
        keys[q] = questionKey(type, std::span(each.data(), texts));
    }
}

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
