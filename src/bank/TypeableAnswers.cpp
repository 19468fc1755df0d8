#include "bank/TypeableAnswers.h"

namespace questioneer {

namespace {

bool typeable(unsigned char c) {
    switch (c) {
        case 0:    // Ctrl+@ arrives as an extended key
        case 3:    // Ctrl+C beeps
        case 8:    // Backspace
        case 13:   // Enter judges
        case 27:   // Esc beeps
        case '.':  // judges
        case '?':  // judges
            return false;
        default:
            return c <= 'Z';
    }
}

}  // namespace

std::size_t untypeableAt(std::string_view answer) {
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (!typeable(static_cast<unsigned char>(answer[i]))) return i;
    }
    return std::string_view::npos;
}

bool isAnswerLetter(std::string_view correct) {
    return correct.size() == 1 && correct[0] >= 'A' && correct[0] <= 'E';
}

}  // namespace questioneer
