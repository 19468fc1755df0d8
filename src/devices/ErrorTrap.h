#pragma once

#include <optional>

#include "base/DeviceError.h"
#include "base/Next.h"

namespace questioneer {

// One armed handler at a time. A failure goes to the handler when one is
// armed and no failure is being handled; otherwise to the report step given
// at construction, which ends the program.
class ErrorTrap {
public:
    explicit ErrorTrap(Next report) : report_(report) {}

    void armHandler(Next handler) { handler_ = handler; }
    // Removes the handler. While handling, the failure being handled is
    // thrown again, and so ends the program with its report.
    void disarmHandler();
    // Ends the handling; the handler stays armed.
    Next resumeAt(Next step);
    // Removes the handler and ends any handling (the restart).
    void clearTrap();

    // Called by the run loop with a failure that abandoned a step.
    Next dispatch(const DeviceError& error);

    bool armed() const { return handler_.step != nullptr; }
    bool handling() const { return handling_; }
    // The failure being handled, or the one being reported.
    const DeviceError& failure() const { return failure_; }

private:
    Next report_;
    Next handler_{};
    bool handling_ = false;
    DeviceError failure_{ErrorKind::IllegalFunctionCall, ""};
};

}  // namespace questioneer
