#pragma once

#include "Check.h"
#include "bank/BankCheck.h"
#include "base/DeviceError.h"

namespace questioneer::fuzz {

// Checks the records an import wrote: the game reads each as written and
// can answer it. The check may still note what the program's own editor
// never writes but the game shows (a control byte that a glyph stood for).
inline void checkImported(int fd) {
    try {
        checkBank(fd, [](const BankProblem& p) {
            FUZZ_CHECK(rewritable(p.kind) && p.kind != ProblemKind::OpenEnd &&
                       p.kind != ProblemKind::Untypeable && p.kind != ProblemKind::BadLetter);
        });
    } catch (const DeviceError&) {
        FUZZ_CHECK(false);
    }
}

}  // namespace questioneer::fuzz
