#pragma once

#include "base/Next.h"

namespace questioneer {

// The end-of-game statistics; ends the program on every path. Also the
// handler that the data file entry screen and the main menu arm.
Next showStatistics(Program& program);

}  // namespace questioneer
