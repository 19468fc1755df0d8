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
// and Alt, the cursor block with Ctrl and Alt, the application keypad; for a
// terminal whose entry lacks them.
const std::vector<SequenceKey>& xtermKeySequences();

// The PC key of an escape sequence of xterm (a modifier as "; m"), rxvt (a
// modifier as the final "^" Ctrl, "$" Shift, "@" Ctrl+Shift), the vt220 and
// the Linux console; nothing for one that is none of theirs. Of several
// modifiers the PC reports one: Alt, else Ctrl, else Shift.
KeyPress keyForSequence(std::string_view sequence);

// The PC key of a terminfo key capability ("kf1", "kcuu1", "kbs" ...);
// nothing for one without a PC meaning. Function keys are numbered as
// xterm's entry numbers them (kf13-kf24 Shift, kf25-kf36 Ctrl, kf37-kf48
// Ctrl+Shift, kf49-kf60 Alt).
KeyPress keyForCapability(std::string_view name);

// The PC key of one of a terminfo entry's key strings: a function key as its
// sequence says (keyForSequence) where it says, otherwise by its name.
KeyPress keyForEntryKey(std::string_view name, std::string_view sequence);

// A typed character as the program sees it: its code page 437 byte, Enter
// 13, Backspace 8 (also DEL 127), Ctrl+@ as the extended key 3; nothing for
// a character that code page 437 lacks, or has only as the glyph of a
// control byte (1-31, 127).
KeyPress keyForCharacter(char32_t c);

// The key pressed together with Alt (an ESC arrived right before it): the
// PC scan codes of Alt+letter, Alt+digit, Alt+F1..F12 and the Alt cursor
// keys; other keys stay as they are.
KeyPress altKey(const KeyPress& key);

}  // namespace questioneer
