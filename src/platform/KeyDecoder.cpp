#include "platform/KeyDecoder.h"

#include <utility>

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
    const bool wasSettled = std::exchange(settled_, false);
    bool ranDry = false;
    bool onlyPrintableAscii = true;
    const bool got = assembler_.read(
        [&](RawInput& in) {
            const int ch = wgetch(stdscr);
            if (ch == ERR) {
                ranDry = true;
                return false;
            }
            in.isCode = ch > 0xFF;
            in.value = ch;
            // A function key, a byte of UTF-8 or an ESC may have made ncurses
            // read ahead, and what it did not use waits in its own queue.
            if (in.isCode || ch < 0x20 || ch >= 0x7f) onlyPrintableAscii = false;
            return true;
        },
        key);
    // Input the assembler read ahead is no longer where poll(2) sees it.
    if (assembler_.holdsReadAhead()) return got;
    settled_ = got ? wasSettled && onlyPrintableAscii : ranDry;
    return got;
}

}  // namespace questioneer
