#pragma once

#include <chrono>
#include <optional>

namespace questioneer {

// When the terminal's bell rings: a quarter second apart, the length of the
// bell the sound card plays, as the silent output keeps time. Terminals
// (and tmux) make one bell of those that come close together, so a bell
// asked for while the last one still "sounds" waits its turn; the caller
// rings it when it is due, without holding the keys for it. Of bells that
// pile up a few wait and the rest merge into them. No terminal and no clock
// of its own here: the times are given.
class BellPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kSpacing = std::chrono::milliseconds(250);
    static constexpr int kMostWaiting = 4;

    // A bell is asked for at `now`: true when it rings at once; otherwise it
    // waits (or merges into those that wait).
    bool ask(Clock::time_point now);
    // True when a waiting bell is due at `now`; it then counts as rung.
    bool due(Clock::time_point now);
    // When the next waiting bell is due; nothing when none waits.
    std::optional<Clock::time_point> next() const;

private:
    std::optional<Clock::time_point> free_;  // when the last bell has ended
    int waiting_ = 0;
};

}  // namespace questioneer
