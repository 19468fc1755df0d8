#pragma once

#include <string>
#include <vector>

namespace questioneer::fakes {

// One log shared by several fakes, for tests of the order in which a console
// talks to its devices ("present", "poll", "beep", "waitDrained", ...).
using EventLog = std::vector<std::string>;

inline void note(EventLog* log, const char* event) {
    if (log) log->push_back(event);
}

}  // namespace questioneer::fakes
