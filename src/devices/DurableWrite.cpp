/*
 * Wraps POSIX calls to lock files, find where an append starts, move bytes and flush them to disk.
 * The order of calls matters: lockBefore comes first, then stillNamed on the locked descriptor,
 * and only then can the offset and tail from appendStart be relied on among writers that take the
 * same lock. A tail about to be cut goes through keepCutBytes beforehand. Nothing is remembered
 * between calls, and descriptors passed in stay open for the caller to close.
 */
#include "devices/DurableWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/DeviceError.h"
#include "devices/HostErrors.h"

namespace questioneer {

namespace {

constexpr off_t kCtrlZSearch = 128;
constexpr char kCtrlZ = 26;

// Errors of fsync(2) that say there is nothing to flush.
bool nothingToSync(int err) {
    return err == EINVAL || err == EROFS;
}

}  // namespace

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "/x/BANK.DAT" gives "/x". For "/BANK.DAT" the slash is at 0 and substr would give an empty
    // string, hence the separate "/".
    return slash == 0 ? "/" : path.substr(0, slash);
}

void failOpenPath(int err, const std::string& hostPath, const std::string& place) {
    if (err == ENOENT) {
        struct stat st {};
        const std::string dir = directoryOf(hostPath);
        bool dirThere = stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        fail(dirThere ? ErrorKind::FileNotFound : ErrorKind::PathNotFound, place);
    }
    failOpen(err, place);
}

// Tries the lock before looking at the clock, so even a deadline already past gets one attempt.
bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        // Any error but a held lock also ends in true, so true does not prove that the lock is
        // held.
        if (errno != EWOULDBLOCK) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // Pauses run 500, 1000, 2000, 4000, then 8000 microseconds at most; the sleep above is
        // also cut to the time left.
        pause = std::min(pause * 2, std::chrono::microseconds(8000));
    }
}

bool stillNamed(int fd, const std::string& hostPath) {
    struct stat open {};
    struct stat named {};
    // Inode numbers are unique only within one file system, so the device must match too.
    return fstat(fd, &open) == 0 && open.st_nlink > 0 && stat(hostPath.c_str(), &named) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool noHardLinks(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS;
}

off_t appendStart(int fd, off_t size, std::string& tail, const std::string& place) {
    if (size == 0) return 0;
    const off_t window = std::min(size, kCtrlZSearch);
    std::string bytes(static_cast<std::size_t>(window), '\0');
    readAt(fd, bytes, size - window, place);
    const std::size_t ctrlZ = bytes.find(kCtrlZ);
    if (ctrlZ == std::string::npos) return size;
    tail = bytes.substr(ctrlZ);
    // With size 1000 the window starts at 872; a Ctrl+Z at index 100 gives offset 972 and a tail
    // of 28 bytes.
    return size - window + static_cast<off_t>(ctrlZ);
}

// pread leaves the descriptor's own offset where it was.
void readAt(int fd, std::string& bytes, off_t offset, const std::string& place) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r =
            pread(fd, bytes.data() + got, bytes.size() - got, offset + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) failIo(errno, place);
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
}

void writeAll(int fd, std::string_view bytes, const std::string& place) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) failIo(errno, place);
        done += static_cast<std::size_t>(r);
    }
}

// `bytes` must not be empty, because back() needs a last character.
std::string keepCutBytes(const std::string& hostPath, std::string_view suffix,
                         std::string_view bytes, const std::string& place) {
    const std::string where = place + std::string(suffix);
    try {
        durable::SideFile side =
            durable::openSideFile(hostPath, suffix, durable::SideUse::AddToOwn);
        std::string piece(bytes);
        if (piece.back() != '\n') piece += "\r\n";
        struct stat st {};
        const off_t before = fstat(side.fd.get(), &st) == 0 ? st.st_size : 0;
        try {
            durable::appendAt(side.fd.get(), before, piece, side.path);
            // Only a newly made file adds a directory entry that needs flushing.
            if (side.created) durable::syncDirectory(directoryOf(side.path));
        } catch (const durable::WriteFailure&) {
            // Never half a piece kept, nor an empty side file left.
            if (side.created) unlink(side.path.c_str());
            throw;
        }
        return side.path;
    } catch (const durable::WriteFailure& e) {
        durable::rethrowAsDeviceError(e, where);
    }
}

void syncFile(int fd, const std::string& place) {
    if (fsync(fd) != 0 && !nothingToSync(errno)) failIo(errno, place);
}

bool flushDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0 || nothingToSync(errno);
    // close may overwrite errno, which syncDirectory reads after a false result.
    const int err = errno;
    ::close(fd);
    errno = err;
    return synced;
}

void syncDirectory(const std::string& dir, const std::string& place) {
    if (!flushDirectory(dir)) failIo(errno, place);
}

}  // namespace questioneer
