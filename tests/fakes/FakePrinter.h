#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DeviceError.h"
#include "devices/LinePrinter.h"

namespace questioneer::fakes {

// Records the bytes sent to "LPT1:" and the jobs handed over by finish(), and
// fails on cue, in send or checkReady, with a chosen kind ("Device timeout",
// "Device fault", "Out of paper").
class FakePrinter : public LinePrinter {
public:
    void send(std::string_view bytes) override;
    void finish() override;
    // Fails like send: a cue set by failWith or failNext is met here first.
    void checkReady() override;

    // Test side.
    // Every send and check fails with `kind` until recover(); nothing is
    // recorded meanwhile.
    void failWith(ErrorKind kind) {
        failure_ = kind;
        failuresLeft_ = -1;
    }
    // Only the next `times` sends or checks fail.
    void failNext(ErrorKind kind, int times = 1) {
        failure_ = kind;
        failuresLeft_ = times;
    }
    // The readiness check number `check` (counted from 1 over the printer's
    // life) fails once with `kind`; earlier and later ones pass.
    void failCheck(int check, ErrorKind kind) {
        failingCheck_ = check;
        failingCheckKind_ = kind;
    }
    // Likewise the send number `sendNumber`.
    void failSend(int sendNumber, ErrorKind kind) {
        failingSend_ = sendNumber;
        failingSendKind_ = kind;
    }
    void recover() { failure_.reset(); }
    // Everything sent so far, over all jobs.
    const std::string& bytes() const { return bytes_; }
    // What each finish() handed over.
    const std::vector<std::string>& jobs() const { return jobs_; }
    int finishes() const { return static_cast<int>(jobs_.size()); }
    int failures() const { return failures_; }
    int readinessChecks() const { return checks_; }

private:
    std::string bytes_;
    std::string pending_;
    std::vector<std::string> jobs_;
    std::optional<ErrorKind> failure_;
    int failuresLeft_ = 0;
    int failures_ = 0;
    int checks_ = 0;
    int failingCheck_ = 0;
    int sends_ = 0;
    int failingSend_ = 0;
    ErrorKind failingSendKind_ = ErrorKind::DeviceFault;
    ErrorKind failingCheckKind_ = ErrorKind::DeviceFault;

    void failOnCue();
};

}  // namespace questioneer::fakes
