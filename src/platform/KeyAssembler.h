#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "console/KeyPress.h"

namespace questioneer {

// One thing the key reader hands over: a byte of typed text, or the
// code of a key sequence it has recognised.
struct RawInput {
    bool isCode = false;
    int value = 0;
};

// Turns raw input into PC keys: UTF-8 into code page 437 characters, key
// codes through `fromCode`, ESC followed at once by a key into that key
// with Alt. A byte that begins no UTF-8 character, or a character cut off
// by a byte that cannot continue it, is dropped alone: the byte that
// follows is read as the start of the next key. No terminal here,
// so the rules are tested and fuzzed on their own.
class KeyAssembler {
public:
    // Gives the next raw input that has arrived; false when none is waiting.
    using Source = std::function<bool(RawInput&)>;
    using CodeMap = std::function<KeyPress(int code)>;

    explicit KeyAssembler(CodeMap fromCode) : fromCode_(std::move(fromCode)) {}

    // False when no input is waiting. Input without a PC meaning (a dropped
    // byte, a character code page 437 lacks) is read and comes back as
    // nothing; a character whose bytes have not all arrived yet is completed
    // by a later read.
    bool read(const Source& source, KeyPress& key);
    // Forgets keys read ahead and any character begun.
    void clear();
    // Whether input it has read ahead waits here, to be given by later reads.
    bool holdsReadAhead() const { return !pending_.empty() || back_.has_value(); }

private:
    bool next(const Source& source, RawInput& in);
    // The key of a character from its first byte on.
    KeyPress character(const Source& source, int lead);
    KeyPress continueCharacter(const Source& source);

    CodeMap fromCode_;
    std::deque<KeyPress> pending_;
    std::optional<RawInput> back_;  // read ahead: the start of the next key
    // A UTF-8 character begun: its value so far, the bytes still to come and
    // the least value its length may encode.
    char32_t partial_ = 0;
    int missing_ = 0;
    char32_t least_ = 0;
};

}  // namespace questioneer
