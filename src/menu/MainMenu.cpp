#include "menu/MainMenu.h"

#include "console/KeyPress.h"
#include "editor/QuestionEditor.h"
#include "game/Game.h"
#include "game/Statistics.h"
#include "print/PrintQuestions.h"
#include "shell/Program.h"

namespace questioneer {

Next showMainMenu(Program& p) {
    Console& c = p.console;
    for (;;) {
        c.clearScreen();
        p.trap.armHandler(Next{showStatistics});
        c.setWidth(40);
        c.writeLine("DO YOU WISH TO PLAY THE GAME(G)");
        c.writeLine("OR ADD TO THE QUESTION LIST(Q)");
        c.writeLine("OR PRINT THE QUESTIONS(P)?");
        const KeyPress key = upperKey(KeyPress::character(c.waitKey().first()));
        switch (key.first()) {
            case 'G':
                return Next{startGame};
            case 'Q':
                return Next{runQuestionEditor};
            case 'P':
                return Next{printQuestions};
            default:
                break;
        }
    }
}

}  // namespace questioneer
