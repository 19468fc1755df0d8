/*
 * Converts text between code page 437 and UTF-8 through two tables that the constructor fills
 * once: a UTF-8 string for each byte, and a byte for each code point. The conversions only read
 * these tables; they copy runs that need no change in bulk and look up the characters between
 * them. Both append to the caller's string and keep what it already holds. One UTF-8 decoder
 * serves the constructor, the conversion back and the names in messages, and a length of 0 from it
 * marks bytes it cannot decode.
 */
#include "banktool/Cp437Text.h"

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "console/Cp437.h"

namespace questioneer::banktool {

// `at` must lie inside the text, as the lead byte is read unchecked. Its high bits give the
// length; a character cut off by the end of the text is turned down before its later bytes are
// read.
std::pair<char32_t, int> decodeUtf8(std::string_view utf8, std::size_t at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const int length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > utf8.size()) return {0, 0};
    // The shift leaves the lead byte's payload bits. For "é" (C3 A9) the mask is 0x7F >> 2 = 0x1F,
    // which gives 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (next & 0x3F);
    }
    return {cp, length};
}

namespace {

// A byte value times kOnes is that value in all eight bytes of a word; kHigh picks the top bit of
// each.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// Where the ASCII from `at` on ends (ASCII is the same in both codes), eight
// bytes at a time where it can.
std::size_t asciiRun(std::string_view text, std::size_t at) {
    while (at + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // The word only tells that some byte is beyond ASCII; the loop after this one finds which.
        if ((word & kHigh) != 0) break;
        at += 8;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

// The same for the printable ASCII, which is all that passes unchanged
// from a bank: the control bytes become glyphs.
std::size_t printableRun(std::string_view text, std::size_t at) {
    while (at + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
        // A byte below 0x20 borrows and sets its top bit: 0x1F - 0x20 gives 0xFF, while 0x41 -
        // 0x20 gives 0x21. A borrow may also mark the byte above, but only where a lower one
        // really is too small, so the verdict on the whole word holds.
        const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
        if ((word & kHigh) != 0 || below != 0 || hasZero(word ^ (kOnes * 0x7F)) != 0) break;
        at += 8;
    }
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c >= 0x7F) break;
        ++at;
    }
    return at;
}

}  // namespace

Cp437Text::Cp437Text() : byCodePoint_(kCodePoints, 0) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv has no conversion from CP437 to UTF-8");
    }
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[8];
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            // The descriptor has no owner that would close it, so each throw while it is open
            // closes it first.
            iconv_close(cd);
            throw std::runtime_error("iconv cannot convert the CP437 byte " + std::to_string(b));
        }
        utf8_[static_cast<std::size_t>(b)].assign(out, static_cast<std::size_t>(outPtr - out));
        const auto [cp, length] = decodeUtf8(utf8_[static_cast<std::size_t>(b)], 0);
        // Tested before the code point is used as an index into the table.
        if (b >= 0x80 && (length == 0 || cp >= kCodePoints)) {
            iconv_close(cd);
            throw std::runtime_error("iconv's CP437 byte " + std::to_string(b) +
                                     " lies beyond the table");
        }
        if (b >= 0x80) byCodePoint_[cp] = static_cast<unsigned char>(b);
    }
    iconv_close(cd);
    // Both pass ASCII through as it is, unconverted.
    for (int b = 0; b < 0x80; ++b) {
        // This check has to come before the loop below, which replaces the entries of the control
        // bytes by glyphs.
        if (utf8_[static_cast<std::size_t>(b)] != std::string(1, static_cast<char>(b))) {
            throw std::runtime_error("iconv's CP437 is not ASCII in its first half");
        }
    }
    // The control bytes as the game shows them (byte 0, a blank there, stays
    // itself: a blank would come back as a blank).
    for (int b = 1; b < 0x80; ++b) {
        if (b >= 0x20 && b != 0x7F) continue;
        const char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(b));
        utf8_[static_cast<std::size_t>(b)] = cp437ToUtf8(std::string(1, static_cast<char>(b)));
        byCodePoint_[glyph] = static_cast<unsigned char>(b);
    }
}

void Cp437Text::toUtf8(std::string_view cp437, std::string& out) const {
    std::size_t i = 0;
    while (i < cp437.size()) {
        const std::size_t run = printableRun(cp437, i);
        out.append(cp437.data() + i, run - i);
        i = run;
        // Takes one byte even after an empty run, so each turn moves on. For "A" and byte 0x90 the
        // run copies "A" and the table gives "É".
        if (i < cp437.size()) out += utf8_[static_cast<unsigned char>(cp437[i++])];
    }
}

std::size_t Cp437Text::fromUtf8(std::string_view utf8, std::string& out) const {
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t run = asciiRun(utf8, i);
        if (run > i) {
            out.append(utf8.data() + i, run - i);
            i = run;
            continue;
        }
        const auto [cp, length] = decodeUtf8(utf8, i);
        // The order matters: the length tells whether `cp` means anything, and the bound guards
        // the index. Entry 0 can mean "none" because byte 0 is ASCII and is copied by the run
        // above.
        if (length == 0 || cp >= kCodePoints || byCodePoint_[cp] == 0) return i;
        out += static_cast<char>(byCodePoint_[cp]);
        i += static_cast<std::size_t>(length);
    }
    return std::string_view::npos;
}

std::string codePointName(std::string_view utf8, std::size_t at) {
    const auto [cp, length] = decodeUtf8(utf8, at);
    if (length == 0) return "a byte that is not UTF-8";
    char name[32];
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
        return name;
    }
    // The precision stops the copy after this one character, as the view need not end there. The
    // longest name, six digits and four bytes of text, fits well within the buffer.
    std::snprintf(name, sizeof name, "U+%04X \"%.*s\"", static_cast<unsigned>(cp), length,
                  utf8.data() + at);
    return name;
}

}  // namespace questioneer::banktool
