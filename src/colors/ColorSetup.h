#pragma once

#include "base/Next.h"

namespace questioneer {

// The colour configuration screen, in 80 columns: a menu for the background
// and one for the foreground colour of the ColorScheme, with a sample of the
// choice. It never returns to the screen that entered it: "T" always goes on
// to data file entry, in 40 columns, with the chosen colours in force.

// F1 on the data file entry screen: the whole screen is drawn.
Next enterColorSetup(Program& program);
// F2 in the game: only the background menu is drawn (the game is abandoned),
// so the menu bar and the save hint are missing until the first full draw.
Next enterColorSetupFromGame(Program& program);

// The drawing routines; the two menus end in their own key loop.
Next drawColorScreen(Program& program);
Next drawBackgroundMenu(Program& program);
Next drawForegroundMenu(Program& program);

// Refused with equal colours: five beeps, then the foreground one higher.
void correctEqualColors(Program& program);

}  // namespace questioneer
