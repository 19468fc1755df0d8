#include "devices/ErrorTrap.h"

namespace questioneer {

void ErrorTrap::disarmHandler() {
    handler_ = {};
    // The run loop hands this to dispatch, which, still handling, reports it.
    if (handling_) throw failure_;
}

Next ErrorTrap::resumeAt(Next step) {
    handling_ = false;
    return step;
}

void ErrorTrap::clearTrap() {
    handler_ = {};
    handling_ = false;
}

Next ErrorTrap::dispatch(const DeviceError& error) {
    failure_ = error;
    if (armed() && !handling_) {
        handling_ = true;
        return handler_;
    }
    return report_;
}

}  // namespace questioneer
