#pragma once

#include "base/Next.h"

namespace questioneer {

// The steps by which one screen goes on to another. A screen names where it
// goes next from this header alone, never from another screen's folder, so
// the screens stand side by side on the shell. A step that only its own
// folder names is declared in that folder.

// The shell (shell/).
Next restartProgram(Program& program);
Next quitProgram(Program& program);
// quitProgram as the data file entry screen does it: the width first, then
// grey on black.
Next quitProgramWidthFirst(Program& program);
// The last step of every way out: the teardown, then the display restored.
Next endProgram(Program& program);

// Data file entry (fileselect/).
// From the restart: the normal colours, the statistics screen armed as the
// handler, then dataFileEntryReset.
Next dataFileEntry(Program& program);
// Closes the bank a game or printing left open, sound on, the game counters
// zeroed, then dataFileEntryRedraw. Arms nothing.
Next dataFileEntryReset(Program& program);

// The main menu (menu/): the choice of the game, the question editor or
// printing; arms the statistics screen as the handler.
Next showMainMenu(Program& program);

// The question editor (editor/). One pass: the screen drawn afresh with
// every field empty, the type, the question, then the five answers and the
// letter of the right one or the text of the right answer; the finished
// question is saved and the next pass begins. Left only with F9, F10 or a
// failing save.
Next runQuestionEditor(Program& program);

// The game (game/), entered from the main menu with the statistics screen
// armed: closes a bank left open by an earlier game and opens it afresh.
Next startGame(Program& program);
// The end-of-game statistics; ends the program on every path. Also the
// handler that the data file entry screen and the main menu arm.
Next showStatistics(Program& program);

// Printing (print/): the printer prompt, then every question of the bank
// (at most 100) in pages on "LPT1:", then the answer key; ends in the
// restart.
Next printQuestions(Program& program);

// The colour configuration screen (colors/), in 80 columns. It never
// returns to the screen that entered it: "T" always goes on to data file
// entry, in 40 columns, with the chosen colours in force.
// F1 on the data file entry screen: the whole screen is drawn.
Next enterColorSetup(Program& program);
// F2 in the game: only the background menu is drawn (the game is abandoned),
// so the menu bar and the save hint are missing until the first full draw.
Next enterColorSetupFromGame(Program& program);

}  // namespace questioneer
