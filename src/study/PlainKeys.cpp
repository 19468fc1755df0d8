/*
 * Turns plain records into question keys, one at a time or in batches. readPlainRecord checks a
 * record's layout itself and hashes its fields with questionKey; keyPlainRecords relies on the
 * positions a scan has already found and only gathers the texts into lanes for questionKeys. Both
 * hash the same type and texts in the same order.
 */
#include "study/PlainKeys.h"

#include <array>

#include "study/QuestionKey.h"

namespace questioneer {

std::optional<PlainRecord> readPlainRecord(std::string_view bytes, bool keyed) {
    constexpr std::size_t kTypeLine = 5;  // "Y" CR LF
    if (bytes.size() < kTypeLine + 4 || bytes[0] != '"' || bytes[2] != '"' || bytes[3] != '\r' ||
        bytes[4] != '\n' || (bytes[1] != 'Y' && bytes[1] != 'N') || bytes[kTypeLine] != '"') {
        return std::nullopt;
    }
    const std::size_t lineEnd = bytes.find('\n', kTypeLine);
    // The shortest field line, two quotes with CR and LF, has its line feed at 8; this bound also
    // keeps the length of `content` from wrapping below zero.
    if (lineEnd == std::string_view::npos || lineEnd < kTypeLine + 3 ||
        bytes[lineEnd - 1] != '\r' || bytes[lineEnd - 2] != '"') {
        return std::nullopt;
    }
    // Between the first and the last double quote: fields parted by ",".
    const std::string_view content = bytes.substr(kTypeLine + 1, lineEnd - kTypeLine - 3);
    // A Ctrl+Z ends the data where the item reader meets it.
    if (content.find('\x1a') != std::string_view::npos) return std::nullopt;
    const std::size_t wanted = bytes[1] == 'Y' ? 7 : 2;
    std::array<std::string_view, 7> fields;
    std::size_t count = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t quote = content.find('"', at);
        // Tested before the store, so that an eighth text is never written past the end of
        // `fields`.
        if (count == wanted) return std::nullopt;
        // When no quote is left, `quote - at` is huge and substr cuts it to the end of the
        // content.
        fields[count++] = content.substr(at, quote - at);
        if (quote == std::string_view::npos) break;
        if (content.compare(quote, 3, "\",\"") != 0) return std::nullopt;
        at = quote + 3;
    }
    if (count != wanted) return std::nullopt;
    const std::string_view type = bytes.substr(1, 1);
    const std::uint64_t key = keyed ? questionKey(type, std::span(fields.data(), count)) : 0;
    return PlainRecord{key, fields[0], lineEnd + 1};
}

void keyPlainRecords(std::span<const PlainFound> found, std::vector<KeyedOffset>& keyed) {
    keyed.resize(found.size());
    // The questions of each type side by side: "Y" then "N".
    constexpr std::string_view kTypes[] = {"Y", "N"};
    QuestionLanes lanes[2];
    std::size_t slot[2][QuestionLanes::kWidth] = {};
    std::uint64_t keys[QuestionLanes::kWidth];
    auto finish = [&](std::size_t t) {
        const std::size_t texts = t == 0 ? 7 : 2;
        questionKeys(kTypes[t], texts, lanes[t], keys);
        // The two types fill their lanes at different times; `slot` leads each key back to its
        // record's place.
        for (std::size_t q = 0; q < lanes[t].count; ++q) keyed[slot[t][q]].key = keys[q];
        lanes[t].count = 0;
    };
    for (std::size_t i = 0; i < found.size(); ++i) {
        const PlainFound& f = found[i];
        keyed[i].offset = f.offset;
        const std::size_t t = f.separators == 6 ? 0 : 1;
        QuestionLanes& l = lanes[t];
        const std::size_t q = l.count;
        // Each text from after its opening quote to its closing one.
        std::uint32_t from = 1;
        for (std::uint32_t k = 0; k <= f.separators; ++k) {
            // For "ab","c" the comma is at 4 and `end` is 7: the texts are [1, 3) and [6, 7).
            const std::uint32_t to = k < f.separators ? f.commas[k] - 1 : f.end;
            l.text[k][q] = f.fields + from;
            l.length[k][q] = to - from;
            if (k < f.separators) from = f.commas[k] + 2;
        }
        slot[t][q] = i;
        if (++l.count == QuestionLanes::kWidth) finish(t);
    }
    for (std::size_t t = 0; t < 2; ++t) {
        if (lanes[t].count > 0) finish(t);
    }
}

}  // namespace questioneer
