#pragma once

// The scan behind findPlainRecords, one copy for each instruction set it is
// built for (each file that includes this builds its own: everything here
// has internal linkage), given the classification of 64 bytes it is to use.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "study/PlainRecords.h"

namespace questioneer {

// NOLINTNEXTLINE(google-build-namespaces,cert-dcl59-cpp): one copy for each instruction set
namespace {

constexpr std::size_t kBlock = 64;

// The bit masks of one block of 64 bytes (bit i: byte i).
struct BlockMasks {
    std::uint64_t quote = 0;
    std::uint64_t comma = 0;
    std::uint64_t lineFeed = 0;
    std::uint64_t ctrlZ = 0;
};

[[gnu::always_inline]] inline BlockMasks classifyPortable(const char* block) {
    BlockMasks m;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        switch (block[i]) {
            case '"':
                m.quote |= bit;
                break;
            case ',':
                m.comma |= bit;
                break;
            case '\n':
                m.lineFeed |= bit;
                break;
            case 26:
                m.ctrlZ |= bit;
                break;
            default:
                break;
        }
    }
    return m;
}

// The masks of the bytes scanned, and what a line is checked on:
//   pattern: a comma with a double quote on either side (","), the
//            separator of two fields;
//   odd:     the double quotes next to no separator, or next to two (a
//            quote both closing a field and opening the next). In a field
//            line of the program's layout these are its first and last byte.
// A line is checked by counting these bits up to its ends, without a
// branch: the counts up to each word are kept beside the words.
using Window = PlainWindow;

[[gnu::always_inline]] inline std::uint64_t lowBits(std::uint64_t n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}
[[gnu::always_inline]] inline std::size_t wordOf(std::uint64_t at) {
    return static_cast<std::size_t>(at / kBlock) + 1;
}

// The odd quotes before `at`, and the patterns above bit 32.
[[gnu::always_inline]] inline std::uint64_t upTo(const Window& win, std::uint64_t at) {
    const std::size_t w = wordOf(at);
    const std::uint64_t below = (std::uint64_t{1} << (at % kBlock)) - 1;
    return win.before[w] + static_cast<std::uint64_t>(std::popcount(win.odd[w] & below)) +
           (static_cast<std::uint64_t>(std::popcount(win.pattern[w] & below)) << 32);
}

// The checks below are worked out on integers of 0 or 1 and joined with &,
// so that a line is checked without a branch.
[[gnu::always_inline]] inline std::uint64_t oddAt(const Window& win, std::uint64_t at) {
    return win.odd[wordOf(at)] >> (at % kBlock) & 1;
}

// 1 when the fields [start, end) (up to the carriage return) hold exactly
// `separators` separators and their only odd quotes are the first and the
// last byte, else 0.
[[gnu::always_inline]] inline std::uint64_t plainFields(const Window& win, std::uint64_t start,
                                                        std::uint64_t end,
                                                        std::uint32_t separators) {
    const std::uint64_t counts = upTo(win, end) - upTo(win, start);
    return oddAt(win, start) & oddAt(win, end - 1) &
           static_cast<std::uint64_t>(counts == (2 | std::uint64_t{separators} << 32));
}

// The line feeds of the window one after the other.
struct LineFeeds {
    const std::uint64_t* words;
    std::size_t word = 1;
    std::uint64_t bits;
    std::size_t lastWord;

