/*
 * Turns UTF-8 text into the upper-cased code page 437 bytes of a bank. text() copies runs of plain
 * ASCII and gives the other characters to character(); openAnswer() also tests the result against
 * the keys a player can type. The member fold_ sets the manner: without it an unsuitable character
 * is refused, with it many are replaced by ASCII, and untypeable ones in an open answer are set
 * aside. Results are appended to `out`, which may hold a converted part after a refusal; `why`
 * then gives the byte offset in the input, or npos for a text too long.
 */
#include "banktool/BankText.h"

#include <array>

#include "bank/TypeableAnswers.h"
#include "devices/DeviceFiles.h"

namespace questioneer::banktool {

namespace {

// The letters without their accents of U+00C0-U+017F, in capitals.
// clang-format off
constexpr std::array<std::string_view, 0x180 - 0xC0> kLatin = {
    // U+00C0
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O", "", "O", "U", "U", "U", "U", "Y", "TH", "SS",
    // U+00E0
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O", "", "O", "U", "U", "U", "U", "Y", "TH", "Y",
    // U+0100
    "A", "A", "A", "A", "A", "A", "C", "C", "C", "C", "C", "C", "C", "C", "D", "D",
    "D", "D", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "G", "G", "G", "G",
    // U+0120
    "G", "G", "G", "G", "H", "H", "H", "H", "I", "I", "I", "I", "I", "I", "I", "I",
    "I", "I", "IJ", "IJ", "J", "J", "K", "K", "K", "L", "L", "L", "L", "L", "L", "L",
    // U+0140
    "L", "L", "L", "N", "N", "N", "N", "N", "N", "N", "N", "N", "O", "O", "O", "O",
    "O", "O", "OE", "OE", "R", "R", "R", "R", "R", "R", "S", "S", "S", "S", "S", "S",
    // U+0160
    "S", "S", "T", "T", "T", "T", "T", "T", "U", "U", "U", "U", "U", "U", "U", "U",
    "U", "U", "U", "U", "W", "W", "Y", "Y", "Y", "Z", "Z", "Z", "Z", "Z", "Z", "S",
};
// clang-format on

// Typographic characters and their ASCII.
std::string_view typographic(char32_t cp) {
    switch (cp) {
        case U'\u2018':
        case U'\u2019':
        case U'\u201A':
        case U'\u201B':
        case U'\u2032':
        case U'\u201C':
        case U'\u201D':
        case U'\u201E':
        case U'\u201F':
        case U'\u2033':
            return "'";  // a double quote, too: a bank cannot hold one
        case U'\u2010':
        case U'\u2011':
        case U'\u2012':
        case U'\u2013':
        case U'\u2014':
        case U'\u2015':
        case U'\u2212':
            return "-";
        case U'\u2026':
            return "...";
        case U'\u00A0':
        case U'\u2002':
        case U'\u2003':
        case U'\u2009':
        case U'\u202F':
            return " ";
        default:
            return {};
    }
}

// The bytes text() may copy with no more than a change of case: 0x20 to 0x7E without the double
// quote. Bytes from 0x80 up are false, so a multi-byte character always ends a run.
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"';
    return plain;
}();

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

unsigned char upperCp437(unsigned char c) {
    // Only these accented letters are given a capital of their own; any other byte above ASCII
    // comes back unchanged.
    switch (c) {
        case 0x82:
            return 0x90;  // é É
        case 0x81:
            return 0x9A;  // ü Ü
        case 0x84:
            return 0x8E;  // ä Ä
        case 0x94:
            return 0x99;  // ö Ö
        case 0x86:
            return 0x8F;  // å Å
        case 0x91:
            return 0x92;  // æ Æ
        case 0x87:
            return 0x80;  // ç Ç
        case 0xA4:
            return 0xA5;  // ñ Ñ
        default:
            return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    }
}

std::string_view foldedLetters(char32_t cp) {
    // U+00E9 has index 0xE9 - 0xC0 = 41, which is "E". U+00D7 and U+00F7 lie in the range but are
    // signs, not letters; their entries are empty, which callers read as no folding.
    if (cp >= 0xC0 && cp < 0x180) return kLatin[cp - 0xC0];
    return {};
}

bool BankText::character(char32_t cp, std::string_view utf8, std::size_t at, std::string& out,
                         TextRefusal& why) const {
    // Comes before the general control test so that it gets its own reason, and it is refused with
    // the fold as well.
    if (cp == 0x1A) {
        why = {at, "a Ctrl+Z, which ends the data of a bank"};
        return false;
    }
    if (isControl(cp)) {
        if (fold_ && (cp == '\t' || cp == '\n' || cp == '\r')) {
            out += ' ';
            return true;
        }
        why = {at, codePointName(utf8, at) + ", a control character, which a bank does not hold"};
        return false;
    }
    if (cp == '"' && !fold_) {
        why = {at, "a double quote, which a bank cannot hold"};
        return false;
    }
    if (fold_) {
        // A plain double quote borrows the entry of U+201C and so becomes an apostrophe.
        const std::string_view ascii = typographic(cp == '"' ? U'\u201C' : cp);
        if (!ascii.empty()) {
            out += ascii;
            return true;
        }
    }
    const int byte = cp437_.byteOf(cp);
    const std::string_view letters = foldedLetters(cp);
    // With the fold the bare letter goes before the code page: U+00E9 becomes "E" although code
    // page 437 has it. Without the fold the same character becomes the byte 0x90, its accented
    // capital.
    if (fold_ && !letters.empty()) {
        out += letters;
        return true;
    }
    if (byte >= 0) {
        out += static_cast<char>(upperCp437(static_cast<unsigned char>(byte)));
        return true;
    }
    why = {at, codePointName(utf8, at) + " has no code page 437 form"};
    return false;
}

bool BankText::text(std::string_view utf8, std::string& out, TextRefusal& why) const {
    // `out` may already hold earlier text; only what is added from here counts towards the length
    // limit.
    const std::size_t had = out.size();
    for (std::size_t i = 0; i < utf8.size();) {
        // Printable ASCII needs nothing but its capitals.
        std::size_t run = i;
        while (run < utf8.size() && kPlain[static_cast<unsigned char>(utf8[run])]) ++run;
        if (run > i) {
            const std::size_t from = out.size();
            out.append(utf8.data() + i, run - i);
            for (std::size_t k = from; k < out.size(); ++k) {
                if (out[k] >= 'a' && out[k] <= 'z') out[k] = static_cast<char>(out[k] - 'a' + 'A');
            }
            i = run;
            continue;
        }
        const auto [cp, length] = decodeUtf8(utf8, i);
        if (length == 0) {
            why = {i, "a byte that is not UTF-8"};
            return false;
        }
        // A line end of two characters is folded to one blank.
        const bool crlf = fold_ && cp == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n';
        // The first half of the pair adds nothing and the line feed then adds the blank, so "a",
        // CR, LF, "b" gives "A B".
        if (!crlf && !character(cp, utf8, i, out, why)) return false;
        i += static_cast<std::size_t>(length);
    }
    // Measured after conversion, where a folded ellipsis counts as three characters. No single
    // place is at fault, hence npos.
    if (out.size() - had > DeviceFiles::kMaxItemLength) {
        why = {std::string_view::npos,
               "a text longer than 65,535 characters, the most the game reads"};
        return false;
    }
    return true;
}

bool BankText::openAnswer(std::string_view utf8, std::string& out, TextRefusal& why,
                          std::string& left) const {
    left.clear();
    if (!fold_) {
        const std::size_t had = out.size();
        if (!text(utf8, out, why)) return false;
        // Without the fold a character is one byte, so its index is its place.
        const std::size_t bad = untypeableAt(std::string_view(out).substr(had));
        if (bad == std::string_view::npos) return true;
        std::size_t at = 0;
        // Walks the input again to turn a character index into a byte offset. text() has accepted
        // the whole input by now, so each decoding here yields a length above 0.
        for (std::size_t n = 0; n < bad; ++n)
            at += static_cast<std::size_t>(decodeUtf8(utf8, at).second);
        why = {at, codePointName(utf8, at) +
                       " in an open answer: the game's answer keys cannot type it"};
        return false;
    }
    const std::size_t had = out.size();
    for (std::size_t i = 0; i < utf8.size();) {
        const auto [cp, length] = decodeUtf8(utf8, i);
        if (length == 0) {
            why = {i, "a byte that is not UTF-8"};
            return false;
        }
        const std::size_t next = i + static_cast<std::size_t>(length);
        // Holds everything one input character turns into, so that it is kept or left out as a
        // whole. An ellipsis becomes "...", which cannot be typed, and goes to `left` undivided.
        std::string one;
        const std::string_view letters = foldedLetters(cp);
        if (!letters.empty()) {
            one = letters;
        } else if (!character(cp, utf8, i, one, why)) {
            return false;
        }
        if (untypeableAt(one) == std::string_view::npos) {
            out += one;
        } else {
            // Keeps the original spelling, separated by blanks, for the caller to show. "3.5" adds
            // "35" to `out` and "." to `left`.
            left += (left.empty() ? "" : " ") + std::string(utf8.substr(i, next - i));
        }
        i = next;
    }
    // What was left out leaves no blank at either end that the player
    // would have to type unseen.
    if (!left.empty()) {
        // "Paris ?" first gives "PARIS " and is trimmed to "PARIS". Both cuts stop at `had`, so
        // text already in `out` stays untouched. An answer from which nothing was left out keeps
        // its own blanks.
        const std::size_t last = out.find_last_not_of(' ');
        out.erase(last == std::string::npos || last < had ? had : last + 1);
        const std::size_t first = out.find_first_not_of(' ', had);
        out.erase(had, (first == std::string::npos ? out.size() : first) - had);
    }
    // True even when every character was left out and nothing was added; the caller has to look at
    // `out` and `left` to notice.
    return true;
}

}  // namespace questioneer::banktool
