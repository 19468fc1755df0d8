#pragma once

#include <string>
#include <string_view>

namespace questioneer {

enum class ErrorKind {
    IllegalFunctionCall,
    OutOfMemory,
    OutOfStringSpace,
    DeviceTimeout,
    DeviceFault,
    OutOfPaper,
    BadFileNameOrNumber,
    FileNotFound,
    BadFileMode,
    FileAlreadyOpen,
    DeviceIOError,
    DiskFull,
    InputPastEndOfFile,
    BadFileName,
    TooManyFiles,
    DeviceUnavailable,
    PermissionDenied,
    DiskNotReady,
    DiskMediaError,
    PathFileAccessError,
    PathNotFound,
};

// The message of the report of an unhandled failure, e.g. "Disk full".
std::string_view errorMessage(ErrorKind kind);

// A failing operation throws this; it abandons the running statement and is
// caught by the run loop, which hands it to the ErrorTrap. `place` names the
// operation that failed, for the report.
struct DeviceError {
    ErrorKind kind;
    std::string place;
};

[[noreturn]] inline void fail(ErrorKind kind, std::string place) {
    throw DeviceError{kind, std::move(place)};
}

}  // namespace questioneer
