#pragma once

#include <cstdint>

#include "console/KeyPress.h"

namespace questioneer {

class Screen;

// Where the screen model is shown. `present` is called before every key poll,
// so the host is updated once per poll, never per character.
class Display {
public:
    virtual ~Display() = default;
    virtual void present(const Screen& screen) = 0;
    // The program ends: put the host display back as it was found.
    virtual void restore() = 0;
};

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

// The speaker. Durations are in units of 1/400 second.
class Speaker {
public:
    virtual ~Speaker() = default;
    // The console's bell, once.
    virtual void beep() = 0;
    virtual void tone(int frequency, int units) = 0;
    virtual void silence(int units) = 0;
    // True while queued tones or silences are still sounding.
    virtual bool sounding() = 0;
    // Returns when fewer than `limit` queued tones and silences are still
    // waiting to sound or sounding.
    virtual void waitForRoom(int limit) = 0;
    // Returns when everything queued has sounded.
    virtual void waitDrained() = 0;
    // Stops at once and empties the queue.
    virtual void stop() = 0;
};

}  // namespace questioneer
