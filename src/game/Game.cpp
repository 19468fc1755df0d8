#include "game/Game.h"

#include <string>

#include "bank/QuestionFile.h"
#include "game/GameKeyLoop.h"
#include "game/GameLayout.h"
#include "game/StudyGame.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

using namespace game;

namespace {

// A record that is neither a multiple-choice nor an open question (a bank
// edited by hand) cannot be asked. Rather than show the question before it
// once more, the player is told so and the game goes on with the next record.
Next showUnreadableQuestion(Program& p, const std::string& type) {
    Console& c = p.console;
    p.normalColors();
    c.locate(1, 1);
    c.write("QUESTION #");
    c.writeNumberLine(p.game.stats.questionNumber);
    c.locate(3, 1);
    c.writeLine("THIS QUESTION CANNOT BE ASKED:");
    c.writeLine("ITS TYPE IN THE DATA FILE IS NOT Y OR N");
    c.locate(6, 1);
    c.writeGlyphs("\"" + type + "\"");
    c.writeLine();
    c.locate(kStatusRow, 1);
    c.writeLine("Press any key to continue");
    c.waitKey();
    return Next{readNextQuestion};
}

}  // namespace

Next startGame(Program& p) {
    p.console.clearScreen();
    // A game left through F2, or by a restart that kept the files, may still
    // hold the bank open.
    if (p.files.isOpen(kGameBankFile)) p.files.closeFile(kGameBankFile);
    p.files.openFile(p.bankName, kGameBankFile, FileMode::Input);
    return beginStudyGame(p);
}

Next readNextQuestion(Program& p) {
    GameState& game = p.game;
    game.typedAnswer.clear();
    p.console.clearScreen();
    // Every failure from here on, the end of the bank included, ends the game.
    p.trap.armHandler(Next{showStatistics});
    moveToNextStudyQuestion(p);
    // Read into a record of its own: a read that fails part-way leaves the
    // question and the counters as they were.
    QuestionRecord record = readQuestion(p.files, kGameBankFile);
    if (!takeStudyQuestion(p, record)) return Next{readNextQuestion};
    game.guessesThisQuestion = 0;
    game.stats.questionNumber += 1;
    if (record.type != "Y" && record.type != "N") return showUnreadableQuestion(p, record.type);
    game.question = std::move(record);
    return Next{drawQuestionScreen};
}

Next drawQuestionScreen(Program& p) {
    Console& c = p.console;
    GameState& game = p.game;
    const bool open = isOpenQuestion(game);
    game.typedAnswer.clear();
    p.normalColors();
    c.clearScreen();
    if (open) {
        c.locate(kStatusRow, 20);
        p.inverseColors();
        c.write("BKSP-DEL LAST LETTER");
    }
    game.stats.guessNumber += 1;
    c.locate(kStatusRow, 1);
    p.normalColors();
    c.write(std::string(24, ' '));
    c.setWidth(40);
    c.locate(1, 1);
    c.write("QUESTION #");
    c.writeNumberLine(game.stats.questionNumber);
    c.locate(1, 25);
    c.write("GUESS #");
    c.writeNumberLine(game.stats.guessNumber);
    c.locate(3, 1);
    c.writeGlyphs(game.question.question);
    c.writeLine();
    if (!open) {
        for (int index = 0; index < 5; ++index) writeAnswerLine(c, game.question, index);
    }
    c.locate(open ? 6 : 15, 1);
    c.write("PLEASE TYPE IN THE ANSWER.  ");
    if (open) c.locate(kTypedAnswerRow, 1);
    return Next{pollAnswerKeys};
}

}  // namespace questioneer
