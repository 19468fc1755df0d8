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
        bool hasColors;
        int colors;
        ColorDepth depth;
    };
    const Case cases[] = {
        {false, 0, ColorDepth::None},        {true, 0, ColorDepth::None},
        {true, 8, ColorDepth::Eight},        {true, 16, ColorDepth::Sixteen},
        {true, 88, ColorDepth::Sixteen},     {true, 256, ColorDepth::TwoFiftySix},
        {true, 1 << 24, ColorDepth::Direct},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorDepthFor(c.hasColors, c.colors), c.depth) << c.colors;
    }
}

TEST(ColorPairTest, EveryCellColourHasItsOwnPairAndNeverPairZero) {
    for (ColorDepth depth : {ColorDepth::Sixteen, ColorDepth::TwoFiftySix, ColorDepth::Direct}) {
        std::set<int> pairs;
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 16; ++fg) {
                int pair = cellPair(fg, bg, depth);
                EXPECT_EQ(pair, 1 + fg + 16 * bg);
                pairs.insert(pair);
            }
        }
        for (int border = 0; border < 16; ++border) {
            EXPECT_LT(borderPair(border), pairsNeeded(depth));
            pairs.insert(borderPair(border));
        }
        EXPECT_EQ(pairs.size(), 16u * 8u + 16u);
        EXPECT_EQ(*pairs.begin(), 1);
        EXPECT_EQ(*pairs.rbegin(), pairsNeeded(depth) - 1);
    }
}

TEST(ColorPairTest, EightColoursShareAPairBetweenABrightAndItsDarkColour) {
    EXPECT_EQ(cellPair(9, 0, ColorDepth::Eight), cellPair(1, 0, ColorDepth::Eight));
    EXPECT_NE(cellPair(1, 0, ColorDepth::Eight), cellPair(4, 0, ColorDepth::Eight));
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            int pair = cellPair(fg, bg, ColorDepth::Eight);
            EXPECT_GE(pair, 1);
            EXPECT_LT(pair, pairsNeeded(ColorDepth::Eight));
        }
    }
}

}  // namespace
}  // namespace questioneer
