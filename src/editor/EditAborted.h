#pragma once

#include "base/Next.h"

namespace questioneer {

// The handler of a failed save: the error screen and its tune, a key, then
// the data file entry screen, with editAborted still armed.
Next editAborted(Program& program);

}  // namespace questioneer
