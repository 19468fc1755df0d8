#pragma once

#include "base/Next.h"
#include "shell/FileNumbers.h"

namespace questioneer {

// The game, entered from the main menu with the statistics screen armed:
// closes a bank left open by an earlier game and opens it afresh.
Next startGame(Program& program);
// Reads the next record (the statistics screen armed for every failure,
// the end of the bank included) and shows it.
Next readNextQuestion(Program& program);
// The question screen of one guess; then its key loop.
Next drawQuestionScreen(Program& program);

}  // namespace questioneer
