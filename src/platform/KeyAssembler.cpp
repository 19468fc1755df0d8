#include "platform/KeyAssembler.h"

#include "platform/KeyMap.h"

namespace questioneer {

bool KeyAssembler::next(const Source& source, RawInput& in) {
    if (back_) {
        in = *back_;
        back_.reset();
        return true;
    }
    return source(in);
}

void KeyAssembler::clear() {
    pending_.clear();
    back_.reset();
    missing_ = 0;
}

KeyPress KeyAssembler::character(const Source& source, int lead) {
    if (lead < 0x80) return keyForCharacter(static_cast<char32_t>(lead));
    // C0, C1 and F5-FF never begin a character; 80-BF only continue one.
    if (lead >= 0xC2 && lead <= 0xDF) {
        partial_ = static_cast<char32_t>(lead & 0x1F);
        missing_ = 1;
        least_ = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        partial_ = static_cast<char32_t>(lead & 0x0F);
        missing_ = 2;
        least_ = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        partial_ = static_cast<char32_t>(lead & 0x07);
        missing_ = 3;
        least_ = 0x10000;
    } else {
        return {};
    }
    return continueCharacter(source);
}

KeyPress KeyAssembler::continueCharacter(const Source& source) {
    while (missing_ > 0) {
        RawInput in;
        if (!next(source, in)) return {};  // the rest comes with a later read
        if (in.isCode || (in.value & 0xC0) != 0x80) {
            // Not a continuation: the character is dropped, this starts the next key.
            missing_ = 0;
            back_ = in;
            return {};
        }
        partial_ = partial_ << 6 | static_cast<char32_t>(in.value & 0x3F);
        --missing_;
    }
    const char32_t c = partial_;
    if (c < least_ || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return keyForCharacter(c);
}

bool KeyAssembler::read(const Source& source, KeyPress& key) {
    if (!pending_.empty()) {
        key = pending_.front();
        pending_.pop_front();
        return true;
    }
    if (missing_ > 0) {
        RawInput in;
        if (!back_ && !source(in)) return false;
        if (!back_) back_ = in;
        key = continueCharacter(source);
        return true;
    }
    RawInput in;
    if (!next(source, in)) return false;
    if (in.isCode) {
        key = fromCode_(in.value);
        return true;
    }
    if (in.value != keys::kEsc) {
        key = character(source, in.value);
        return true;
    }
    // ESC: the key reader hands it over alone when nothing completed a
    // sequence within the ESC delay. What arrived together with it is an Alt key.
    RawInput following;
    if (!next(source, following)) {
        key = keys::esc();
        return true;
    }
    if (following.isCode) {
        KeyPress with = fromCode_(following.value);
        key = with.none() ? keys::esc() : altKey(with);
        return true;
    }
    if (following.value == keys::kEsc) {
        key = keys::esc();
        pending_.push_back(keys::esc());
        return true;
    }
    KeyPress with = character(source, following.value);
    if (missing_ > 0) {
        // Alt with a character whose bytes have not all arrived: it comes
        // alone later; this is the ESC.
        key = keys::esc();
        return true;
    }
    key = with.none() ? keys::esc() : altKey(with);
    return true;
}

}  // namespace questioneer
