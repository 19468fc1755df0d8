#pragma once

#include "base/Next.h"

namespace questioneer {

// Where the printer fault screen resumes: the current question sent again
// from its question line, neither read, counted nor numbered again.
Next printCurrentQuestion(Program& program);

}  // namespace questioneer
