#pragma once

#include "base/Next.h"

namespace questioneer {

// Arms listingFailed, then the viewer screen.
Next enterDirectoryViewer(Program& program);
// Draws the viewer screen and runs its key loop.
Next viewerScreen(Program& program);
Next askDirectory(Program& program);
Next askFileSpec(Program& program);
Next showListing(Program& program);
// The handler of the listing.
Next listingFailed(Program& program);

}  // namespace questioneer
