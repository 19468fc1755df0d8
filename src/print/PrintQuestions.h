#pragma once

#include "base/Next.h"

namespace questioneer {

// "P" in the main menu: the printer prompt, then every question of the bank
// (at most 100) in pages on "LPT1:", then the answer key; ends in the restart.
Next printQuestions(Program& program);

// Where the printer fault screen resumes: the current question sent again
// from its question line, neither read, counted nor numbered again.
Next printCurrentQuestion(Program& program);

}  // namespace questioneer
