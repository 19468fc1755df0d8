/*
 * Pins down how input from a terminal becomes the key a PC keyboard would report, through separate
 * lookups for typed characters, terminfo capability names, raw escape sequences and an entry's
 * name taken together with its bytes. A further lookup takes an already mapped key and gives what
 * it becomes with Alt held. Expected keys are either a character byte or an extended scan code,
 * and an empty KeyPress stands for input that makes no key. The lookups are called without any
 * setup, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "KeyPrint.h"
#include "platform/KeyMap.h"

namespace questioneer {
namespace {

KeyPress ext(int scan) {
    return KeyPress::extended(static_cast<std::uint8_t>(scan));
}
KeyPress chr(int c) {
    return KeyPress::character(static_cast<std::uint8_t>(c));
}

// Code page 437 has its own places for accented letters, so U+00E9 must arrive as byte 130 and not
// as its Latin-1 value 233. DEL and Ctrl+H both give 8, and NUL becomes an extended key instead of
// character 0.
TEST(KeyMapTest, CharactersArriveAsTheirCodePage437Byte) {
    struct Case {
        char32_t typed;
        KeyPress key;
    };
    // Code page 437 also draws glyphs for its control bytes: U+266A is the picture of byte 13 and
    // U+2190 that of byte 27. Mapped back like other glyphs, a pasted note would press Enter and
    // an arrow would press Esc.
    const Case cases[] = {
        {U'a', chr('a')},
        {U'Z', chr('Z')},
        {U' ', chr(' ')},
        {U'\r', chr(13)},
        {U'\t', chr(9)},
        {U'\x08', chr(8)},
        {U'\x7f', chr(8)},
        {U'\x1b', chr(27)},
        {U'\x01', chr(1)},
        {U'\x03', chr(3)},
        {U'\x1a', chr(26)},
        {U'\u00e9', chr(130)},
        {U'\u00a3', chr(156)},
        {U'\u00fc', chr(129)},
        {U'\u00bd', chr(171)},
        {U'\u2592', chr(177)},
        {U'\0', ext(3)},
        {U'\u20ac', KeyPress{}},
        {U'\u4e2d', KeyPress{}},
        // The glyphs of control bytes are no control keys.
        {U'\u266a', KeyPress{}},
        {U'\u2190', KeyPress{}},
        {U'\u2022', KeyPress{}},
        {U'\u263a', KeyPress{}},
        {U'\u2302', KeyPress{}},
        {U'\u25d9', KeyPress{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyForCharacter(c.typed), c.key) << static_cast<unsigned>(c.typed);
    }
}

// xterm numbers its function keys in blocks of twelve: plain from kf1, Shift from kf13, Ctrl from
// kf25, Ctrl+Shift from kf37, Alt from kf49. kf40 is thus the fourth key with Ctrl+Shift and gives
// 97, the same as kf28, the fourth with Ctrl. A missing number or trailing text makes no key.
TEST(KeyMapTest, TerminfoKeysArriveAsPcScanCodes) {
    struct Case {
        const char* name;
        KeyPress key;
    };
    const Case cases[] = {
        {"kf1", ext(59)},      {"kf10", ext(68)},  {"kf11", ext(133)},   {"kf12", ext(134)},
        {"kf13", ext(84)},     {"kf22", ext(93)},  {"kf25", ext(94)},    {"kf28", ext(97)},
        {"kf34", ext(103)},    {"kf49", ext(104)}, {"kf58", ext(113)},   {"kf40", ext(97)},
        {"kf61", KeyPress{}},  {"kf", KeyPress{}}, {"kf1x", KeyPress{}}, {"kcuu1", ext(72)},
        {"kcud1", ext(80)},    {"kcub1", ext(75)}, {"kcuf1", ext(77)},   {"khome", ext(71)},
        {"kend", ext(79)},     {"kpp", ext(73)},   {"knp", ext(81)},     {"kich1", ext(82)},
        {"kdch1", ext(83)},    {"kcbt", ext(15)},  {"kbs", chr(8)},      {"kent", chr(13)},
        {"ka1", ext(71)},      {"kc3", ext(81)},   {"kb2", ext(76)},     {"kspd", chr(26)},
        {"kmous", KeyPress{}},
    };
    for (const Case& c : cases) EXPECT_EQ(keyForCapability(c.name), c.key) << c.name;
}

// The key is read from the bytes, the modifier too: xterm's "; m", rxvt's
// final "^" (Ctrl), "$" (Shift), "@" (Ctrl+Shift); a PC reports Alt before
// Ctrl before Shift.
TEST(KeyMapTest, SequencesSayTheirKeyAndModifier) {
    struct Case {
        const char* name;
        const char* sequence;
        KeyPress key;
    };
    // xterm's parameter is one more than a sum of Shift 1, Alt 2 and Ctrl 4. So 6 is Ctrl+Shift,
    // which counts as Ctrl and makes F1 94, and 4 is Alt+Shift, which counts as Alt and makes F7
    // 104 + 6 = 110.
    const Case cases[] = {
        {"F1 (SS3)", "\x1bOP", ext(59)},
        {"F5", "\x1b[15~", ext(63)},
        {"F12", "\x1b[24~", ext(134)},
        {"F1 (Linux console)", "\x1b[[A", ext(59)},
        {"Shift+F1 (xterm)", "\x1b[1;2P", ext(84)},
        {"Ctrl+F5 (xterm)", "\x1b[15;5~", ext(98)},
        {"Ctrl+Shift+F1 (xterm)", "\x1b[1;6P", ext(94)},
        {"Alt+Shift+F7 (xterm)", "\x1b[18;4~", ext(110)},
        {"Ctrl+F6 (rxvt)", "\x1b[17^", ext(99)},
        {"Ctrl+F7 (rxvt)", "\x1b[18^", ext(100)},
        {"Ctrl+F12 (rxvt)", "\x1b[24^", ext(138)},
        {"Shift+F11 (rxvt)", "\x1b[23$", ext(135)},
        {"Shift+F3 (rxvt, vt220 F13)", "\x1b[25~", ext(86)},
        {"Shift+F10 (rxvt, vt220 F20)", "\x1b[34~", ext(93)},
        {"Ctrl+Shift+F3 (rxvt)", "\x1b[25^", ext(96)},
        {"Ctrl+Shift+F11 (rxvt)", "\x1b[23@", ext(137)},
        {"Ctrl+Home (rxvt)", "\x1b[7^", ext(119)},
        {"Shift+PgUp (rxvt)", "\x1b[5$", ext(73)},
        {"Ctrl+Up (rxvt)", "\x1bOa", ext(141)},
        {"Shift+Left (rxvt)", "\x1b[d", ext(75)},
        {"Ctrl+Left (xterm)", "\x1b[1;5D", ext(115)},
        {"Alt+Up (xterm)", "\x1b[1;3A", ext(152)},
        {"keypad 4", "\x1bOt", ext(75)},
        {"cons25 F13", "\x1b[Y", KeyPress{}},
        {"sun F1", "\x1b[224z", KeyPress{}},
        {"a number no key has", "\x1b[16~", KeyPress{}},
        {"a modifier no key has", "\x1b[15;9~", KeyPress{}},
        {"rxvt's modifier after a parameter", "\x1b[15;5^", KeyPress{}},
    };
    for (const Case& c : cases) EXPECT_EQ(keyForSequence(c.sequence), c.key) << c.name;
}

// An entry's function key is what its bytes say where they say it (rxvt's
// kf28 is Ctrl+F6, not xterm's Ctrl+F4), by its name where they do not.
TEST(KeyMapTest, EntryKeysAreReadFromTheirBytesFirst) {
    EXPECT_EQ(keyForEntryKey("kf28", "\x1b[17^"), ext(99));
    EXPECT_EQ(keyForEntryKey("kf13", "\x1b[25~"), ext(86));
    EXPECT_EQ(keyForEntryKey("kf13", "\x1b[1;2P"), ext(84));
    EXPECT_EQ(keyForEntryKey("kf13", "\x1b[Y"), ext(84));
    // By themselves these bytes are keypad 4, scan code 75. They name no function key, so the
    // entry's kf5 decides and the key is F5.
    EXPECT_EQ(keyForEntryKey("kf5", "\x1bOt"), ext(63));
    EXPECT_EQ(keyForEntryKey("kcuu1", "\x1b[A"), ext(72));
}

// Letters give the same scan code in either case. A key without an Alt code, such as '!' or byte
// 130, comes back unchanged instead of empty, so it still types its character.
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
        // Must come before the index and the substr below, and stops the test if it fails. Two
        // bytes would not do for a sequence, since ESC and one character is how Alt with that
        // character arrives.
        ASSERT_GE(entry.sequence.size(), 3u);
        EXPECT_EQ(entry.sequence[0], '\x1b');
        EXPECT_FALSE(entry.key.none()) << entry.sequence.substr(1);
    }
}

}  // namespace
}  // namespace questioneer
