#pragma once

#include <optional>

#include "base/DeviceError.h"
#include "base/Next.h"

namespace questioneer {

// Start-up: reads "COLOR.DAT", shows the title box (and the notice when the
// colour file is missing), then continues with restartProgram.
Next startProgram(Program& program);

// The start-up handler: the defaults, the marker, then the title box.
Next startupFailed(Program& program);
// Start-up from drawing the title box on (where the start-up handler resumes).
Next showTitle(Program& program);

// What every way out of a run does (the end, a restart, the report of an
// unhandled failure): a print job in progress finished, all files closed, the
// tune stopped and its state reset. Never fails.
void tearDownRun(Program& program);
// A print job in progress handed to the printer. Never fails, since this is
// a way out: a hand-over that failed is returned instead (its place says
// where the printout was kept), for the caller to tell.
std::optional<DeviceError> finishPrintJob(Program& program);

}  // namespace questioneer
