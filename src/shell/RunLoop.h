#pragma once

#include "base/Next.h"

namespace questioneer {

// The only loop that moves between screens: the stack stays flat however
// many screens are visited. A DeviceError thrown by a step goes to the
// ErrorTrap, which names the step to continue with.
void runProgram(Program& program, Next next);

// Writes the report of an unhandled failure (the trap's failure()), waits for
// a key and ends the program.
Next reportUnhandledFailure(Program& program);

}  // namespace questioneer
