#pragma once

#include <string>

#include "base/Next.h"

namespace questioneer {

// Draws the screen with an empty name and runs its key loop. Arms nothing.
Next dataFileEntryRedraw(Program& program);

// The handler of the probe: the offer to create a missing file.
Next offerCreate(Program& program);

// The name as it is probed: ".DAT" added when none of its last four
// characters is a ".".
std::string withDefaultExtension(std::string name);

}  // namespace questioneer
