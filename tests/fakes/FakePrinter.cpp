/*
 * Counts each send and check before it can fail, and collects sent bytes until finish turns them
 * into a job.
 */
#include "fakes/FakePrinter.h"

#include <utility>

namespace questioneer::fakes {

void FakePrinter::failOnCue() {
    if (!failure_) return;
    const ErrorKind kind = *failure_;
    // With failNext(kind, 2) the count goes 2, 1, 0 and the cue is cleared; failWith's -1 never
    // counts down.
    if (failuresLeft_ > 0 && --failuresLeft_ == 0) failure_.reset();
    ++failures_;
    fail(kind, "printer");
}

void FakePrinter::send(std::string_view bytes) {
    if (++sends_ == failingSend_) {
        ++failures_;
        fail(failingSendKind_, "printer");
    }
    failOnCue();
    bytes_ += bytes;
    pending_ += bytes;
}

void FakePrinter::checkReady() {
    ++checks_;
    if (checks_ == failingCheck_) {
        ++failures_;
        fail(failingCheckKind_, "printer");
    }
    failOnCue();
}

void FakePrinter::finish() {
    jobs_.push_back(std::exchange(pending_, {}));
}

}  // namespace questioneer::fakes
