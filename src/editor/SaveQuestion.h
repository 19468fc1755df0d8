#pragma once

#include "base/Next.h"

namespace questioneer {

struct QuestionRecord;

// The file number under which a question is appended to the bank.
inline constexpr int kBankAppendNumber = 1;

// Appends the finished question to the bank with editAborted armed, empties
// the record and returns the editor's next pass. A failing append goes to
// editAborted through the ErrorTrap.
Next saveQuestion(Program& program, QuestionRecord& record);

}  // namespace questioneer
