#pragma once

#include "base/Next.h"

namespace questioneer {

// The study modes' part of a game, with the bank open for reading under
// the game's number. With no study option each of these leaves the game
// exactly as it is.

// At the start of a game: the history of the bank loaded (when it is
// kept) and the order of play found. Returns where the game goes on: its
// first question, or the notice of a review with nothing due.
Next beginStudyGame(Program& program);
// Before a record is read: the bank is moved to the next record of the
// order. At the end of the order this fails as the end of the bank does.
void moveToNextStudyQuestion(Program& program);
// A question judged: right, or revealed after `guesses` wrong answers.
// The history records it; a history that cannot be written is passed
// over, never a reason to stop the game.
void recordJudgedQuestion(Program& program, bool right, float guesses);
// A review with nothing due: says so, then ends as a game with no answers.
Next showNothingDue(Program& program);

}  // namespace questioneer
