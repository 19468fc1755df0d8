#include "study/PlainRecords.h"

#include "study/PlainScan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace questioneer {

#if defined(__x86_64__)
// Built for AVX2, POPCNT and BMI in a file of its own; called only where
// the processor has them.
PlainScan scanPlainAvx2(PlainWindow& window, const char* data, std::size_t size, bool last,
                        std::uint64_t base, RecordOffsets& offsets);
#endif

namespace {

using Scan = PlainScan (*)(PlainWindow&, const char*, std::size_t, bool, std::uint64_t,
                           RecordOffsets&);

#if defined(__x86_64__)
[[gnu::always_inline]] inline BlockMasks classifySse2(const char* block) {
    BlockMasks m;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i ctrlZ = _mm_set1_epi8(26);
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const int shift = 16 * part;
        auto mask = [&](__m128i of) {
            return std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, of))))
                   << shift;
        };
        m.quote |= mask(quote);
        m.comma |= mask(comma);
        m.lineFeed |= mask(lineFeed);
        m.ctrlZ |= mask(ctrlZ);
    }
    return m;
}

PlainScan scanSse2(PlainWindow& window, const char* data, std::size_t size, bool last,
                   std::uint64_t base, RecordOffsets& offsets) {
    return scanPlain<classifySse2>(window, data, size, last, base, offsets);
}
#else
PlainScan scanPortable(PlainWindow& window, const char* data, std::size_t size, bool last,
                       std::uint64_t base, RecordOffsets& offsets) {
    return scanPlain<classifyPortable>(window, data, size, last, base, offsets);
}
#endif

Scan bestScan() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
        __builtin_cpu_supports("bmi")) {
        return scanPlainAvx2;
    }
    return scanSse2;
#else
    return scanPortable;
#endif
}

}  // namespace

PlainScan findPlainRecords(PlainWindow& window, const char* data, std::size_t size, bool last,
                           std::uint64_t base, RecordOffsets& offsets) {
    static const Scan scan = bestScan();
    return scan(window, data, size, last, base, offsets);
}

}  // namespace questioneer
