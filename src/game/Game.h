#pragma once

#include "base/Next.h"
#include "shell/FileNumbers.h"

namespace questioneer {

// Reads the next record (the statistics screen armed for every failure,
// the end of the bank included) and shows it.
Next readNextQuestion(Program& program);
// The question screen of one guess; then its key loop.
Next drawQuestionScreen(Program& program);

}  // namespace questioneer
