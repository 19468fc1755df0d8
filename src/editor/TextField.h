#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Next.h"

namespace questioneer {

// The editor's one kind of text entry, used for the question, the five
// answers and the open question's correct answer.
struct TextField {
    std::string_view label;
    int labelRow = 1;
    int labelColumn = 1;
    // The question's and the correct answer's labels end their line; the
    // answers' labels leave the cursor right after them.
    bool lineEndAfterLabel = false;
    int textRow = 1;
    int textColumn = 1;
    // The open question's correct-answer field: Ctrl+C is ignored without a
    // beep, and Backspace blanks this many cells from the text start before
    // the text is written again (0: none).
    bool silentCtrlC = false;
    int blanksBeforeRewrite = 0;

    std::string text;
};

// The longest text a field takes: the longest item the bank's reader can
// read back, so that the editor never writes a bank that cannot be read.
inline constexpr std::size_t kMaxFieldLength = 65535;

// Writes the label and takes keys until Enter (the result is empty, the text
// is in field.text) or F9 / F10 (the result is the restart or the quit).
std::optional<Next> runTextField(Program& program, TextField& field);

}  // namespace questioneer
