#pragma once

#include <cstdint>

namespace questioneer {

// How many colours the terminal offers, as far as the PC palette cares.
enum class ColorDepth {
    None,         // monochrome: attributes only
    Eight,        // the 8 ANSI colours; bright foregrounds are drawn bold
    Sixteen,      // the 16 ANSI colours
    TwoFiftySix,  // the xterm-256 palette (entries users do not re-theme)
    Direct,       // 24-bit colour: the exact VGA values
};

// The depth of a terminal whose entry offers `colors` colours (-1: none).
ColorDepth colorDepthFor(int colors);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// The VGA text palette of PC colours 0-15.
Rgb vgaRgb(int pc);
// The ANSI index (0-15) of PC colour 0-15: the PC puts blue first, ANSI red.
int ansiIndex(int pc);
// The nearest xterm-256 palette entry of PC colour 0-15.
int xterm256Index(int pc);

// The colour number to give setaf and setab for PC colour 0-15 at that depth.
int terminalColor(int pc, ColorDepth depth);
// True when the PC colour can only be shown bright with the bold attribute.
bool drawnBold(int pc, ColorDepth depth);

}  // namespace questioneer
