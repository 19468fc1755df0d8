/*
 * Escapes a name byte by byte, so the result is printable ASCII whatever the input holds.
 */
#include "base/PrintableName.h"

namespace questioneer {

std::string printableName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte such as 0xE9 gives the table indexes 14 and 9 below, not a negative
    // one.
    for (unsigned char c : name) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace questioneer
