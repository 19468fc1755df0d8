#pragma once

#include <string>

#include "base/Next.h"

namespace questioneer {

// From the restart: the normal colours, the statistics screen armed as the
// handler, then dataFileEntryReset.
Next dataFileEntry(Program& program);
// Closes the bank a game or printing left open, sound on, the game counters
// zeroed, then dataFileEntryRedraw. Arms nothing.
Next dataFileEntryReset(Program& program);
// Draws the screen with an empty name and runs its key loop. Arms nothing.
Next dataFileEntryRedraw(Program& program);

// The handler of the probe: the offer to create a missing file.
Next offerCreate(Program& program);

// The name as it is probed: ".DAT" added when none of its last four
// characters is a ".".
std::string withDefaultExtension(std::string name);

}  // namespace questioneer
