#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "study/RecordOffsets.h"

namespace questioneer {

// Finds the records of a bank that are in the very layout the program
// writes:
//
//   "Y" CR LF "question","a","b","c","d","e","letter" CR LF
//   "N" CR LF "question","answer" CR LF
//
// where a field holds no double quote. Such records read exactly as their
// bytes say, so their offsets are found without reading their items: the
// bytes are classified 64 at a time (double quotes, commas, line feeds,
// Ctrl+Z) into bit masks, and each line is checked on its masks alone.

// The bytes scanned at a time (at most).
inline constexpr std::size_t kPlainScanBuffer = std::size_t{256} * 1024;

struct PlainScan {
    std::uint64_t done;  // the bytes taken: whole records
    bool other;          // bytes in another layout begin at `done`
    bool ended;          // the data ended at `done` (the end of the file, or a Ctrl+Z)
};

// The masks of the bytes scanned, and what a line is checked on:
//   pattern: a comma with a double quote on either side (","), the
//            separator of two fields;
//   odd:     the double quotes next to no separator, or next to two (a
//            quote both closing a field and opening the next). In a field
//            line of the program's layout these are its first and last byte.
// A line is checked by counting these bits up to its ends, without a
// branch: the counts up to each word are kept beside the words. Word w
// holds bytes 64 (w - 1) to 64 w - 1; word 0 and those after the last are
// zeros. Large: made once for a whole bank.
struct PlainWindow {
    static constexpr std::size_t kWords = kPlainScanBuffer / 64 + 4;
    std::uint64_t lineFeed[kWords];
    std::uint64_t pattern[kWords];
    std::uint64_t odd[kWords];
    // The odd quotes in the words before, and the patterns above bit 32.
    std::uint64_t before[kWords];
};

// The records of `data` (at most kPlainScanBuffer bytes, which begin with
// a record, at file offset `base`) from the start on; `last`: the file ends
// with them. A record cut by the end of the buffer is left for the next.
PlainScan findPlainRecords(PlainWindow& window, const char* data, std::size_t size, bool last,
                           std::uint64_t base, RecordOffsets& offsets);

// A record found with where its texts lie, for those who read them: the
// field line holds `separators` + 1 texts, each between double quotes; the
// first opens at `fields`, each other after the comma of a separator
// (`commas`, counted from `fields`: the texts are parted by "," there),
// and the last closes at `fields` + `end`.
struct PlainFound {
    std::uint64_t offset;  // in the file
    const char* fields;
    std::uint32_t end;
    std::uint32_t separators;  // 6 ("Y") or 1 ("N")
    std::uint32_t commas[6];
};

// The same, each record found appended to `found` with its texts.
PlainScan findPlainRecords(PlainWindow& window, const char* data, std::size_t size, bool last,
                           std::uint64_t base, std::vector<PlainFound>& found);

}  // namespace questioneer
