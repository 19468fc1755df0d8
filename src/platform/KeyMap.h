#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/KeyPress.h"

namespace questioneer {

// A key as an xterm-compatible terminal sends it, and the PC key it means.
struct SequenceKey {
    std::string sequence;
    KeyPress key;
};

// Every escape sequence of an xterm-compatible terminal (xterm, tmux, screen,
// the Linux console, rxvt) that has a PC key: function keys with Shift, Ctrl
// and Alt, the cursor block with Ctrl and Alt, the application keypad.
const std::vector<SequenceKey>& xtermKeySequences();

// The PC key of a terminfo key capability ("kf1", "kcuu1", "kbs" ...);
// nothing for one without a PC meaning.
KeyPress keyForCapability(std::string_view name);

// A typed character as the program sees it: its code page 437 byte, Enter
// 13, Backspace 8 (also DEL 127), Ctrl+@ as the extended key 3; nothing for
// a character that code page 437 lacks.
KeyPress keyForCharacter(char32_t c);

// The key pressed together with Alt (an ESC arrived right before it): the
// PC scan codes of Alt+letter, Alt+digit, Alt+F1..F12 and the Alt cursor
// keys; other keys stay as they are.
KeyPress altKey(const KeyPress& key);

}  // namespace questioneer
