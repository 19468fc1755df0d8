#pragma once

#include <cstdint>

namespace questioneer {

// The character a terminal cell shows for a code page 437 byte: its Unicode
// glyph (also for 1-31 and 127), byte 0 as a blank. Never a control
// character, so no byte of a file or of the keyboard can steer the terminal.
char32_t terminalGlyph(std::uint8_t byte);

}  // namespace questioneer
