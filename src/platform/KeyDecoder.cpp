#include "platform/KeyDecoder.h"

#include "platform/Curses.h"
#include "platform/KeyMap.h"

namespace questioneer {

namespace {

// Codes for the sequences we bind ourselves, clear of ncurses' own codes
// (KEY_MAX and the extended capabilities just above it).
constexpr int kFirstOwnCode = 0x2000;

}  // namespace

void configureKeyboardInput() {
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
}

KeyDecoder::KeyDecoder() {
    int nextCode = kFirstOwnCode;
    for (const SequenceKey& entry : xtermKeySequences()) {
        int code = key_defined(entry.sequence.c_str());
        if (code == 0) {
            code = nextCode++;
            if (define_key(entry.sequence.c_str(), code) != OK) continue;
        }
        // -1: the sequence clashes with a key of the entry; leave the entry's.
        if (code > 0) codes_.emplace(code, entry.key);
    }
}

KeyPress KeyDecoder::fromCode(int code) const {
    auto found = codes_.find(code);
    if (found != codes_.end()) return found->second;
    return keyForCursesCode(code);
}

bool KeyDecoder::read(KeyPress& key) {
    return assembler_.read(
        [](RawInput& in) {
            const int ch = wgetch(stdscr);
            if (ch == ERR) return false;
            in.isCode = ch > 0xFF;
            in.value = ch;
            return true;
        },
        key);
}

}  // namespace questioneer
