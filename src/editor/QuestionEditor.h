#pragma once

#include "base/Next.h"

namespace questioneer {

// One pass of the question editor: the screen drawn afresh with every field
// empty, the type, the question, then the five answers and the letter of the
// right one or the text of the right answer; the finished question is saved
// and the next pass begins. Left only with F9, F10 or a failing save.
Next runQuestionEditor(Program& program);

}  // namespace questioneer
