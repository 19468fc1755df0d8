// The key loop of the question screen.
#include <string>

#include "colors/ColorSetup.h"
#include "console/KeyPress.h"
#include "console/Screen.h"
#include "game/Game.h"
#include "game/GameLayout.h"
#include "game/Statistics.h"
#include "shell/Program.h"
#include "shell/ProgramShell.h"

namespace questioneer {

using namespace game;

namespace {

// Rows 22 and 23, rewritten on every pass; after F8 the typed answer of an
// open question is shown again as well.
void drawStatusRows(Program& p, bool redrawAnswer) {
    Console& c = p.console;
    const bool sound = p.game.soundSwitch;
    p.normalColors();
    c.locate(kStatusRow, 1);
    c.writeLine(sound ? "The sound is now:  ON " : "The sound is now:  OFF");
    p.inverseColors();
    c.locate(kKeyBarRow, 1);
    c.writeLine(sound ? "F8 - SOUND OFF/" : "F8 - SOUND ON /");
    if (redrawAnswer && isOpenQuestion(p.game)) {
        p.normalColors();
        c.locate(kTypedAnswerRow, 1);
        c.write(std::string(38, ' '));
        c.locate(kTypedAnswerRow, 1);
        c.writeLine(p.game.typedAnswer);
    }
    p.inverseColors();
    c.locate(kKeyBarRow, 16);
    c.writeLine("F9 - RESTART/F10 - QUIT");
    p.normalColors();
}

// Whether the typed answer, written from its row, still ends above the
// status rows. A longer answer would run into them and at last scroll the
// question off the screen, so a character that goes past them is refused.
bool answerFits(const Console& c, const std::string& answer) {
    Screen probe = c.screen();
    probe.moveTo(kTypedAnswerRow, 1);
    probe.write(answer);
    return probe.row() <= kLastAnswerRow;
}

void removeLastCharacter(Program& p) {
    Console& c = p.console;
    std::string& answer = p.game.typedAnswer;
    if (answer.empty()) {
        c.beep();
        return;
    }
    answer.pop_back();
    c.locate(kTypedAnswerRow, 1);
    c.write(answer);
    c.write(" ");
}

// A character typed into an open answer; everything above "Z" is ignored.
void typeCharacter(Program& p, std::uint8_t ch) {
    Console& c = p.console;
    std::string& answer = p.game.typedAnswer;
    if (ch > 'Z') return;
    const std::string typed(1, static_cast<char>(ch));
    if (!answerFits(c, answer + typed)) {
        c.beep();
        return;
    }
    c.locate(kTypedAnswerRow, 1);
    c.write(answer);
    answer += typed;
    c.write(typed);
}

}  // namespace

Next pollAnswerKeys(Program& p) {
    Console& c = p.console;
    GameState& game = p.game;
    const bool open = isOpenQuestion(game);
    bool soundFlipped = false;
    for (;;) {
        drawStatusRows(p, soundFlipped);
        soundFlipped = false;
        // A multiple-choice answer is the key of this poll alone, as if a
        // poll that found no key came between any two keys: a waiting
        // keyboard gives none when keys follow each other quickly.
        if (!open) game.typedAnswer.clear();
        const KeyPress key = upperKey(c.readKey());
        if (key.none()) continue;
        if (key.isExtended()) {
            switch (key.scan()) {
                case keys::kScanF1 + 7:  // F8
                    game.soundSwitch = !game.soundSwitch;
                    soundFlipped = true;
                    break;
                case keys::kScanF1 + 1:  // F2: the game is left for good.
                    return Next{enterColorSetupFromGame};
                case keys::kScanF1 + 8:  // F9
                    return Next{restartProgram};
                case keys::kScanF1 + 9:  // F10
                    return Next{showStatistics};
                default:
                    break;
            }
            continue;
        }
        const std::uint8_t ch = key.first();
        switch (ch) {
            case keys::kBackspace:
                removeLastCharacter(p);
                break;
            case ' ':
                game.typedAnswer += ' ';
                break;
            case keys::kEnter:
            case '?':
            case '.':
                return Next{judgeAnswer};
            case keys::kCtrlC:
            case keys::kEsc:
                c.beep();
                break;
            default:
                if (open) {
                    typeCharacter(p, ch);
                } else {
                    game.typedAnswer = key.text();
                    if (answerIndex(game.typedAnswer) >= 0) return Next{judgeAnswer};
                }
                break;
        }
    }
}

}  // namespace questioneer
