/*
 * Checks the code point terminalGlyph gives for a byte, first against chosen pairs, then over all
 * 256 bytes for two rules: no control characters, and one column per glyph.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>

#include "platform/GlyphMap.h"

namespace questioneer {
namespace {

TEST(GlyphMapTest, ShowsTheCodePage437Glyphs) {
    struct Case {
        int byte;
        char32_t glyph;
    };
    const Case cases[] = {
        {0, U' '},        {1, U'\u263A'},   {3, U'\u2665'},   {7, U'\u2022'},   {10, U'\u25D9'},
        {13, U'\u266A'},  {27, U'\u2190'},  {32, U' '},       {65, U'A'},       {126, U'~'},
        {127, U'\u2302'}, {130, U'\u00E9'}, {176, U'\u2591'}, {186, U'\u2551'}, {187, U'\u2557'},
        {188, U'\u255D'}, {200, U'\u255A'}, {201, U'\u2554'}, {205, U'\u2550'}, {219, U'\u2588'},
        {224, U'\u03B1'}, {255, U'\u00A0'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalGlyph(static_cast<std::uint8_t>(c.byte)), c.glyph) << c.byte;
    }
}

TEST(GlyphMapTest, NoByteReachesTheTerminalAsAControlCharacter) {
    // An int, since a std::uint8_t would wrap from 255 to 0 and never end the loop.
    for (int byte = 0; byte < 256; ++byte) {
        char32_t glyph = terminalGlyph(static_cast<std::uint8_t>(byte));
        EXPECT_GE(glyph, U' ') << byte;
        // DEL and the C1 controls; byte 255 gives 0xA0, just past them, and passes.
        EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << byte;
    }
}

TEST(GlyphMapTest, EveryGlyphTakesOneTerminalColumn) {
    // wcwidth depends on LC_CTYPE: in the startup "C" locale it can return -1 for glyphs beyond
    // ASCII.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (int byte = 0; byte < 256; ++byte) {
        wchar_t glyph = static_cast<wchar_t>(terminalGlyph(static_cast<std::uint8_t>(byte)));
        EXPECT_EQ(wcwidth(glyph), 1) << byte;
    }
}

}  // namespace
}  // namespace questioneer
