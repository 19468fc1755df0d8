// Preloaded into a program by the tests to give it the disk of another host:
// QUESTIONEER_HOST_FAULTS lists, separated by commas,
//   no-tmpfile  open(2) refuses O_TMPFILE (EOPNOTSUPP), as FAT and exFAT do;
//   no-link     link(2) and linkat(2) refuse (EPERM): no hard links there;
//   fail-fsync  fsync(2) and fdatasync(2) fail with EIO, as a disk that
//               cannot write back what it was given;
//   fail-directory-fsync  only fsync(2) of a directory fails so.
// Each refusal appends the call's name and a line end to the file named by
// QUESTIONEER_HOST_FAULTS_LOG, so that a test knows the fault was met.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool faultWanted(const char* name) {
    const char* list = getenv("QUESTIONEER_HOST_FAULTS");
    if (list == nullptr) return false;
    const std::size_t length = strlen(name);
    for (const char* at = strstr(list, name); at != nullptr; at = strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ',';
        const bool ends = at[length] == '\0' || at[length] == ',';
        if (starts && ends) return true;
    }
    return false;
}

// Writes with system calls of its own: never through the calls it stands in for.
void logRefusal(const char* call) {
    const char* path = getenv("QUESTIONEER_HOST_FAULTS_LOG");
    if (path == nullptr) return;
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd < 0) return;
    const ssize_t ignored = write(fd, call, strlen(call));
    const ssize_t ignoredToo = write(fd, "\n", 1);
    (void)ignored;
    (void)ignoredToo;
    close(fd);
}

int refuse(const char* call, int err) {
    logRefusal(call);
    errno = err;
    return -1;
}

bool refusesTmpfile(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE && faultWanted("no-tmpfile");
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusesTmpfile(flags)) return refuse("open O_TMPFILE", EOPNOTSUPP);
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusesTmpfile(flags)) return refuse("open O_TMPFILE", EOPNOTSUPP);
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusesTmpfile(flags)) return refuse("open O_TMPFILE", EOPNOTSUPP);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusesTmpfile(flags)) return refuse("open O_TMPFILE", EOPNOTSUPP);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    return real(dir, path, flags, mode);
}

int link(const char* from, const char* to) {
    if (faultWanted("no-link")) return refuse("link", EPERM);
    static auto real = next<int (*)(const char*, const char*)>("link");
    return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (faultWanted("no-link")) return refuse("linkat", EPERM);
    static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(fromDir, from, toDir, to, flags);
}

int fsync(int fd) {
    if (faultWanted("fail-fsync")) return refuse("fsync", EIO);
    struct stat st {};
    if (faultWanted("fail-directory-fsync") && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        return refuse("fsync directory", EIO);
    }
    static auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    if (faultWanted("fail-fsync")) return refuse("fdatasync", EIO);
    static auto real = next<int (*)(int)>("fdatasync");
    return real(fd);
}

}  // extern "C"
