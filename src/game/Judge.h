#pragma once

#include "base/Next.h"

namespace questioneer {

// Judges the answer given; right, wrong, or the right answer revealed.
Next judgeAnswer(Program& program);
// The right answer shown and the question counted as missed: after the
// last wrong guess, or at once by F3 in the study modes.
Next revealRightAnswer(Program& program);

}  // namespace questioneer
