#pragma once

#include <string>
#include <string_view>

namespace questioneer {

// ASCII upper case; other bytes unchanged.
std::string upperAscii(std::string_view text);

}  // namespace questioneer
