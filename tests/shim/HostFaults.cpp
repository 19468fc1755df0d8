// Preloaded into a program by the tests to give it the disk of another host:
// QUESTIONEER_HOST_FAULTS lists, separated by commas,
//   no-tmpfile  open(2) refuses O_TMPFILE (EOPNOTSUPP), as FAT and exFAT do;
//   no-link     link(2) and linkat(2) refuse (EPERM): no hard links there;
//   fail-fsync  fsync(2) and fdatasync(2) fail with EIO, as a disk that
//               cannot write back what it was given;
//   fail-directory-fsync  only fsync(2) of a directory fails so.
// QUESTIONEER_HOST_MISSING lists, separated by commas, libraries (by the
// name dlopen(3) is given) that dlopen finds nowhere, as on a host without
// them installed.
// Each refusal appends the call's name and a line end to the file named by
// QUESTIONEER_HOST_FAULTS_LOG, so that a test knows the fault was met.
//
// One failure of the n-th call of a kind, counted over the process, for the
// fault-injection run over every durable write: QUESTIONEER_FAULT_CALL names
// the kind (write, fsync, fdatasync, rename, link, ftruncate or open),
// QUESTIONEER_FAULT_AT the n, QUESTIONEER_FAULT_ERROR the failure (EIO,
// ENOSPC, or "short": a write of half the bytes, the next write failing
// with ENOSPC, as a disk that fills does). Only calls on files and
// directories are counted (not on pipes or terminals), and of the openings
// only those that may write. The failure is logged as "fault CALL N".
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the comma-separated list in the environment variable holds `name`.
bool listed(const char* variable, const char* name) {
    const char* list = getenv(variable);
    if (list == nullptr) return false;
    const std::size_t length = strlen(name);
    for (const char* at = strstr(list, name); at != nullptr; at = strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ',';
        const bool ends = at[length] == '\0' || at[length] == ',';
        if (starts && ends) return true;
    }
    return false;
}

bool faultWanted(const char* name) {
    return listed("QUESTIONEER_HOST_FAULTS", name);
}

// Writes with system calls of its own: never through the calls it stands in for.
void logRefusal(const char* call) {
    const char* path = getenv("QUESTIONEER_HOST_FAULTS_LOG");
    if (path == nullptr) return;
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd < 0) return;
    syscall(SYS_write, fd, call, strlen(call));
    syscall(SYS_write, fd, "\n", 1);
    syscall(SYS_close, fd);
}

// The counted fault: whether this call (of kind `kind`) is the one to fail.
std::atomic<long> calls[7];
std::atomic<bool> shortWritten{false};

const char* const kKinds[] = {"write", "fsync", "fdatasync", "rename", "link", "ftruncate", "open"};
enum Kind { Write, Fsync, Fdatasync, Rename, Link, Ftruncate, Open };

bool onFileOrDirectory(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

// 0: go on; otherwise the errno to fail with (-1: write half, "short").
int countedFault(Kind kind) {
    const char* wanted = getenv("QUESTIONEER_FAULT_CALL");
    if (wanted == nullptr) return 0;
    if (kind == Write && shortWritten.exchange(false)) return ENOSPC;
    if (strcmp(wanted, kKinds[kind]) != 0) return 0;
    const char* at = getenv("QUESTIONEER_FAULT_AT");
    const long n = ++calls[kind];
    if (at == nullptr || n != strtol(at, nullptr, 10)) return 0;
    char line[64];
    snprintf(line, sizeof line, "fault %s %ld", kKinds[kind], n);
    logRefusal(line);
    const char* error = getenv("QUESTIONEER_FAULT_ERROR");
    if (error != nullptr && strcmp(error, "ENOSPC") == 0) return ENOSPC;
    if (error != nullptr && strcmp(error, "short") == 0) return kind == Write ? -1 : ENOSPC;
    return EIO;
}

bool mayWrite(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 ||
           (flags & O_TMPFILE) == O_TMPFILE;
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
    if (int err = mayWrite(flags) ? countedFault(Open) : 0) return refuse("open", err);
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusesTmpfile(flags)) return refuse("open O_TMPFILE", EOPNOTSUPP);
    if (int err = mayWrite(flags) ? countedFault(Open) : 0) return refuse("open", err);
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusesTmpfile(flags)) return refuse("open O_TMPFILE", EOPNOTSUPP);
    if (int err = mayWrite(flags) ? countedFault(Open) : 0) return refuse("open", err);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    if (refusesTmpfile(flags)) return refuse("open O_TMPFILE", EOPNOTSUPP);
    if (int err = mayWrite(flags) ? countedFault(Open) : 0) return refuse("open", err);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    return real(dir, path, flags, mode);
}

int link(const char* from, const char* to) {
    if (faultWanted("no-link")) return refuse("link", EPERM);
    if (int err = countedFault(Link)) return refuse("link", err);
    static auto real = next<int (*)(const char*, const char*)>("link");
    return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (faultWanted("no-link")) return refuse("linkat", EPERM);
    if (int err = countedFault(Link)) return refuse("linkat", err);
    static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(fromDir, from, toDir, to, flags);
}

int fsync(int fd) {
    if (faultWanted("fail-fsync")) return refuse("fsync", EIO);
    if (int err = onFileOrDirectory(fd) ? countedFault(Fsync) : 0) return refuse("fsync", err);
    struct stat st {};
    if (faultWanted("fail-directory-fsync") && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        return refuse("fsync directory", EIO);
    }
    static auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    if (faultWanted("fail-fsync")) return refuse("fdatasync", EIO);
    if (int err = onFileOrDirectory(fd) ? countedFault(Fdatasync) : 0) {
        return refuse("fdatasync", err);
    }
    static auto real = next<int (*)(int)>("fdatasync");
    return real(fd);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    const int err = onFileOrDirectory(fd) ? countedFault(Write) : 0;
    if (err == -1 && count > 1) {
        shortWritten = true;
        return real(fd, bytes, count / 2);
    }
    if (err != 0) return refuse("write", err == -1 ? ENOSPC : err);
    return real(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const int err = onFileOrDirectory(fd) ? countedFault(Write) : 0;
    if (err != 0) return refuse("pwrite", err == -1 ? ENOSPC : err);
    return real(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
    static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const int err = onFileOrDirectory(fd) ? countedFault(Write) : 0;
    if (err != 0) return refuse("pwrite", err == -1 ? ENOSPC : err);
    return real(fd, bytes, count, offset);
}

int rename(const char* from, const char* to) {
    if (int err = countedFault(Rename)) return refuse("rename", err);
    static auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (int err = countedFault(Rename)) return refuse("rename", err);
    static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromDir, from, toDir, to);
}

void* dlopen(const char* file, int mode) {
    if (file != nullptr && listed("QUESTIONEER_HOST_MISSING", file)) {
        logRefusal("dlopen");
        return nullptr;
    }
    static auto real = next<void* (*)(const char*, int)>("dlopen");
    return real(file, mode);
}

int ftruncate(int fd, off_t length) {
    if (int err = onFileOrDirectory(fd) ? countedFault(Ftruncate) : 0) {
        return refuse("ftruncate", err);
    }
    static auto real = next<int (*)(int, off_t)>("ftruncate");
    return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    if (int err = onFileOrDirectory(fd) ? countedFault(Ftruncate) : 0) {
        return refuse("ftruncate", err);
    }
    static auto real = next<int (*)(int, off64_t)>("ftruncate64");
    return real(fd, length);
}

}  // extern "C"
