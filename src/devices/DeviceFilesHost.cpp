// DeviceFiles' disk files: opening them on the host, appending under a lock
// with the cut-back and the repair of a torn end, files written aside and
// linked or renamed into place, and writing out what is buffered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "devices/DeviceFiles.h"
#include "devices/DurableWrite.h"
#include "devices/HostErrors.h"
#include "devices/OpenFile.h"

namespace questioneer {

namespace {

constexpr std::size_t kOutputBufferSize = std::size_t{64} * 1024;
// How long a writer waits for another program to finish with a file before
// the write fails.
constexpr std::chrono::seconds kLockWait{5};

}  // namespace

DeviceFiles::OpenFile::~OpenFile() {
    if (fd >= 0) ::close(fd);
}

void DeviceFiles::OpenFile::cutBack() {
    if (cutTailPending) return;  // nothing was written yet
    if (ftruncate(fd, startLength) != 0) return;
    if (!tail.empty() && pwrite(fd, tail.data(), tail.size(), startLength) < 0) return;
    cutTailPending = !tail.empty();
    lseek(fd, startLength, SEEK_SET);
}

void DeviceFiles::OpenFile::identify(const std::string& place) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        if (!asideName.empty()) unlink(asideName.c_str());
        failIo(err, place);
    }
    regular = S_ISREG(st.st_mode);
    device = st.st_dev;
    inode = st.st_ino;
}

bool DeviceFiles::OpenFile::isFile(const std::string& path, const struct stat* named) const {
    if (printer) return false;
    if (hostPath == path) return true;
    return named && device == named->st_dev && inode == named->st_ino;
}

// Opened without waiting: a FIFO would block the open until someone opens
// its other end. Only regular files are read; writing also goes to devices
// (a device keeps O_NONBLOCK, so that no write waits either).
std::unique_ptr<DeviceFiles::OpenFile> DeviceFiles::openHost(const std::string& hostPath,
                                                             FileMode mode,
                                                             const std::string& place) {
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
        case FileMode::Input:
            flags |= O_RDONLY;
            break;
        case FileMode::Output:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case FileMode::Append:
            flags |= O_RDWR | O_CREAT;
            break;
    }
    auto file = std::make_unique<OpenFile>();
    file->mode = mode;
    file->hostPath = hostPath;
    file->fd = ::open(hostPath.c_str(), flags, 0666);
    if (file->fd < 0) {
        int err = errno;
        // A FIFO or a socket without a reader on the other end.
        struct stat st {};
        if (err == ENXIO && stat(hostPath.c_str(), &st) == 0 &&
            (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
            fail(ErrorKind::PathFileAccessError, place);
        }
        failOpenPath(err, hostPath, place);
    }

    struct stat st {};
    if (fstat(file->fd, &st) != 0) failIo(errno, place);
    if (S_ISDIR(st.st_mode)) fail(ErrorKind::PathFileAccessError, place);
    if (S_ISREG(st.st_mode)) {
        fcntl(file->fd, F_SETFL, fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
    } else if (mode == FileMode::Input || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        fail(ErrorKind::PathFileAccessError, place);
    }
    file->regular = S_ISREG(st.st_mode);
    file->device = st.st_dev;
    file->inode = st.st_ino;
    return file;
}

std::unique_ptr<DeviceFiles::OpenFile> DeviceFiles::openAppendLocked(const std::string& hostPath,
                                                                     const std::string& place,
                                                                     bool exclusive) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        struct stat st {};
        const bool existed = stat(hostPath.c_str(), &st) == 0;
        std::unique_ptr<OpenFile> file;
        if (exclusive && !existed) {
            file = createExclusive(hostPath, place);
            // Another program made it first: append to it as to any other.
            if (!file) continue;
        } else {
            file = openHost(hostPath, FileMode::Append, place);
        }
        file->created = !existed;
        if (!file->regular) return file;
        if (!lockBefore(file->fd, deadline)) fail(ErrorKind::FileAlreadyOpen, place);
        if (stillNamed(file->fd, hostPath)) return file;
        // Removed or replaced again and again: as busy as a lock kept.
        if (std::chrono::steady_clock::now() >= deadline) {
            fail(ErrorKind::FileAlreadyOpen, place);
        }
    }
}

std::unique_ptr<DeviceFiles::OpenFile> DeviceFiles::createExclusive(const std::string& hostPath,
                                                                    const std::string& place) {
    auto file = std::make_unique<OpenFile>();
    file->mode = FileMode::Append;
    file->hostPath = hostPath;
    file->fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file->fd < 0) {
        if (errno == EEXIST) return nullptr;
        failOpenPath(errno, hostPath, place);
    }
    file->identify(place);
    return file;
}

void DeviceFiles::startAppend(OpenFile& file, const std::string& place) {
    struct stat st {};
    if (fstat(file.fd, &st) != 0) failIo(errno, place);
    off_t size = file.regular ? st.st_size : 0;
    file.startLength = appendStart(file.fd, size, file.tail, place);
    file.cutTailPending = file.startLength < size;
    if (file.regular && lseek(file.fd, file.startLength, SEEK_SET) < 0) failIo(errno, place);
}

