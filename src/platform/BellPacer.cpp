/*
 * Spaces bells by a count of those waiting and the earliest time for the next.
 */
#include "platform/BellPacer.h"

namespace questioneer {

bool BellPacer::ask(Clock::time_point now) {
    if (waiting_ == 0 && (!free_ || now >= *free_)) {
        free_ = now + kSpacing;
        return true;
    }
    if (waiting_ < kMostWaiting) ++waiting_;
    return false;
}

bool BellPacer::due(Clock::time_point now) {
    // A bell waits only once an earlier one has set free_, so it holds a time here.
    if (waiting_ == 0 || now < *free_) return false;
    --waiting_;
    free_ = now + kSpacing;
    return true;
}

std::optional<BellPacer::Clock::time_point> BellPacer::next() const {
    if (waiting_ == 0) return std::nullopt;
    return free_;
}

}  // namespace questioneer
