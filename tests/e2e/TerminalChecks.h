#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include "pty/PtyTerminal.h"

namespace questioneer::e2e {

// The terminal as the program found it: line editing, echo and signals on,
// the normal screen, the cursor shown.
inline void expectTerminalGivenBack(PtyTerminal& term) {
    termios modes = term.modes();
    EXPECT_TRUE(modes.c_lflag & ICANON);
    EXPECT_TRUE(modes.c_lflag & ECHO);
    EXPECT_TRUE(modes.c_lflag & ISIG);
    EXPECT_FALSE(term.altScreen());
    EXPECT_TRUE(term.cursorVisible());
}

}  // namespace questioneer::e2e
