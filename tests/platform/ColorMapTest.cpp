#include <gtest/gtest.h>

#include <set>

#include "platform/ColorMap.h"

namespace questioneer {
namespace {

struct PcColor {
    int pc;
    int ansi;
    int xterm256;
    Rgb vga;
};
// Test names show the PC colour, not a dump of the case's bytes.
void PrintTo(const PcColor& c, std::ostream* out) {
    *out << "PC colour " << c.pc;
}

// The PC order (blue first) against ANSI's (red first); the xterm-256
// entries nearest to the VGA values.
constexpr PcColor kColors[] = {
    {0, 0, 16, {0x00, 0x00, 0x00}},    {1, 4, 19, {0x00, 0x00, 0xAA}},
    {2, 2, 34, {0x00, 0xAA, 0x00}},    {3, 6, 37, {0x00, 0xAA, 0xAA}},
    {4, 1, 124, {0xAA, 0x00, 0x00}},   {5, 5, 127, {0xAA, 0x00, 0xAA}},
    {6, 3, 130, {0xAA, 0x55, 0x00}},   {7, 7, 248, {0xAA, 0xAA, 0xAA}},
    {8, 8, 240, {0x55, 0x55, 0x55}},   {9, 12, 63, {0x55, 0x55, 0xFF}},
    {10, 10, 83, {0x55, 0xFF, 0x55}},  {11, 14, 87, {0x55, 0xFF, 0xFF}},
    {12, 9, 203, {0xFF, 0x55, 0x55}},  {13, 13, 207, {0xFF, 0x55, 0xFF}},
    {14, 11, 227, {0xFF, 0xFF, 0x55}}, {15, 15, 231, {0xFF, 0xFF, 0xFF}},
};

class PcColorTest : public testing::TestWithParam<PcColor> {};

TEST_P(PcColorTest, MapsToEachDepth) {
    const PcColor& c = GetParam();
    EXPECT_EQ(ansiIndex(c.pc), c.ansi);
    EXPECT_EQ(xterm256Index(c.pc), c.xterm256);
    EXPECT_EQ(vgaRgb(c.pc), c.vga);
    EXPECT_EQ(terminalColor(c.pc, ColorDepth::TwoFiftySix), c.xterm256);
    EXPECT_EQ(terminalColor(c.pc, ColorDepth::Sixteen), c.ansi);
    EXPECT_EQ(terminalColor(c.pc, ColorDepth::Eight), c.ansi % 8);
    EXPECT_EQ(drawnBold(c.pc, ColorDepth::Eight), c.pc >= 8);
    EXPECT_FALSE(drawnBold(c.pc, ColorDepth::Sixteen));
    EXPECT_FALSE(drawnBold(c.pc, ColorDepth::TwoFiftySix));
}

TEST_P(PcColorTest, DirectColourIsTheVgaValue) {
    const PcColor& c = GetParam();
    int expected = c.vga.r << 16 | c.vga.g << 8 | c.vga.b;
    // Direct-colour entries send numbers below 8 as the re-themable ANSI
    // palette: black goes out as the nearest true colour.
    if (c.pc == 0) expected = 0x010101;
    EXPECT_EQ(terminalColor(c.pc, ColorDepth::Direct), expected);
}

INSTANTIATE_TEST_SUITE_P(AllSixteen, PcColorTest, testing::ValuesIn(kColors));

TEST(ColorDepthTest, FollowsTheNumberOfColours) {
    struct Case {
        int colors;
        ColorDepth depth;
    };
    const Case cases[] = {
        {-1, ColorDepth::None},        {0, ColorDepth::None},     {8, ColorDepth::Eight},
        {16, ColorDepth::Sixteen},     {88, ColorDepth::Sixteen}, {256, ColorDepth::TwoFiftySix},
        {1 << 24, ColorDepth::Direct},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorDepthFor(c.colors), c.depth) << c.colors;
    }
}

}  // namespace
}  // namespace questioneer
