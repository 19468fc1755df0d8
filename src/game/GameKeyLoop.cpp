// The key loop of the question screen.
#include "game/GameKeyLoop.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "console/KeyPress.h"
#include "console/Screen.h"
#include "game/GameLayout.h"
#include "game/Judge.h"
#include "game/StudyGame.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

using namespace game;

namespace {

// Whether the text, written from the typed answer's row, still ends above
// the status rows.
bool answerFits(const Console& c, std::string_view text) {
    Screen probe = c.screen();
    probe.moveTo(kTypedAnswerRow, 1);
    probe.write(text);
    return probe.row() <= kLastAnswerRow;
}

// Where the part of the typed answer that rows 7 to 21 show begins: all of
// it while it fits, and then its last rows, whole rows of the answer going
// off the top as it grows. The answer has no limit, and neither the question
// above it nor the status rows below are written over.
std::size_t shownFrom(const Console& c, std::string_view answer) {
    constexpr std::size_t kRow = 40;
    constexpr std::size_t kCells = kRow * (kLastAnswerRow - kTypedAnswerRow + 1);
    std::size_t from =
        answer.size() <= kCells ? 0 : (answer.size() - kCells + kRow - 1) / kRow * kRow;
    // Control characters may take more room than one cell.
    while (from < answer.size() && !answerFits(c, answer.substr(from))) from += kRow;
    return std::min(from, answer.size());
}

std::string_view shownPart(const Console& c, std::string_view answer) {
    return answer.substr(shownFrom(c, answer));
}

// The rows of the typed answer cleared, when the part shown has moved.
void clearAnswerRows(Console& c) {
    for (int row = kTypedAnswerRow; row <= kLastAnswerRow; ++row) {
        c.locate(row, 1);
        c.write(std::string(40, ' '));
    }
}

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
        c.writeLine(shownPart(c, p.game.typedAnswer));
    }
    p.inverseColors();
    c.locate(kKeyBarRow, 16);
    c.writeLine("F9 - RESTART/F10 - QUIT");
    p.normalColors();
    showStudyKey(p, "F3 - SHOW ANSWER");
}

void removeLastCharacter(Program& p) {
    Console& c = p.console;
    std::string& answer = p.game.typedAnswer;
    if (answer.empty()) {
        c.beep();
        return;
    }
    const std::size_t from = shownFrom(c, answer);
    answer.pop_back();
    if (shownFrom(c, answer) != from) clearAnswerRows(c);
    c.locate(kTypedAnswerRow, 1);
    c.write(shownPart(c, answer));
    c.write(" ");
}

// A character typed into an open answer; everything above "Z" is ignored.
void typeCharacter(Program& p, std::uint8_t ch) {
    Console& c = p.console;
    std::string& answer = p.game.typedAnswer;
    if (ch > 'Z') return;
    const std::string typed(1, static_cast<char>(ch));
    const std::size_t from = shownFrom(c, answer);
    const std::size_t next = shownFrom(c, answer + typed);
    if (next != from) clearAnswerRows(c);
    c.locate(kTypedAnswerRow, 1);
    c.write(std::string_view(answer).substr(std::min(next, answer.size())));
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
            if (key == keys::F(8)) {
                game.soundSwitch = !game.soundSwitch;
                soundFlipped = true;
            }
            // F2: the game is left for good.
            if (key == keys::F(2)) return Next{enterColorSetupFromGame};
            if (key == keys::F(9)) return Next{restartProgram};
            if (key == keys::F(10)) return Next{showStatistics};
            if (key == keys::F(3) && p.study.options.studying) return Next{revealRightAnswer};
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
