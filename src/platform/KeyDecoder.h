#pragma once

#include <unordered_map>

#include "console/KeyPress.h"
#include "platform/KeyAssembler.h"

namespace questioneer {

// Turns what ncurses reads from the terminal into PC keys. Made after
// keypad mode is on for the current curses screen: it binds the xterm
// sequences that the terminfo entry lacks, so they never arrive as loose
// characters, and learns the codes of those the entry has.
// The input modes the decoder expects of the current curses screen: raw
// (Ctrl+C is the character 3), no echo, Enter as 13, keypad keys, no
// waiting in get_wch, a 25 ms ESC delay.
void configureKeyboardInput();

class KeyDecoder {
public:
    KeyDecoder();

    // Takes the next key that has already arrived (input must be in
    // no-delay mode; an escape sequence is given its ESC delay to complete).
    // False when no input is waiting. A key without a PC meaning is read and
    // comes back as nothing.
    bool read(KeyPress& key);
    // Forgets keys read ahead (a second ESC).
    void clear() {
        assembler_.clear();
        settled_ = false;
    }
    // True when nothing read is waiting, neither here nor in ncurses: the
    // last read found no input, or since then only printable ASCII came,
    // which ncurses reads one byte at a time without reading ahead. A key
    // wait may then sleep at once instead of asking ncurses first.
    bool settled() const { return settled_; }

private:
    KeyPress fromCode(int code) const;
    std::unordered_map<int, KeyPress> codes_;
    // Bytes are taken one by one (wgetch, not get_wch): ncurses' own UTF-8
    // reading swallows every byte after one that is not UTF-8.
    KeyAssembler assembler_{[this](int code) { return fromCode(code); }};
    bool settled_ = false;
};

}  // namespace questioneer
