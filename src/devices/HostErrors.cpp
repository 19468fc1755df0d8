/*
 * Translates errno values into ErrorKind and throws them. Both translations ask commonKind first
 * and decide for themselves only what it leaves open, so a value listed there means the same for
 * opening and for reading or writing. failOpen and failIo throw the result with the caller's
 * place.
 */
#include "devices/HostErrors.h"

#include <cerrno>

namespace questioneer {

namespace {

// The kinds that opening and reading or writing share; false for the others.
bool commonKind(int err, ErrorKind& kind) {
    // `kind` is set only when the result is true. The cases under #ifdef are errno names that some
    // platforms lack.
    switch (err) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EFBIG:
            kind = ErrorKind::DiskFull;
            return true;
        case EMFILE:
        case ENFILE:
            kind = ErrorKind::TooManyFiles;
            return true;
        case ENOMEM:
            kind = ErrorKind::OutOfMemory;
            return true;
        case ENXIO:
        case ENODEV:
            kind = ErrorKind::DeviceUnavailable;
            return true;
#ifdef ENOMEDIUM
        case ENOMEDIUM:
            kind = ErrorKind::DiskNotReady;
            return true;
#endif
#ifdef EMEDIUMTYPE
        case EMEDIUMTYPE:
            kind = ErrorKind::DiskMediaError;
            return true;
#endif
        case ENAMETOOLONG:
            kind = ErrorKind::BadFileName;
            return true;
        case ENOTDIR:
        case ELOOP:
            kind = ErrorKind::PathNotFound;
            return true;
        case ENOENT:
            kind = ErrorKind::FileNotFound;
            return true;
        default:
            return false;
    }
}

}  // namespace

// An errno listed nowhere, such as EIO, ends as DeviceIOError here and in ioErrorKind.
ErrorKind openErrorKind(int err) {
    ErrorKind kind;
    if (commonKind(err, kind)) return kind;
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
            return ErrorKind::PathFileAccessError;
        default:
            return ErrorKind::DeviceIOError;
    }
}

// Differs from openErrorKind for EACCES, EPERM and EROFS; EISDIR stays PathFileAccessError in
// both.
ErrorKind ioErrorKind(int err) {
    ErrorKind kind;
    if (commonKind(err, kind)) return kind;
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorKind::PermissionDenied;
        case EISDIR:
            return ErrorKind::PathFileAccessError;
        default:
            return ErrorKind::DeviceIOError;
    }
}

void failOpen(int err, std::string place) {
    fail(openErrorKind(err), std::move(place));
}
void failIo(int err, std::string place) {
    fail(ioErrorKind(err), std::move(place));
}

}  // namespace questioneer
