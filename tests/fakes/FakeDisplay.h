#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "console/Display.h"
#include "console/Screen.h"
#include "fakes/EventLog.h"

namespace questioneer::fakes {

// Shows nothing (tests read the Console's screen model); counts presents and
// restores, and notes whether the cursor was shown at each present. A test
// can look at each screen as it is presented (on the program's thread), to
// see what the terminal shows at a given moment.
class FakeDisplay : public Display {
public:
    explicit FakeDisplay(EventLog* log = nullptr) : log_(log) {}
    void present(const Screen& screen) override {
        note(log_, "present");
        cursorShownAtPresent_.push_back(screen.cursorVisible());
        if (onPresent_) onPresent_(screen);
    }
    void restore() override {
        note(log_, "restore");
        ++restores_;
    }

    void onPresent(std::function<void(const Screen&)> look) { onPresent_ = std::move(look); }
    int restores() const { return restores_; }
    const std::vector<bool>& cursorShownAtPresent() const { return cursorShownAtPresent_; }

private:
    EventLog* log_;
    int restores_ = 0;
    std::vector<bool> cursorShownAtPresent_;
    std::function<void(const Screen&)> onPresent_;
};

}  // namespace questioneer::fakes
