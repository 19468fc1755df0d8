#pragma once

#include <string>

#include "base/DeviceError.h"

namespace questioneer {

// The failure kinds for host errno values. Opening and deleting
// report a file that may not be written or removed (read-only, a directory)
// as PathFileAccessError; reading and writing an open file report the same
// errno values as PermissionDenied.
ErrorKind openErrorKind(int err);
ErrorKind ioErrorKind(int err);

[[noreturn]] void failOpen(int err, std::string place);
[[noreturn]] void failIo(int err, std::string place);

}  // namespace questioneer
