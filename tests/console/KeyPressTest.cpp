/*
 * Checks how a key press is turned into its capital and how it is held as text: empty for no key,
 * one byte for a character, and a zero byte plus a scan code for an extended key. Capitalising
 * looks at the byte value alone, so it changes some scan codes as well as letters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/KeyPress.h"

namespace questioneer {
namespace {

TEST(UpperKey, LettersBecomeCapitalsWhereverTheyStand) {
    struct Case {
        const char* name;
        KeyPress key;
        KeyPress expected;
    };
    // The range 97 to 122 drops by 32 whether it is a letter or a scan code. Ctrl+F4 is scan 97
    // and becomes 65, which is F7; 96 and 123 lie just outside and stay.
    const std::vector<Case> cases = {
        {"nothing", KeyPress{}, KeyPress{}},
        {"a", keys::ch('a'), keys::ch('A')},
        {"z", keys::ch('z'), keys::ch('Z')},
        {"A stays", keys::ch('A'), keys::ch('A')},
        {"digit stays", keys::ch('5'), keys::ch('5')},
        {"` (96) stays", keys::ch('`'), keys::ch('`')},
        {"{ (123) stays", keys::ch('{'), keys::ch('{')},
        {"byte 160 stays", KeyPress::character(160), KeyPress::character(160)},
        {"Enter stays", keys::enter(), keys::enter()},
        {"F1 stays", keys::F(1), keys::F(1)},
        {"F10 stays", keys::F(10), keys::F(10)},
        {"Ctrl+F4 -> F7", keys::ctrlF(4), keys::F(7)},
        {"Ctrl+F5 -> F8", keys::ctrlF(5), keys::F(8)},
        {"Ctrl+F6 -> F9", keys::ctrlF(6), keys::F(9)},
        {"Ctrl+F7 -> F10", keys::ctrlF(7), keys::F(10)},
        {"Ctrl+F3 (96) stays", keys::ctrlF(3), keys::ctrlF(3)},
        {"Ctrl+F8 (101) -> scan 69", keys::ctrlF(8), KeyPress::extended(69)},
        {"scan 122 -> 90", KeyPress::extended(122), KeyPress::extended(90)},
        {"scan 123 stays", KeyPress::extended(123), KeyPress::extended(123)},
        {"Ctrl+Right (116) -> 84", KeyPress::extended(keys::kScanCtrlRight),
         KeyPress::extended(84)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(upperKey(c.key), c.expected);
    }
}

TEST(KeyPressText, IsTheTextOfZeroOneOrTwoCharacters) {
    EXPECT_EQ(KeyPress{}.text(), "");
    EXPECT_TRUE(KeyPress{}.none());
    EXPECT_EQ(keys::ch('q').text(), "q");
    // The length 2 keeps the zero byte; the semicolon is 59, the scan code of F1.
    EXPECT_EQ(keys::F(1).text(), std::string("\0;", 2));
    EXPECT_EQ(keys::F(10).scan(), 68);
    EXPECT_TRUE(keys::F(2).isExtended());
    EXPECT_EQ(keys::F(2).first(), 0);
}

}  // namespace
}  // namespace questioneer
