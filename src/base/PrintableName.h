#pragma once

#include <string>
#include <string_view>

namespace questioneer {

// A name as the program shows it in a message: printable ASCII as it is,
// a backslash and a double quote with a backslash before them, every other
// byte as \xHH. No byte of it can steer a terminal.
std::string printableName(std::string_view name);

}  // namespace questioneer
