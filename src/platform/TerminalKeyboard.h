#pragma once

#include <chrono>

#include "console/Keyboard.h"
#include "platform/KeyReader.h"

namespace questioneer {

class TerminalSession;
class TerminalDisplay;

// The keyboard of the terminal, read in raw mode. A poll returns at once
// when a key is waiting among the bytes already read; otherwise it sleeps in
// one poll(2) on the terminal and the signal pipe, with no timeout (only an
// escape sequence begun waits its escape delay, ESCDELAY or 100 ms after its
// last byte, and a bell that waits its turn wakes it), and takes what one
// read(2) brings. An idle program never wakes. It answers nothing when no key came
// (a resize, a key without a PC meaning), which the screens' polling loops
// take in their stride.
class TerminalKeyboard : public Keyboard {
public:
    TerminalKeyboard(TerminalSession& session, TerminalDisplay& display);

    KeyPress poll() override;
    void pauseAndFlush() override;

private:
    bool takeKey(KeyPress& key);
    // Sleeps until the terminal or the signal pipe is readable, or the
    // timeout (ms, -1 none) passes; the signal pipe is emptied and the
    // signals acted on. Returns the terminal's revents; `timedOut` says
    // whether the timeout passed.
    short waitForInput(int timeout, bool* timedOut = nullptr);
    // Reads what the terminal has; false when it is gone.
    bool readInput();
    KeyPress pollAfterEnd();

    // How long the wait for input may sleep (ms, -1: for ever).
    int sleepLimit(bool waiting) const;

    TerminalSession& session_;
    TerminalDisplay& display_;
    KeyReader reader_;
    unsigned flushesSeen_ = 0;
    const std::chrono::milliseconds escapeDelay_;
    std::chrono::steady_clock::time_point lastInput_{};
};

}  // namespace questioneer
