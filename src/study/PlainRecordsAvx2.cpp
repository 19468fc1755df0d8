// The scan of plain records for processors with AVX2, POPCNT and BMI: this
// file is built for them (and for nothing on other processors).
#include "study/PlainScan.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace questioneer {

namespace {

[[gnu::always_inline]] inline BlockMasks classifyAvx2(const char* block) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i comma = _mm256_set1_epi8(',');
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i ctrlZ = _mm256_set1_epi8(26);
    auto bits = [](__m256i lo, __m256i hi) {
        return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(lo))) |
               std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hi))) << 32;
    };
    BlockMasks m;
    m.quote = bits(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(high, quote));
    m.comma = bits(_mm256_cmpeq_epi8(low, comma), _mm256_cmpeq_epi8(high, comma));
    m.lineFeed = bits(_mm256_cmpeq_epi8(low, lineFeed), _mm256_cmpeq_epi8(high, lineFeed));
    // A Ctrl+Z is rare: its mask is made only when there is one.
    const __m256i z =
        _mm256_or_si256(_mm256_cmpeq_epi8(low, ctrlZ), _mm256_cmpeq_epi8(high, ctrlZ));
    if (!_mm256_testz_si256(z, z)) {
        m.ctrlZ = bits(_mm256_cmpeq_epi8(low, ctrlZ), _mm256_cmpeq_epi8(high, ctrlZ));
    }
    return m;
}

}  // namespace

PlainScan scanPlainAvx2(PlainWindow& window, const char* data, std::size_t size, bool last,
                        std::uint64_t base, RecordOffsets& offsets) {
    return scanPlain<classifyAvx2>(window, data, size, last, base, offsets);
}

PlainScan scanPlainAvx2(PlainWindow& window, const char* data, std::size_t size, bool last,
                        std::uint64_t base, std::vector<PlainFound>& found) {
    return scanPlain<classifyAvx2>(window, data, size, last, base, found);
}

}  // namespace questioneer
#endif
