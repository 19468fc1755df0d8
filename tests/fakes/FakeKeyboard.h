#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "console/KeyPress.h"
#include "console/Keyboard.h"
#include "fakes/EventLog.h"

namespace questioneer::fakes {

// Keys a test presses, handed out one per poll. A scripted KeyPress{} is
// answered as "no key" by its poll. What happens when the script has run out
// depends on the mode:
// - AnswerNoKey: every poll answers "no key" (for a console driven on the
//   test's own thread; a program that polls for ever is stopped loudly);
// - WaitForTest: the poll waits (the run is idle) until the test presses more
//   keys or stops the run (for a program on its own thread).
class FakeKeyboard : public Keyboard {
public:
    enum class WhenEmpty { AnswerNoKey, WaitForTest };
    // Thrown by a poll of a run that is being stopped, or of a script that
    // the program keeps polling past its end.
    struct Stopped {};

    explicit FakeKeyboard(WhenEmpty whenEmpty = WhenEmpty::AnswerNoKey, EventLog* log = nullptr)
        : whenEmpty_(whenEmpty), log_(log) {}

    KeyPress poll() override;
    // Drops the keys pressed so far, without waiting.
    void pauseAndFlush() override;

    // Test side: queues the keys without waiting.
    void queue(const std::vector<KeyPress>& keys);
    void press(const KeyPress& key) { queue({key}); }
    void type(std::string_view text);
    // WaitForTest: waits until the program is idle again or has ended.
    void waitIdleOrEnded();
    // Program side: the program has ended (or stopped).
    void finished();
    // Makes the waiting poll leave the program.
    void stop();
    bool ended() const;
    // Keys queued and not yet taken.
    std::size_t pending() const;

private:
    WhenEmpty whenEmpty_;
    EventLog* log_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<KeyPress> queue_;
    int idlePolls_ = 0;
    bool idle_ = false;
    bool ended_ = false;
    bool stopping_ = false;
};

}  // namespace questioneer::fakes
