#pragma once

#include "base/Next.h"

namespace questioneer {

// The key loop of the question screen, until an answer is to be judged or
// the game is left.
Next pollAnswerKeys(Program& program);

}  // namespace questioneer
