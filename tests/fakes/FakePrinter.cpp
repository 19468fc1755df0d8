#include "fakes/FakePrinter.h"

#include <utility>

namespace questioneer::fakes {

void FakePrinter::send(std::string_view bytes) {
    if (failure_) {
        const ErrorKind kind = *failure_;
        if (failuresLeft_ > 0 && --failuresLeft_ == 0) failure_.reset();
        ++failures_;
        fail(kind, "printer");
    }
    bytes_ += bytes;
    pending_ += bytes;
}

void FakePrinter::finish() {
    jobs_.push_back(std::exchange(pending_, {}));
}

}  // namespace questioneer::fakes
