#pragma once

#include "base/Next.h"

namespace questioneer {

// The colour configuration screen: a menu for the background and one for the
// foreground colour of the ColorScheme, with a sample of the choice; its
// entries are in shell/Steps.h.

// The drawing routines; the two menus end in their own key loop.
Next drawColorScreen(Program& program);
Next drawBackgroundMenu(Program& program);
Next drawForegroundMenu(Program& program);

// Refused with equal colours: five beeps, then the foreground one higher.
void correctEqualColors(Program& program);

}  // namespace questioneer
