#pragma once

#include "base/Next.h"

namespace questioneer {

// The handler of a question line the printer did not take: any key sends the
// question again, F9 restarts the program.
Next printerFaultScreen(Program& program);

}  // namespace questioneer
