// Judging an answer: right, wrong, or wrong once too often and revealed.
#include "game/Judge.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "game/Game.h"
#include "game/GameLayout.h"
#include "game/StudyGame.h"
#include "shell/AnswerTunes.h"
#include "shell/Program.h"

namespace questioneer {

using namespace game;

namespace {

// The wrong answers after which the right one is shown.
constexpr float kOpenGuessLimit = 3;
// A player who tries a different letter each time has used all five by this count, so no letter is
// left untried when the answer is revealed.
constexpr float kChoiceGuessLimit = 5;

constexpr int kBlinkingGrey = 23;
constexpr int kBlinkingWhite = 31;

// The key that leaves a judged question's screen. In the study modes row 24
// offers F4 where it would change a miss into "I was right".
KeyPress waitToContinue(Program& p, std::string_view prompt) {
    p.console.locate(kStatusRow, 1);
    p.console.writeLine(prompt);
    showStudyKey(p, judgedAgain(p) ? "F4 - I WAS RIGHT" : "");
    return p.console.waitKey();
}

Next answeredRight(Program& p) {
    Console& c = p.console;
    GameState& game = p.game;
    recordJudgedQuestion(p, true, game.guessesThisQuestion);
    if (game.guessesThisQuestion == 1) game.stats.firstGuessCorrect += 1;
    game.guessesThisQuestion = 0;
    c.locate(20, 1);
    game.stats.questionsCorrect += 1;
    game.stats.totalGuesses += 1;
    c.setColors(kBlinkingGrey);
    if (game.soundSwitch) c.playTune(kRightAnswerTune);
    c.writeLine("RIGHT!!!!");
    p.normalColors();
    finishJudgedQuestion(p, waitToContinue(p, "Press any key to continue               "));
    return Next{readNextQuestion};
}

// The right answer lit where it stands; returns the text that row 20 shows.
std::string lightRightAnswer(Program& p) {
    Console& c = p.console;
    const QuestionRecord& question = p.game.question;
    c.setColors(kBlinkingWhite, 0);
    if (isOpenQuestion(p.game)) {
        c.locate(kTypedAnswerRow, 1);
        c.writeGlyphs(question.correct);
        c.writeLine();
        return question.correct;
    }
    // A stored letter outside "A"-"E" has no line to light: it is shown as it is.
    const int index = answerIndex(question.correct);
    if (index < 0) return question.correct;
    writeAnswerLine(c, question, index);
    // A stored "C" whose third answer is PARIS gives "C. PARIS", the same form as the lit line.
    return question.correct + ". " + question.answers[static_cast<std::size_t>(index)];
}

}  // namespace

Next revealRightAnswer(Program& p) {
    Console& c = p.console;
    recordJudgedQuestion(p, false, p.game.guessesThisQuestion);
    p.game.guessesThisQuestion = 0;
    const std::string shown = lightRightAnswer(p);
    p.normalColors();
    c.locate(19, 1);
    c.writeLine("THE RIGHT ANSWER IS:");
    c.locate(20, 1);
    c.writeGlyphs(shown);
    c.writeZone("");
    finishJudgedQuestion(p, waitToContinue(p, "Press any key to continue"));
    return Next{readNextQuestion};
}

namespace {

Next answeredWrong(Program& p) {
    Console& c = p.console;
    GameState& game = p.game;
    c.locate(20, 1);
    c.setColors(kBlinkingGrey);
    game.stats.totalGuesses += 1;
    if (game.soundSwitch) c.playTune(kWrongAnswerTune);
    const float limit = isOpenQuestion(game) ? kOpenGuessLimit : kChoiceGuessLimit;
    if (game.guessesThisQuestion == limit) return revealRightAnswer(p);
    c.locate(20, 1);
    c.setColors(kBlinkingGrey);
    c.writeLine("WRONG!!!!");
    p.normalColors();
    // A miss that is not the last guess: F4 says it was right all the same.
    recordJudgedQuestion(p, false, game.guessesThisQuestion);
    const KeyPress key = waitToContinue(p, "Press any key to continue               ");
    if (key == keys::F(4) && judgedAgain(p)) {
        finishJudgedQuestion(p, key);
        return Next{readNextQuestion};
    }
    p.study.pending.reset();
    return Next{drawQuestionScreen};
}

}  // namespace

Next judgeAnswer(Program& p) {
    Console& c = p.console;
    GameState& game = p.game;
    if (!isOpenQuestion(game)) {
        std::string& answer = game.typedAnswer;
        answer.resize(std::min<std::size_t>(answer.size(), 1));
        if (!answer.empty() && answer[0] >= 'a' && answer[0] <= 'z') answer[0] -= 'a' - 'A';
        if (const int index = answerIndex(answer); index >= 0) {
            p.inverseColors();
            writeAnswerLine(c, game.question, index);
            p.normalColors();
        }
    }
    game.guessesThisQuestion += 1;
    // Exactly as stored: case and every blank count (the study modes pass
    // over extra blanks).
    if (answerMatches(p, game.typedAnswer, game.question.correct)) return answeredRight(p);
    return answeredWrong(p);
}

}  // namespace questioneer
