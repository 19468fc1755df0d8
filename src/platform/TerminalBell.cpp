#include "platform/TerminalBell.h"

#include "platform/Curses.h"
#include "platform/TerminalSession.h"

namespace questioneer {

void TerminalBell::beep() {
    if (session_.active()) ::beep();
}

}  // namespace questioneer
