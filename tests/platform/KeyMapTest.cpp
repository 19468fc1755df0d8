#include <gtest/gtest.h>

#include "KeyPrint.h"
#include "platform/Curses.h"
#include "platform/KeyMap.h"

namespace questioneer {
namespace {

KeyPress ext(int scan) {
    return KeyPress::extended(static_cast<std::uint8_t>(scan));
}
KeyPress chr(int c) {
    return KeyPress::character(static_cast<std::uint8_t>(c));
}

TEST(KeyMapTest, CharactersArriveAsTheirCodePage437Byte) {
    struct Case {
        char32_t typed;
        KeyPress key;
    };
    const Case cases[] = {
        {U'a', chr('a')},        {U'Z', chr('Z')},      {U' ', chr(' ')},
        {U'\r', chr(13)},        {U'\t', chr(9)},       {U'\x08', chr(8)},
        {U'\x7f', chr(8)},       {U'\x1b', chr(27)},    {U'\x01', chr(1)},
        {U'\x03', chr(3)},       {U'\x1a', chr(26)},    {U'\u00e9', chr(130)},
        {U'\u00a3', chr(156)},   {U'\u00fc', chr(129)}, {U'\u00bd', chr(171)},
        {U'\u2592', chr(177)},   {U'\0', ext(3)},       {U'\u20ac', KeyPress{}},
        {U'\u4e2d', KeyPress{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyForCharacter(c.typed), c.key) << static_cast<unsigned>(c.typed);
    }
}

TEST(KeyMapTest, CursesKeyCodesArriveAsPcScanCodes) {
    struct Case {
        int code;
        KeyPress key;
    };
    const Case cases[] = {
        {KEY_F(1), ext(59)},      {KEY_F(10), ext(68)},    {KEY_F(11), ext(133)},
        {KEY_F(12), ext(134)},    {KEY_F(13), ext(84)},    {KEY_F(22), ext(93)},
        {KEY_F(25), ext(94)},     {KEY_F(28), ext(97)},    {KEY_F(34), ext(103)},
        {KEY_F(49), ext(104)},    {KEY_F(58), ext(113)},   {KEY_F(40), KeyPress{}},
        {KEY_UP, ext(72)},        {KEY_DOWN, ext(80)},     {KEY_LEFT, ext(75)},
        {KEY_RIGHT, ext(77)},     {KEY_HOME, ext(71)},     {KEY_END, ext(79)},
        {KEY_PPAGE, ext(73)},     {KEY_NPAGE, ext(81)},    {KEY_IC, ext(82)},
        {KEY_DC, ext(83)},        {KEY_BTAB, ext(15)},     {KEY_BACKSPACE, chr(8)},
        {KEY_ENTER, chr(13)},     {KEY_A1, ext(71)},       {KEY_C3, ext(81)},
        {KEY_RESIZE, KeyPress{}}, {KEY_MOUSE, KeyPress{}},
    };
    for (const Case& c : cases) EXPECT_EQ(keyForCursesCode(c.code), c.key) << c.code;
}

TEST(KeyMapTest, AltGivesThePcScanCodes) {
    struct Case {
        KeyPress key;
        KeyPress withAlt;
    };
    const Case cases[] = {
        {chr('q'), ext(16)},  {chr('Q'), ext(16)},  {chr('p'), ext(25)},  {chr('a'), ext(30)},
        {chr('l'), ext(38)},  {chr('z'), ext(44)},  {chr('m'), ext(50)},  {chr('1'), ext(120)},
        {chr('9'), ext(128)}, {chr('0'), ext(129)}, {chr('-'), ext(130)}, {chr('='), ext(131)},
        {chr(8), ext(14)},    {chr(13), ext(28)},   {ext(59), ext(104)},  {ext(68), ext(113)},
        {ext(133), ext(139)}, {ext(134), ext(140)}, {ext(72), ext(152)},  {ext(75), ext(155)},
        {chr('!'), chr('!')}, {chr(130), chr(130)},
    };
    for (const Case& c : cases) EXPECT_EQ(altKey(c.key), c.withAlt) << c.key.text();
}

TEST(KeyMapTest, EverySequenceIsAnEscapeSequenceWithAKey) {
    for (const SequenceKey& entry : xtermKeySequences()) {
        ASSERT_GE(entry.sequence.size(), 3u);
        EXPECT_EQ(entry.sequence[0], '\x1b');
        EXPECT_FALSE(entry.key.none()) << entry.sequence.substr(1);
    }
}

}  // namespace
}  // namespace questioneer
