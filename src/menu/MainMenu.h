#pragma once

#include "base/Next.h"

namespace questioneer {

// The choice of the game, the question editor or printing; arms the
// statistics screen as the handler.
Next showMainMenu(Program& program);

}  // namespace questioneer
