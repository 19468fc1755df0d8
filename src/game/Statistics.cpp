#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

namespace {

// A free row: the rating stays visible until the key.
constexpr int kRatingRow = 12;

void writeRating(Console& c, double ratio) {
    // Each true test writes over the one before, so the last true one stays.
    auto rate = [&c](const char* text) {
        c.locate(kRatingRow, 1);
        c.writeLine(text);
    };
    if (ratio == 1) rate("SUPBERB    ");
    if (ratio < 1) rate("OUTSTANDING");
    if (ratio < 0.75) rate("VERY GOOD  ");
    if (ratio < 0.5) rate("GOOD       ");
    if (ratio < 0.25) rate("NOT SO HOT ");
    if (ratio < static_cast<double>(0.1f)) rate("YOU STINK   ");
}

}  // namespace

Next showStatistics(Program& p) {
    Console& c = p.console;
    const GameStats& s = p.game.stats;
    c.clearScreen();
    c.write("IT TOOK YOU ");
    c.writeNumber(s.totalGuesses);
    c.writeLine(" GUESS(ES) TO GET");
    c.writeNumber(s.questionsCorrect);
    c.writeLine(" QUESTION(S) CORRECT.");
    // Once the counters are on the screen a failure ends the program and
    // leaves the screen as it is. This screen is mostly reached as the
    // handler of a failure (the end of the bank); that handling ends here,
    // or a further failure would be reported instead.
    p.trap.armHandler(Next{endProgram});
    (void)p.trap.resumeAt(Next{});
    if (s.questionsCorrect == 0 || s.totalGuesses == 0) {
        c.clearScreen();
        return Next{endProgram};
    }
    const double total = s.totalGuesses;
    const double correct = s.questionsCorrect;
    const double firstGuess = s.firstGuessCorrect;
    writeRating(c, correct / total);
    c.locate(4, 1);
    c.write("IT TOOK YOU AN AVERAGE OF ");
    c.writeNumberLine(static_cast<float>(total / correct));
    c.writeLine("GUESS(ES) PER QUESTION YOU GOT RIGHT");
    c.locate(7, 1);
    c.write("YOU GOT AN AVERAGE OF ");
    c.writeNumber(static_cast<float>(firstGuess * 100 / correct));
    c.writeLine("%");
    c.writeLine("RIGHT ON THE FIRST GUESS");
    c.locate(10, 1);
    c.writeLine("THANK YOU FOR PLAYING");
    c.locate(22, 1);
    c.writeLine("Press any key to return to DOS");
    p.normalColors();
    c.waitKey();
    c.setColors(7, 0);
    c.clearScreen();
    return Next{endProgram};
}

}  // namespace questioneer
