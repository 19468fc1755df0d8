#pragma once

#include <optional>

#include "console/Devices.h"
#include "platform/KeyDecoder.h"

namespace questioneer {

class TerminalSession;
class TerminalDisplay;

// The keyboard of the terminal. A poll returns at once when a key is
// waiting; otherwise it sleeps in poll(2) on the terminal and the signal
// pipe for up to 250 ms and then answers nothing, so an idle program wakes
// a few times a second and a key still shows at once.
class TerminalKeyboard : public Keyboard {
public:
    static constexpr int kIdleWaitMs = 250;

    TerminalKeyboard(TerminalSession& session, TerminalDisplay& display);

    KeyPress poll() override;
    void pauseAndFlush() override;

private:
    bool takeKey(KeyPress& key);
    KeyPress pollAfterEnd();

    TerminalSession& session_;
    TerminalDisplay& display_;
    std::optional<KeyDecoder> decoder_;
};

}  // namespace questioneer
