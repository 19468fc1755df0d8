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
    if (!pending_.empty()) {
        key = pending_.front();
        pending_.pop_front();
        return true;
    }
    wint_t ch = 0;
    int rc = get_wch(&ch);
    // A function key, a UTF-8 character or an ESC may have made ncurses
    // read ahead, and what it did not use waits in its own queue.
    const bool wasSettled = std::exchange(settled_, false);
    if (rc == ERR) {
        settled_ = true;
        return false;
    }
    if (rc == KEY_CODE_YES) {
        key = fromCode(static_cast<int>(ch));
        return true;
    }
    if (ch != keys::kEsc) {
        settled_ = wasSettled && ch >= 0x20 && ch < 0x7f;
        key = keyForCharacter(static_cast<char32_t>(ch));
        return true;
    }
    // ESC: ncurses hands it over alone when nothing completed a sequence
    // within the ESC delay. What arrived together with it is an Alt key.
    wint_t next = 0;
    int nextRc = get_wch(&next);
    if (nextRc == ERR) {
        key = keys::esc();
    } else if (nextRc == KEY_CODE_YES) {
        KeyPress following = fromCode(static_cast<int>(next));
        key = following.none() ? keys::esc() : altKey(following);
    } else if (next == keys::kEsc) {
        key = keys::esc();
        pending_.push_back(keys::esc());
    } else {
        KeyPress following = keyForCharacter(static_cast<char32_t>(next));
        key = following.none() ? keys::esc() : altKey(following);
    }
    return true;
}

}  // namespace questioneer
