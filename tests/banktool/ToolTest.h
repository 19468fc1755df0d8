#pragma once

#include <sstream>
#include <string>

#include "banktool/Commands.h"
#include "fakes/TestSupport.h"

namespace questioneer::support {

// A bank tool command run in-process in a fresh directory, with what it
// writes to standard output and standard error.
class ToolTest : public TempDirTest {
protected:
    static inline const std::string kOpen = "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n";
    static inline const std::string kMc =
        "\"Y\"\r\n\"WHICH IS A PLANET?\",\"MOON\",\"MARS\",\"SUN\",\"COMET\",\"STAR\",\"B\"\r\n";

    banktool::Output io() {
        out_.str("");
        err_.str("");
        return {out_, err_};
    }
    std::ostringstream out_;
    std::ostringstream err_;
};

}  // namespace questioneer::support
