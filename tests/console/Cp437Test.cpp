/*
 * Checks the mapping from code page bytes to Unicode glyphs and back, first for single characters
 * and then for UTF-8 strings. Bytes 0 to 31, 127 and a selection of others are compared with
 * literal glyphs, and the round trip then ties the reverse mapping to the forward one for the
 * remaining bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Cp437.h"

namespace questioneer {
namespace {

TEST(Cp437, GlyphsOfControlBytes) {
    const std::u32string expected = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
    ASSERT_EQ(expected.size(), 32u);
    for (int b = 0; b < 32; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(b)),
                  expected[static_cast<std::size_t>(b)]);
    }
    EXPECT_EQ(cp437ToUnicode(127), U'⌂');
}

TEST(Cp437, SelectedBytes) {
    struct Case {
        int byte;
        char32_t cp;
    };
    const std::vector<Case> cases = {
        {32, U' '},  {65, U'A'},  {126, U'~'}, {128, U'Ç'},      {154, U'Ü'}, {158, U'₧'},
        {176, U'░'}, {179, U'│'}, {186, U'║'}, {187, U'╗'},      {200, U'╚'}, {201, U'╔'},
        {205, U'═'}, {219, U'█'}, {224, U'α'}, {225, U'ß'},      {227, U'π'}, {236, U'∞'},
        {248, U'°'}, {253, U'²'}, {254, U'■'}, {255, U'\u00A0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(cp437ToUnicode(static_cast<std::uint8_t>(c.byte)), c.cp);
        EXPECT_EQ(unicodeToCp437(c.cp), c.byte);
    }
}

TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
    // Byte 0 is left out because it shows as the same blank as byte 32, and a blank converts back
    // to 32.
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(b))), b);
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(utf8ToCp437(cp437ToUtf8(byte)), byte);
    }
}

TEST(Cp437, CodePointsWithoutAByte) {
    for (char32_t cp : {U'€', U'中', U'\U0001F600', U'ā'}) {
        SCOPED_TRACE(static_cast<int>(cp));
        EXPECT_EQ(unicodeToCp437(cp), -1);
    }
}

TEST(Cp437, Utf8Conversion) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string bytes;
    };
    // Controls pass through as themselves although their bytes also have glyphs, so a carriage
    // return and ♪ both give byte 13. The literal with \xFF is split because a following B would
    // be read as another hex digit.
    const std::vector<Case> cases = {
        {"ascii", "HELLO", "HELLO"},
        {"box", "╔═╗", "\xC9\xCD\xBB"},
        {"accents", "Çü", "\x80\x81"},
        {"unmapped dropped", "A€B中C😀D", "ABCD"},
        {"controls stay", "\r\t\x1b", "\r\t\x1b"},
        {"invalid bytes dropped",
         "A\xFF"
         "B\x80"
         "C",
         "ABC"},
        {"truncated sequence dropped", "AB\xE2\x95", "AB"},
        {"greek beta alias", "β", "\xE1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToCp437(c.utf8), c.bytes);
    }
    // The explicit length 2 keeps the leading zero byte, which would otherwise end the string.
    EXPECT_EQ(cp437ToUtf8(std::string("\0\x01", 2)), " ☺");
}

}  // namespace
}  // namespace questioneer