    LineFeeds(const std::uint64_t* lineFeed, std::size_t words)
        : words(lineFeed), bits(lineFeed[1]), lastWord(words) {}
    // The next one, or nothing when there is none before `end`.
    [[gnu::always_inline]] std::optional<std::uint64_t> next() {
        while (bits == 0) {
            if (word >= lastWord) return std::nullopt;
            bits = words[++word];
        }
        const auto at = static_cast<std::uint64_t>(word - 1) * kBlock +
                        static_cast<std::uint64_t>(std::countr_zero(bits));
        bits &= bits - 1;
        return at;
    }
};

// The masks of block b of [0, size); bytes from `stop` on count as none.
template <BlockMasks (*classify)(const char*)>
[[gnu::always_inline]] inline BlockMasks blockMasks(const char* data, std::size_t size,
                                                    std::size_t b) {
    const std::uint64_t at = b * kBlock;
    if (at >= size) return {};
    if (at + kBlock <= size) return classify(data + at);
    char tail[kBlock] = {};
    std::memcpy(tail, data + at, size - at);
    BlockMasks m = classifyPortable(tail);
    const std::uint64_t keep = lowBits(size - at);
    return {m.quote & keep, m.comma & keep, m.lineFeed & keep, m.ctrlZ & keep};
}

// The bytes [0, size) into the window, in one pass: a block's separators
// need the quotes of the block after it, its odd quotes the separators of
// the block after it. Returns the end of the data: a Ctrl+Z ends it.
template <BlockMasks (*classify)(const char*)>
[[gnu::always_inline]] inline std::uint64_t fillWindow(Window& win, const char* data,
                                                       std::size_t size) {
    std::size_t count = (size + kBlock - 1) / kBlock;
    std::uint64_t stop = size;
    // Block b - 1 is `previous`, b is `current`, b + 1 is `next`.
    std::uint64_t quoteBefore = 0;
    std::uint64_t patternBefore = 0;
    std::uint64_t patternPrevious = 0;
    std::uint64_t quotePrevious = 0;
    BlockMasks current = blockMasks<classify>(data, size, 0);
    std::uint64_t total = 0;
    win.lineFeed[0] = win.pattern[0] = win.odd[0] = win.before[0] = 0;
    for (std::size_t b = 0; b <= count; ++b) {
        BlockMasks next = b + 1 < count ? blockMasks<classify>(data, size, b + 1) : BlockMasks{};
        if (current.ctrlZ != 0) {
            const auto z = static_cast<unsigned>(std::countr_zero(current.ctrlZ));
            const std::uint64_t keep = lowBits(z);
            stop = b * kBlock + z;
            current = {current.quote & keep, current.comma & keep, current.lineFeed & keep, 0};
            next = {};
            count = b + 1;
        }
        const std::uint64_t pattern = current.comma & (current.quote << 1 | quoteBefore >> 63) &
                                      (current.quote >> 1 | next.quote << 63);
        win.lineFeed[b + 1] = current.lineFeed;
        win.pattern[b + 1] = pattern;
        if (b > 0) {
            // The previous block's odd quotes, now that its neighbours are known.
            const std::uint64_t odd = quotePrevious ^ (patternPrevious << 1 | patternBefore >> 63) ^
                                      (patternPrevious >> 1 | pattern << 63);
            win.odd[b] = odd;
            win.before[b] = total;
            total += static_cast<std::uint64_t>(std::popcount(odd)) +
                     (static_cast<std::uint64_t>(std::popcount(patternPrevious)) << 32);
        }
        patternBefore = patternPrevious;
        patternPrevious = pattern;
        quoteBefore = current.quote;
        quotePrevious = current.quote;
        current = next;
    }
    for (std::size_t w = count + 1; w < count + 3; ++w) {
        win.lineFeed[w] = win.pattern[w] = win.odd[w] = 0;
        win.before[w] = total;
    }
    return stop;
}

// The type line at p (5 bytes there): the separators of its field line
// (6 or 1), or 0 when the bytes are not a type line. Its first four bytes
// are read as one word, and compared with words made the same way: five
// bytes copied into a word on the stack would be written in two stores
// and read back in one, which the processor cannot forward.
[[gnu::always_inline]] inline std::uint32_t plainTypeLine(const char* p) {
    constexpr auto kMultipleChoice = std::bit_cast<std::uint32_t>(std::array{'"', 'Y', '"', '\r'});
    constexpr auto kOpen = std::bit_cast<std::uint32_t>(std::array{'"', 'N', '"', '\r'});
    std::uint32_t head = 0;
    std::memcpy(&head, p, 4);
    if (p[4] != '\n') return 0;
    return head == kMultipleChoice ? 6 : head == kOpen ? 1 : 0;
}

// A record found, put where the scan puts them: its offset alone, or with
// where its texts lie (the commas of its separators, the patterns from
// `fields` on: exactly `separators` of them lie before `fieldsEnd`).
[[gnu::always_inline]] inline void emit(RecordOffsets& offsets, const Window& /*win*/,
                                        const char* /*data*/, std::uint64_t base, std::uint64_t pos,
                                        std::uint64_t /*fields*/, std::uint64_t /*fieldsEnd*/,
                                        std::uint32_t /*separators*/) {
    offsets.push(base + pos);
}
[[gnu::always_inline]] inline void emit(std::vector<PlainFound>& found, const Window& win,
                                        const char* data, std::uint64_t base, std::uint64_t pos,
                                        std::uint64_t fields, std::uint64_t fieldsEnd,
                                        std::uint32_t separators) {
    PlainFound& f = found.emplace_back();
    f.offset = base + pos;
    f.fields = data + fields;
    f.end = static_cast<std::uint32_t>(fieldsEnd - 1 - fields);
    f.separators = separators;
    std::size_t w = wordOf(fields);
    std::uint64_t bits = win.pattern[w] & ~lowBits(fields % kBlock);
    for (std::uint32_t k = 0; k < separators; ++k) {
        while (bits == 0) bits = win.pattern[++w];
        const auto at = static_cast<std::uint64_t>(w - 1) * kBlock +
                        static_cast<std::uint64_t>(std::countr_zero(bits));
        f.commas[k] = static_cast<std::uint32_t>(at - fields);
        bits &= bits - 1;
    }
}

template <BlockMasks (*classify)(const char*), class Out>
[[gnu::always_inline]] inline PlainScan scanPlain(Window& window, const char* data,
                                                  std::size_t size, bool last, std::uint64_t base,
                                                  Out& out) {
    const std::uint64_t dataEnd = fillWindow<classify>(window, data, size);
    const bool ended = last || dataEnd < size;
    // The last whole block is looked at only for the lines before it: a
    // separator's quotes, and the quotes next to one, may lie across a
    // block edge.
    const std::uint64_t lookEnd =
        ended ? dataEnd : (size / kBlock == 0 ? 0 : (size / kBlock - 1) * kBlock);
    LineFeeds lineFeeds(window.lineFeed, (lookEnd + kBlock - 1) / kBlock);
    std::uint64_t pos = 0;
    for (;;) {
        if (pos == dataEnd && ended) return {pos, false, true};
        if (pos + 5 > lookEnd) return {pos, ended, false};
        const std::uint32_t separators = plainTypeLine(data + pos);
        const std::optional<std::uint64_t> typeEnd = lineFeeds.next();
        if (separators == 0 || typeEnd != pos + 4) return {pos, true, false};
        const std::optional<std::uint64_t> lineFeed = lineFeeds.next();
        if (!lineFeed || *lineFeed >= lookEnd) return {pos, ended, false};
        const std::uint64_t fields = pos + 5;
        // The fields end before the carriage return.
        const std::uint64_t fieldsEnd = *lineFeed - 1;
        const std::uint64_t plain = static_cast<std::uint64_t>(*lineFeed > fields) &
                                    static_cast<std::uint64_t>(data[fieldsEnd] == '\r') &
                                    plainFields(window, fields, fieldsEnd, separators);
        if (plain == 0) return {pos, true, false};
        emit(out, window, data, base, pos, fields, fieldsEnd, separators);
        pos = *lineFeed + 1;
    }
}

}  // namespace

}  // namespace questioneer
