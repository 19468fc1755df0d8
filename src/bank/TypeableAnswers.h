#pragma once

#include <cstddef>
#include <string_view>

namespace questioneer {

// Which right answers a player can give in the game's key loop.
//
// An open answer is typed key by key. Letters arrive upper-cased, so a small
// letter in the stored answer can never be matched; Enter, "?" and "." judge
// the answer at once, Backspace removes a character, Ctrl+C and Esc only
// beep, Ctrl+@ and Delete are no characters at all, and every character above
// "Z" is ignored. Every other character up to "Z" (the blank, digits, the
// remaining punctuation, the other control characters) is taken as typed.
// Returns the index of the first character of `answer` that cannot be typed
// so, or npos when all of it can.
std::size_t untypeableAt(std::string_view answer);

// A multiple-choice question is answered with one letter key, A to E.
bool isAnswerLetter(std::string_view correct);

}  // namespace questioneer