void DeviceFiles::repairTail(OpenFile& file, const TailRule& rule, const std::string& place) {
    const off_t dataEnd = file.startLength;
    if (dataEnd == 0) return;
    std::string tail;
    TailRepair repair;
    for (off_t window = off_t{64} * 1024;; window *= 4) {
        off_t length = std::min(dataEnd, window);
        tail.resize(static_cast<std::size_t>(length));
        readAt(file.fd, tail, dataEnd - length, place);
        repair = rule(tail, length == dataEnd);
        if (!repair.needMore || length == dataEnd || window >= static_cast<off_t>(kMaxTailWindow)) {
            break;
        }
    }
    if (repair.drop > 0 && repair.drop <= tail.size()) {
        keepCutBytes(file.hostPath, kCutSuffix,
                     std::string_view(tail).substr(tail.size() - repair.drop), place);
        file.startLength = dataEnd - static_cast<off_t>(repair.drop);
        file.cutTailPending = true;
        file.tail.clear();  // what is cut off is never put back
        if (lseek(file.fd, file.startLength, SEEK_SET) < 0) failIo(errno, place);
    }
    if (!repair.prefix.empty()) writeBytes(file, repair.prefix, "openFile");
}

void DeviceFiles::openAside(OpenFile& file, const std::string& hostPath, const std::string& place) {
    file.target = finalTarget(hostPath);
    file.fd = ::open(directoryOf(file.target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a hidden name beside the target.
        std::string name;
        file.fd = makeHiddenBeside(file.target, name);
        if (file.fd >= 0) file.asideName = name;
    }
    if (file.fd < 0) failOpenPath(errno, file.target, place);
    file.identify(place);
    file.aside = true;
    file.created = true;
}

void DeviceFiles::openReplacementOf(OpenFile& file, const std::string& place) {
    file.target = file.hostPath;
    // A hidden name of its own, made exclusively: never one that is taken.
    std::string name;
    file.fd = makeHiddenBeside(file.target, name);
    if (file.fd < 0) failOpenPath(errno, file.target, place);
    file.asideName = name;
    file.identify(place);
    file.aside = true;
    file.replaces = true;
    file.created = true;
}

void DeviceFiles::linkIntoPlace(std::unique_ptr<OpenFile>& file, const char* place) {
    if (!file->aside) return;
    if (file->replaces) {
        if (::rename(file->asideName.c_str(), file->target.c_str()) != 0) failOpen(errno, place);
        file->asideName.clear();
        file->aside = false;
        file->created = false;
        syncDirectory(directoryOf(file->target), place);
        return;
    }
    int rc;
    if (!file->asideName.empty()) {
        rc = link(file->asideName.c_str(), file->target.c_str());
    } else {
        std::string self = "/proc/self/fd/" + std::to_string(file->fd);
        rc = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, file->target.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) {
            rc = linkat(file->fd, "", AT_FDCWD, file->target.c_str(), AT_EMPTY_PATH);
        }
    }
    if (rc != 0) {
        const int err = errno;
        if (err != EEXIST && !noHardLinks(err)) failOpen(err, place);
        appendAsideToTarget(file, place);
        return;
    }
    // The new name itself reaches the disk, or the file does not keep it.
    try {
        syncDirectory(directoryOf(file->target), place);
    } catch (const DeviceError&) {
        unlink(file->target.c_str());
        throw;
    }
    if (!file->asideName.empty()) unlink(std::exchange(file->asideName, {}).c_str());
    file->aside = false;
    file->created = false;
}

// Another program made the file since the save began, or the file system
// cannot link a file into place: what was written aside is appended to the
// file itself under its lock (created exclusively when still missing), and
// it counts only once it is on the disk.
void DeviceFiles::appendAsideToTarget(std::unique_ptr<OpenFile>& file, const char* place) {
    struct stat st {};
    if (fstat(file->fd, &st) != 0) failIo(errno, place);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    readAt(file->fd, bytes, 0, place);
    std::unique_ptr<OpenFile> target = openAppendLocked(file->target, place, true);
    target->hostPath = file->hostPath;
    target->name = file->name;
    try {
        startAppend(*target, place);
        if (target->regular && file->rule) repairTail(*target, file->rule, place);
        writeBytes(*target, bytes, place);
        flush(*target, place);
        syncFile(target->fd, place);
        if (target->created) syncDirectory(directoryOf(file->target), place);
    } catch (const DeviceError&) {
        if (target->created && target->startLength == 0) {
            unlink(file->target.c_str());
        } else {
            target->cutBack();
        }
        throw;
    }
    if (!file->asideName.empty()) unlink(file->asideName.c_str());
    target->created = false;
    file = std::move(target);
}

void DeviceFiles::flush(OpenFile& file, const char* place) {
    // A tail repair that cuts bytes off (and so kept none of them to put
    // back) is made even when nothing is written after it.
    const bool cutOnly = file.cutTailPending && file.tail.empty();
    if (file.printer || (file.buffer.empty() && !cutOnly)) return;
    // Dropped before writing: a failed write is not tried again at the close.
    std::string bytes = std::exchange(file.buffer, {});
    if (file.cutTailPending) {
        if (ftruncate(file.fd, file.startLength) != 0) failIo(errno, place);
        file.cutTailPending = false;
    }
    try {
        writeAll(file.fd, bytes, place);
    } catch (const DeviceError&) {
        // An append never keeps part of what it wrote.
        if (file.mode == FileMode::Append) file.cutBack();
        throw;
    }
}

void DeviceFiles::writeBytes(OpenFile& file, std::string_view bytes, const char* place) {
    file.buffer += bytes;
    file.synced = false;
    file.column = columnAfter(file.column, bytes);
    if (file.buffer.size() >= kOutputBufferSize) flush(file, place);
}

}  // namespace questioneer
