#pragma once

#include <optional>

#include "console/Devices.h"
#include "platform/KeyDecoder.h"

namespace questioneer {

class TerminalSession;
class TerminalDisplay;

// The keyboard of the terminal. A poll returns at once when a key is
// waiting; otherwise it sleeps in poll(2) on the terminal and the signal
// pipe, with no timeout, until input, a signal or a resize arrives: an idle
// program never wakes. It then answers nothing when no key came (a resize, a
// key without a PC meaning), which the screens' polling loops take in their
// stride.
class TerminalKeyboard : public Keyboard {
public:
    TerminalKeyboard(TerminalSession& session, TerminalDisplay& display);

    KeyPress poll() override;
    void pauseAndFlush() override;

private:
    bool takeKey(KeyPress& key);
    // Sleeps until the terminal or the signal pipe is readable; the signal
    // pipe is emptied and the signals acted on. Returns the terminal's revents.
    short waitForInput();
    KeyPress pollAfterEnd();

    TerminalSession& session_;
    TerminalDisplay& display_;
    std::optional<KeyDecoder> decoder_;
};

}  // namespace questioneer
