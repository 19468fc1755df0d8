/*
 * Turns PC text colours into the numbers a terminal understands. colorDepthFor first sorts the
 * terminal by its number of colours; terminalColor and drawnBold then take that depth and must be
 * used together, since at eight colours the number alone loses the brightness. Each lookup goes
 * through clampPc, so no colour number can index outside the tables.
 */
#include "platform/ColorMap.h"

#include <array>

namespace questioneer {

namespace {

constexpr std::array<Rgb, 16> kVga{{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

constexpr std::array<int, 8> kAnsiOfPc{0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<int, 16> kXterm256{16,  19, 34, 37, 124, 127, 130, 248,
                                        240, 63, 83, 87, 203, 207, 227, 231};

// Negative numbers become 0 and larger ones wrap: 23 gives 7 and 31 gives 15.
int clampPc(int pc) {
    return pc < 0 ? 0 : pc % 16;
}

}  // namespace

ColorDepth colorDepthFor(int colors) {
    // Also takes in -1; a count between two steps falls to the lower one, so 88 colours are
    // treated as 16.
    if (colors < 8) return ColorDepth::None;
    if (colors >= (1 << 24)) return ColorDepth::Direct;
    if (colors >= 256) return ColorDepth::TwoFiftySix;
    if (colors >= 16) return ColorDepth::Sixteen;
    return ColorDepth::Eight;
}

Rgb vgaRgb(int pc) {
    return kVga[clampPc(pc)];
}

int ansiIndex(int pc) {
    pc = clampPc(pc);
    // Colour 9 is 1 in the lower half, which maps to 4, and the bright half adds 8 to give 12.
    return kAnsiOfPc[pc % 8] + (pc >= 8 ? 8 : 0);
}

int xterm256Index(int pc) {
    return kXterm256[clampPc(pc)];
}

int terminalColor(int pc, ColorDepth depth) {
    switch (depth) {
        case ColorDepth::Direct: {
            Rgb c = vgaRgb(pc);
            int value = c.r << 16 | c.g << 8 | c.b;
            // Direct-colour terminfo entries send numbers below 8 as the
            // ANSI palette, which users re-theme: black is sent as the
            // nearest true colour instead.
            return value < 8 ? 0x010101 : value;
        }
        case ColorDepth::TwoFiftySix:
            return xterm256Index(pc);
        case ColorDepth::Sixteen:
            return ansiIndex(pc);
        case ColorDepth::Eight:
            // Colour 12 has index 9 and is sent as 1; drawnBold returns true for it to make up the
            // difference.
            return ansiIndex(pc) % 8;
        case ColorDepth::None:
            break;
    }
    return 0;
}

bool drawnBold(int pc, ColorDepth depth) {
    return (depth == ColorDepth::Eight || depth == ColorDepth::None) && clampPc(pc) >= 8;
}

}  // namespace questioneer
