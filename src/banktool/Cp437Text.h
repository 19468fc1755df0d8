#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace questioneer::banktool {

// Code page 437 and UTF-8, either way, as iconv converts them, except that
// the bytes 1-31 and 127 are the glyphs the game shows for them ("\x01" is
// "☺"), so that no control character leaves a bank and a glyph comes back as
// its byte. Code page 437 is one byte a character and has no state, so iconv
// is asked once for each of its 256 characters and the text is then
// converted by that table.
class Cp437Text {
public:
    Cp437Text();  // throws std::runtime_error where iconv has no CP437

    // Appends the UTF-8 form of the code page 437 text.
    void toUtf8(std::string_view cp437, std::string& out) const;
    // Appends the code page 437 form of the UTF-8 text. Returns npos, or the
    // index in `utf8` of the first character that has no code page 437 form
    // (or is not UTF-8); `out` then holds what came before it.
    std::size_t fromUtf8(std::string_view utf8, std::string& out) const;
    // The code page 437 byte of a code point, or -1 where it has none.
    int byteOf(char32_t cp) const {
        return cp < 0x80                                   ? static_cast<int>(cp)
               : cp < kCodePoints && byCodePoint_[cp] != 0 ? byCodePoint_[cp]
                                                           : -1;
    }

private:
    std::array<std::string, 256> utf8_;
    // The byte of each code point below kCodePoints (0: none); every
    // character of code page 437 beyond ASCII, and every glyph, lies below it.
    static constexpr char32_t kCodePoints = 0x2670;
    std::vector<unsigned char> byCodePoint_;
};

// The code point of the UTF-8 character at `at` ("U+20AC "€""), for a
// message; a control character by its number alone.
std::string codePointName(std::string_view utf8, std::size_t at);

// The code point at `at` and its length in bytes; length 0 for bytes that
// are not UTF-8.
std::pair<char32_t, int> decodeUtf8(std::string_view utf8, std::size_t at);

}  // namespace questioneer::banktool
