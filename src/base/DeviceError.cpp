/*
 * Turns an ErrorKind into the fixed English text that a failure report shows. The switch has no
 * default label, so a compiler that warns about unhandled enumerators can point at a kind added to
 * the header without a text here. Every text is a string literal, so the returned view stays valid
 * for the whole run and nobody has to own a copy.
 */
#include "base/DeviceError.h"

namespace questioneer {

std::string_view errorMessage(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::IllegalFunctionCall:
            return "Illegal function call";
        case ErrorKind::OutOfMemory:
            return "Out of memory";
        case ErrorKind::OutOfStringSpace:
            return "Out of string space";
        case ErrorKind::DeviceTimeout:
            return "Device timeout";
        case ErrorKind::DeviceFault:
            return "Device fault";
        case ErrorKind::OutOfPaper:
            return "Out of paper";
        case ErrorKind::BadFileNameOrNumber:
            return "Bad file name or number";
        case ErrorKind::FileNotFound:
            return "File not found";
        case ErrorKind::BadFileMode:
            return "Bad file mode";
        case ErrorKind::FileAlreadyOpen:
            return "File already open";
        case ErrorKind::DeviceIOError:
            return "Device I/O error";
        case ErrorKind::DiskFull:
            return "Disk full";
        case ErrorKind::InputPastEndOfFile:
            return "Input past end of file";
        case ErrorKind::BadFileName:
            return "Bad file name";
        case ErrorKind::TooManyFiles:
            return "Too many files";
        case ErrorKind::DeviceUnavailable:
            return "Device unavailable";
        case ErrorKind::PermissionDenied:
            return "Permission denied";
        case ErrorKind::DiskNotReady:
            return "Disk not ready";
        case ErrorKind::DiskMediaError:
            return "Disk-media error";
        case ErrorKind::PathFileAccessError:
            return "Path/File access error";
        case ErrorKind::PathNotFound:
            return "Path not found";
    }
    // Reached only by a value outside the named enumerators, such as one made by a cast, since
    // each named kind returns from its own case.
    return "Unprintable error";
}

}  // namespace questioneer
