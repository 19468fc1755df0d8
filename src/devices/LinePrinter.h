#pragma once

#include <string_view>

namespace questioneer {

// The line printer behind "LPT1:". It takes bytes; a failure is thrown as a
// DeviceError of kind DeviceTimeout, DeviceFault or OutOfPaper.
class LinePrinter {
public:
    virtual ~LinePrinter() = default;
    virtual void send(std::string_view bytes) = 0;
    // The printing run has ended: what was sent is handed to the printer.
    virtual void finish() = 0;
    // Asks the printer whether it can take a line now, and fails as send
    // does when it cannot (used before the line that opens a question).
    virtual void checkReady() = 0;
};

}  // namespace questioneer
