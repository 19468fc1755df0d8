#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "banktool/Cp437Text.h"

namespace questioneer::banktool {

// Why a text cannot go into a bank, and where: the byte index in the UTF-8
// text of the character at fault (npos for the text as a whole).
struct TextRefusal {
    std::size_t at = std::string_view::npos;
    std::string what;
};

// Imported UTF-8 text made the bank's own: code page 437, small letters made
// capitals (the accented ones too where code page 437 has the capital).
// Refused: a double quote, a control character (U+0000-U+001F, U+007F-U+009F;
// the glyphs the game shows for such bytes are characters of their own), a
// character with no code page 437 form, a text longer than the game reads.
//
// Folded (`fold`), a text becomes what the game can show and type: accented
// letters become their base letters (é E, ß SS, Æ AE, œ OE), typographic
// quotes and dashes ASCII, a double quote "'", tabs and line ends blanks; an
// open answer then keeps only what the game's keys can type ("?" and "."
// left out).
class BankText {
public:
    explicit BankText(bool fold = false) : fold_(fold) {}

    bool folds() const { return fold_; }

    // A question or a multiple-choice answer, appended to `out`.
    bool text(std::string_view utf8, std::string& out, TextRefusal& why) const;
    // An open answer, appended to `out`: `left` names what the fold left
    // out of it (empty when nothing was).
    bool openAnswer(std::string_view utf8, std::string& out, TextRefusal& why,
                    std::string& left) const;

private:
    bool character(char32_t cp, std::string_view utf8, std::size_t at, std::string& out,
                   TextRefusal& why) const;

    Cp437Text cp437_;
    bool fold_;
};

// The capital of a code page 437 letter where code page 437 has one.
unsigned char upperCp437(unsigned char c);

// The letters of a Latin letter without its accents, in capitals ("SS" for
// "ß"); empty for other characters.
std::string_view foldedLetters(char32_t cp);

}  // namespace questioneer::banktool
