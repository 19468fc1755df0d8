#pragma once

#include <string>
#include <string_view>

#include "bank/QuestionFile.h"
#include "base/Next.h"
#include "console/KeyPress.h"

namespace questioneer {

// The study modes' part of a game, with the bank open for reading under
// the game's number. With no study option each of these leaves the game
// exactly as it is.

// At the start of a game: the history of the bank loaded (when it is
// kept) and the order of play found. Returns where the game goes on: its
// first question, or the notice of a review with nothing due.
Next beginStudyGame(Program& program);
// Before a record is read: the bank is moved to the next record of the
// order, and after the order to the questions missed. At the end this fails
// as the end of the bank does.
void moveToNextStudyQuestion(Program& program);
// A record read: whether it is asked (a question asked already in this
// pass is not asked again).
bool takeStudyQuestion(Program& program, const QuestionRecord& record);
// A question judged: right, or revealed after `guesses` wrong answers. It
// is kept until the key that leaves its screen (finishJudgedQuestion).
void recordJudgedQuestion(Program& program, bool right, float guesses);
// Whether F4 would change the judgement waiting.
bool judgedAgain(const Program& program);
// The key that left a judged question's screen: F4 ("I was right") makes it
// Good. The history records it; a history that cannot be written is passed
// over, never a reason to stop the game. A miss is asked again later in
// the session.
void finishJudgedQuestion(Program& program, const KeyPress& key);
// Whether the typed answer is the right one: exactly as stored, but in the
// study modes with blanks at either end and repeated blanks not counted.
bool answerMatches(const Program& program, const std::string& typed, const std::string& correct);
// Row 24 in the study modes: the key the screen offers, or blanks.
void showStudyKey(Program& program, std::string_view text);
// A review with nothing due: says so, then ends as a game with no answers.
Next showNothingDue(Program& program);

}  // namespace questioneer
