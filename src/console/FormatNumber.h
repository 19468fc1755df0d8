#pragma once

#include <string>

namespace questioneer {

// The single-precision number text: a sign position, at most 7 significant
// digits, no "0" before the point, exponent form when it does not fit.
std::string formatNumber(float value);

}  // namespace questioneer
