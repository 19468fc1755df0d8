/*
 * Rings through the display, so bell and frames share one output.
 */
#include "platform/TerminalBell.h"

#include "platform/TerminalDisplay.h"

namespace questioneer {

void TerminalBell::beep() {
    display_.bell();
}

}  // namespace questioneer
