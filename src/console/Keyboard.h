#pragma once

#include "console/KeyPress.h"

namespace questioneer {

// The keyboard, polled for one key. A real keyboard with nothing typed sleeps
// until input, a signal or a resize arrives, and may then answer "nothing":
// screens keep their polling loops, and an idle program does not wake.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual KeyPress poll() = 0;
    // Waits a short moment, then throws away every key typed so far.
    virtual void pauseAndFlush() = 0;
};

}  // namespace questioneer
