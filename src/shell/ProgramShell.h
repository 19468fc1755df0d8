#pragma once

#include "shell/Next.h"

namespace questioneer {

// Start-up: reads "COLOR.DAT", shows the title box (and the notice when the
// colour file is missing), then continues with restartProgram.
Next startProgram(Program& program);
Next restartProgram(Program& program);
Next quitProgram(Program& program);

}  // namespace questioneer
