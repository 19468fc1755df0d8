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
        if (count == wanted) return std::nullopt;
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

}  // namespace questioneer
