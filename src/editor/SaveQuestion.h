#pragma once

#include "base/Next.h"
#include "shell/FileNumbers.h"

namespace questioneer {

struct QuestionRecord;

// Appends the finished question to the bank with editAborted armed, empties
// the record and returns the editor's next pass. A failing append goes to
// editAborted through the ErrorTrap.
Next saveQuestion(Program& program, QuestionRecord& record);

}  // namespace questioneer
