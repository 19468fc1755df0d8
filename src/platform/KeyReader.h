#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "console/KeyPress.h"
#include "platform/KeyAssembler.h"
#include "platform/KeyMap.h"

namespace questioneer {

class Terminfo;

// The key sequences of a terminal: those of the entry's keys that are
// escape sequences of their own, then the xterm and rxvt sequences the
// program binds where the entry lacks them (the entry's own win).
std::vector<SequenceKey> keySequencesOf(const Terminfo& info);

// How long the rest of an escape sequence may take to follow its last byte:
// ESCDELAY in milliseconds, as ncurses programs read it, or 100 ms (vim's
// ttimeoutlen) when it is unset or not a number of milliseconds.
std::chrono::milliseconds escapeDelay(const char* escdelay);

// Turns the bytes typed at the terminal into PC keys. An escape sequence is
// one key when all its bytes are there; while its start is all there is, it
// waits for the rest (`waiting`) until `timeOut` says the escape delay has
// passed, and then its bytes are keys of their own (an ESC, then Alt with
// the next). No terminal here: the bytes come from whoever reads them.
class KeyReader {
public:
    explicit KeyReader(std::vector<SequenceKey> sequences);

    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // Takes the next key of the bytes fed so far; false when none is
    // complete. A key without a PC meaning comes back as nothing.
    bool read(KeyPress& key);
    // The bytes left begin an escape sequence that may still complete.
    bool waiting() const;
    // The escape delay has passed: what has begun is read as it is.
    void timeOut() { timedOut_ = true; }
    // Forgets every byte fed and every key begun.
    void clear();
    // Nothing fed is left, neither here nor in a key begun.
    bool empty() const { return buffer_.empty() && !assembler_.holdsReadAhead(); }

private:
    bool next(RawInput& in);
    // The longest sequence the buffer begins with; -1 for none.
    int match() const;
    bool beginsLonger() const;

    std::vector<SequenceKey> sequences_;  // sorted by their bytes
    std::string buffer_;
    bool timedOut_ = false;
    KeyAssembler assembler_{
        [this](int code) { return sequences_[static_cast<std::size_t>(code)].key; }};
};

}  // namespace questioneer
