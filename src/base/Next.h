#pragma once

namespace questioneer {

struct Program;

// Where the program goes next: a screen or an entry of one. A screen draws,
// runs its own key loop and returns the next step; step == nullptr ends the
// program.
struct Next {
    Next (*step)(Program&) = nullptr;
};

}  // namespace questioneer
