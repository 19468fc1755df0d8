#pragma once

#include "console/Speaker.h"

namespace questioneer {

class TerminalDisplay;

// The speaker for a terminal without sound: the bell rings the terminal's
// bell; tones and silences are not heard (the SDL speaker plays them).
class TerminalBell : public Speaker {
public:
    explicit TerminalBell(TerminalDisplay& display) : display_(display) {}

    void beep() override;
    void tone(int, int) override {}
    void silence(int) override {}
    bool sounding() override { return false; }
    void waitForRoom(int) override {}
    void waitDrained() override {}
    void stop() override {}

private:
    TerminalDisplay& display_;
};

}  // namespace questioneer
