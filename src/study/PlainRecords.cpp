/*
 * Picks the scan that suits the processor and runs it over a buffer in pieces. Both forms of
 * findPlainRecords go through findIn, which differs only in where the records are put. Each scan
 * refills the window from the start of its piece, so nothing in it carries over; what links the
 * pieces is `pos`, which moves on by whole records only, so a record cut by a piece's end is
 * scanned again from its start.
 */
#include "study/PlainRecords.h"

#include <algorithm>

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
PlainScan scanPlainAvx2(PlainWindow& window, const char* data, std::size_t size, bool last,
                        std::uint64_t base, std::vector<PlainFound>& found);
#endif

namespace {

template <class Out>
using Scan = PlainScan (*)(PlainWindow&, const char*, std::size_t, bool, std::uint64_t, Out&);

#if defined(__x86_64__)
[[gnu::always_inline]] inline BlockMasks classifySse2(const char* block) {
    BlockMasks m;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i ctrlZ = _mm_set1_epi8(26);
    for (std::size_t part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const std::size_t shift = 16 * part;
        auto mask = [&](__m128i of) {
            // Widened before the shift, which reaches 48: a quote at byte 37 is bit 5 of part 2,
            // shifted by 32 to bit 37.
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

template <class Out>
PlainScan scanSse2(PlainWindow& window, const char* data, std::size_t size, bool last,
                   std::uint64_t base, Out& out) {
    return scanPlain<classifySse2>(window, data, size, last, base, out);
}
#else
template <class Out>
PlainScan scanPortable(PlainWindow& window, const char* data, std::size_t size, bool last,
                       std::uint64_t base, Out& out) {
    return scanPlain<classifyPortable>(window, data, size, last, base, out);
}
#endif

template <class Out>
Scan<Out> bestScan() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
        __builtin_cpu_supports("bmi")) {
        // The return type selects the overload that takes this `Out`.
        return scanPlainAvx2;
    }
    return scanSse2<Out>;
#else
    return scanPortable<Out>;
#endif
}

template <class Out>
PlainScan findIn(PlainWindow& window, const char* data, std::size_t size, bool last,
                 std::uint64_t base, Out& out) {
    // Chosen on the first call for each kind of `Out`, then kept.
    static const Scan<Out> scan = bestScan<Out>();
    // A piece at a time, so that the lines are checked while their bytes
    // are still in the nearest cache; a line longer than a piece with all
    // the bytes there are.
    constexpr std::size_t kPiece = std::size_t{16} * 1024;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t piece = std::min(size - pos, kPiece);
        // The scan may report the end of the data only for the piece that reaches it; elsewhere a
        // cut record would be taken for one in another layout.
        const bool lastPiece = pos + piece == size;
        PlainScan found = scan(window, data + pos, piece, last && lastPiece, base + pos, out);
        // No whole record fitted, as with a field line of 20 KiB. Nothing was put in `out` either,
        // since `done` grows with each record found, so scanning again from the same place adds no
        // record twice.
        if (found.done == 0 && !found.other && !found.ended && !lastPiece) {
            found = scan(window, data + pos, size - pos, last, base + pos, out);
        }
        pos += found.done;
        // Still no progress after the longer scan means that the record is cut by the end of the
        // buffer: it is left to the caller, and the loop can't spin.
        if (found.other || found.ended || lastPiece || found.done == 0) {
            return {pos, found.other, found.ended};
        }
    }
}

}  // namespace

PlainScan findPlainRecords(PlainWindow& window, const char* data, std::size_t size, bool last,
                           std::uint64_t base, RecordOffsets& offsets) {
    return findIn(window, data, size, last, base, offsets);
}

PlainScan findPlainRecords(PlainWindow& window, const char* data, std::size_t size, bool last,
                           std::uint64_t base, std::vector<PlainFound>& found) {
    return findIn(window, data, size, last, base, found);
}

}  // namespace questioneer
