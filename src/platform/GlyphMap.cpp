/*
 * Looks the byte up as code page 437, then blanks a result in the C0, DEL or C1 range.
 */
#include "platform/GlyphMap.h"

#include "console/Cp437.h"

namespace questioneer {

namespace {

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

}  // namespace

char32_t terminalGlyph(std::uint8_t byte) {
    if (byte == 0) return U' ';
    char32_t glyph = cp437ToUnicode(byte);
    return isControl(glyph) ? U' ' : glyph;
}

}  // namespace questioneer
