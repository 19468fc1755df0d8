/*
 * Makes GoogleTest print keys readably when a comparison fails. It finds PrintTo through the
 * argument's type, so the function must stay in the namespace of KeyPress.
 */
#pragma once

#include <ostream>

#include "console/KeyPress.h"

namespace questioneer {

// Failure messages show a key as "'a'" or "(0,59)".
inline void PrintTo(const KeyPress& key, std::ostream* os) {
    // Bytes outside 32 to 126 are shown as numbers: Enter gives "char 13", not a line break.
    if (key.none()) {
        *os << "nothing";
    } else if (key.isExtended()) {
        *os << "(0," << static_cast<int>(key.scan()) << ")";
    } else if (key.first() >= 32 && key.first() < 127) {
        *os << "'" << static_cast<char>(key.first()) << "'";
    } else {
        *os << "char " << static_cast<int>(key.first());
    }
}

}  // namespace questioneer
