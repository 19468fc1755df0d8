/*
 * Shows the menu and waits for a key until G, Q or P picks the next step, which is returned to the
 * caller rather than run here.
 */
#include "console/KeyPress.h"
#include "shell/Program.h"
#include "shell/Steps.h"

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
            // Another key only leaves the switch, so the loop clears the screen and asks again.
            default:
                break;
        }
    }
}

}  // namespace questioneer
