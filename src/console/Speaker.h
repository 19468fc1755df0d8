#pragma once

namespace questioneer {

// The speaker. Durations are in units of 1/400 second.
class Speaker {
public:
    virtual ~Speaker() = default;
    // The console's bell, once, after what is queued. It never waits: bells
    // that come while one sounds follow it, and those that pile up beyond a
    // few merge.
    virtual void beep() = 0;
    virtual void tone(int frequency, int units) = 0;
    virtual void silence(int units) = 0;
    // True while anything queued (a tone, a silence, a bell) still sounds.
    virtual bool sounding() = 0;
    // Returns when fewer than `limit` queued tones and silences are still
    // waiting to sound or sounding.
    virtual void waitForRoom(int limit) = 0;
    // Returns when every queued tone and silence has sounded; a bell is not
    // waited for.
    virtual void waitDrained() = 0;
    // Stops at once and empties the queue.
    virtual void stop() = 0;
};

}  // namespace questioneer
