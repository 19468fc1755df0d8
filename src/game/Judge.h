#pragma once

#include "base/Next.h"

namespace questioneer {

// Judges the answer given; right, wrong, or the right answer revealed.
Next judgeAnswer(Program& program);

}  // namespace questioneer
