// DeviceFiles' disk files: opening them on the host, appending under a lock
// with the cut-back and the mending of a torn end, new files written aside
// and linked into place, and writing out what is buffered.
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

using OpenFile = DeviceFiles::OpenFile;

// The kind a disk file opened in `mode` has.
OpenFile::Kind kindFor(FileMode mode) {
    switch (mode) {
        case FileMode::Input:
            return OpenFile::Input{};
        case FileMode::Output:
            return OpenFile::Output{};
        case FileMode::Append:
            break;
    }
    return OpenFile::Append{};
}

// A name where a new file is to be made but a symbolic link to nothing
// stands: never followed.
[[noreturn]] void refuseDanglingLink(const std::string& place) {
    fail(ErrorKind::PathFileAccessError, place + ": a symbolic link to a missing file");
}

bool isDanglingLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0;
}

}  // namespace

DeviceFiles::OpenFile::~OpenFile() {
    if (fd >= 0) ::close(fd);
}

void DeviceFiles::OpenFile::cutBack() {
    Append* append = as<Append>();
    if (append == nullptr || append->cutTailPending) return;  // nothing was written yet
    if (ftruncate(fd, append->startLength) != 0) return;
    if (!append->tail.empty() &&
        pwrite(fd, append->tail.data(), append->tail.size(), append->startLength) < 0) {
        return;
    }
    append->cutTailPending = !append->tail.empty();
    lseek(fd, append->startLength, SEEK_SET);
}

void DeviceFiles::OpenFile::identify(const std::string& place) {
    struct stat st {};
    if (fstat(fd, &st) != 0) failIo(errno, place);
    regular = S_ISREG(st.st_mode);
    device = st.st_dev;
    inode = st.st_ino;
}

bool DeviceFiles::OpenFile::isFile(const std::string& path, const struct stat* named) const {
    if (is<Printer>()) return false;
    if (hostPath == path) return true;
    return named && device == named->st_dev && inode == named->st_ino;
}

// Opened without waiting: a FIFO would block the open until someone opens
// its other end. Only regular files are read; writing also goes to devices
// (a device keeps O_NONBLOCK, so that no write waits either).
std::unique_ptr<OpenFile> DeviceFiles::openHost(const std::string& hostPath, FileMode mode,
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
    auto file = std::make_unique<OpenFile>(kindFor(mode));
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

std::unique_ptr<OpenFile> DeviceFiles::openAppendLocked(const std::string& hostPath,
                                                        const std::string& place, bool exclusive) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        struct stat st {};
        const bool existed = stat(hostPath.c_str(), &st) == 0;
        std::unique_ptr<OpenFile> file;
        if (exclusive && !existed) {
            file = createExclusive(hostPath, place);
            if (!file) {
                if (isDanglingLink(hostPath)) refuseDanglingLink(place);
                continue;  // another program made it first: append to it
            }
        } else {
            file = openHost(hostPath, FileMode::Append, place);
        }
        file->as<OpenFile::Append>()->created = !existed;
        if (!file->regular) return file;
        if (!lockBefore(file->fd, deadline)) fail(ErrorKind::FileAlreadyOpen, place);
        if (stillNamed(file->fd, hostPath)) return file;
        // Removed or replaced again and again: as busy as a lock kept.
        if (std::chrono::steady_clock::now() >= deadline) {
            fail(ErrorKind::FileAlreadyOpen, place);
        }
    }
}

std::unique_ptr<OpenFile> DeviceFiles::createExclusive(const std::string& hostPath,
                                                       const std::string& place) {
    auto file = std::make_unique<OpenFile>(OpenFile::Append{});
    file->hostPath = hostPath;
    file->fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file->fd < 0) {
        if (errno == EEXIST) return nullptr;
        failOpenPath(errno, hostPath, place);
    }
    file->identify(place);
    return file;
}

void DeviceFiles::startAppend(OpenFile& file, const std::string& place) {
    OpenFile::Append& append = *file.as<OpenFile::Append>();
    struct stat st {};
    if (fstat(file.fd, &st) != 0) failIo(errno, place);
    off_t size = file.regular ? st.st_size : 0;
    append.startLength = appendStart(file.fd, size, append.tail, place);
    append.cutTailPending = append.startLength < size;
    if (file.regular && lseek(file.fd, append.startLength, SEEK_SET) < 0) failIo(errno, place);
}

std::string DeviceFiles::tailOf(int n, std::size_t window, bool& fromStart) {
    OpenFile& file = openNumber(n, "openFile");
    fromStart = true;
    OpenFile::Append* append = file.as<OpenFile::Append>();
    if (append == nullptr || !file.regular) return {};
    const off_t dataEnd = append->startLength;
    const off_t length = std::min<off_t>(dataEnd, static_cast<off_t>(window));
    fromStart = length == dataEnd;
    std::string tail(static_cast<std::size_t>(length), '\0');
    readAt(file.fd, tail, dataEnd - length, "openFile");
    return tail;
}

std::string DeviceFiles::mendEnd(int n, const TailRepair& repair) {
    OpenFile& file = openNumber(n, "openFile");
    const std::string place = "openFile #" + std::to_string(n) + " " + file.name;
    OpenFile::Append* append = file.as<OpenFile::Append>();
    if (append == nullptr || !file.regular) return {};
    std::string keptIn;
    if (repair.drop > 0 && static_cast<off_t>(repair.drop) <= append->startLength) {
        std::string cut(repair.drop, '\0');
        const off_t from = append->startLength - static_cast<off_t>(repair.drop);
        readAt(file.fd, cut, from, place);
        keptIn = keepCutBytes(file.hostPath, kCutSuffix, cut, place);
        append->startLength = from;
        append->cutTailPending = true;
        append->tail.clear();  // what is cut off is never put back
        if (lseek(file.fd, from, SEEK_SET) < 0) failIo(errno, place);
    }
    if (!repair.prefix.empty()) writeBytes(file, repair.prefix, "openFile");
    return keptIn;
}

std::unique_ptr<OpenFile> DeviceFiles::openAside(const std::string& hostPath,
                                                 const std::string& place) {
    auto file = std::make_unique<OpenFile>(OpenFile::NewAside{});
    file->hostPath = hostPath;
    // Where there are no unnamed files, the hidden name beside the file,
    // which a kill may leave for the next save to take over.
    std::string& name = file->as<OpenFile::NewAside>()->asideName;
    try {
        file->fd = durable::openAsideFile(hostPath, 0666, name,
                                          std::chrono::steady_clock::now() + kLockWait)
                       .release();
    } catch (const durable::WriteFailure& e) {
        // A missing directory is a path not found, as for any opening.
        if (e.error() == ENOENT) failOpenPath(ENOENT, hostPath, place);
        durable::rethrowAsDeviceError(e, place);
    }
    try {
        file->identify(place);
    } catch (const DeviceError&) {
        const std::string& name = file->as<OpenFile::NewAside>()->asideName;
        if (!name.empty()) unlink(name.c_str());
        throw;
    }
    return file;
}

bool DeviceFiles::linkIntoPlace(std::unique_ptr<OpenFile>& file, const std::string& place) {
    OpenFile::NewAside* aside = file->as<OpenFile::NewAside>();
    if (aside == nullptr) return true;
    // A link planted at the new name is never followed: a name taken.
    const bool linked = durable::linkAs(file->fd, aside->asideName, file->hostPath);
    if (!linked) {
        const int err = errno;
        if (err != EEXIST && !noHardLinks(err)) failOpen(err, place);
        if (isDanglingLink(file->hostPath)) refuseDanglingLink(place);
        appendToTarget(file, place);
        return false;
    }
    // The new name itself reaches the disk, or the file does not keep it.
    try {
        syncDirectory(directoryOf(file->hostPath), place);
    } catch (const DeviceError&) {
        unlink(file->hostPath.c_str());
        throw;
    }
    if (!aside->asideName.empty()) unlink(aside->asideName.c_str());
    file->kind = OpenFile::Output{};
    return true;
}

// Another program made the file since the save began, or the file system
// cannot link a file into place: what was written aside is to be appended
// to the file itself under its lock (created exclusively when still
// missing), once the caller has mended its end.
void DeviceFiles::appendToTarget(std::unique_ptr<OpenFile>& file, const std::string& place) {
    struct stat st {};
    if (fstat(file->fd, &st) != 0) failIo(errno, place);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    readAt(file->fd, bytes, 0, place);
    std::unique_ptr<OpenFile> target = openAppendLocked(file->hostPath, place, true);
    target->name = file->name;
    startAppend(*target, place);
    target->buffer = std::move(bytes);
    const std::string asideName = file->as<OpenFile::NewAside>()->asideName;
    if (!asideName.empty()) unlink(asideName.c_str());
    file = std::move(target);
}

void DeviceFiles::flush(OpenFile& file, const char* place) {
    if (file.is<OpenFile::Printer>()) return;
    OpenFile::Append* append = file.as<OpenFile::Append>();
    // A mended end that cuts bytes off (and so kept none of them to put
    // back) is cut even when nothing is written after it.
    const bool cutOnly = append != nullptr && append->cutTailPending && append->tail.empty();
    if (file.buffer.empty() && !cutOnly) return;
    // Dropped before writing: a failed write is not tried again at the close.
    std::string bytes = std::exchange(file.buffer, {});
    if (append != nullptr && append->cutTailPending) {
        if (ftruncate(file.fd, append->startLength) != 0) failIo(errno, place);
        append->cutTailPending = false;
    }
    try {
        writeAll(file.fd, bytes, place);
    } catch (const DeviceError&) {
        // An append never keeps part of what it wrote.
        file.cutBack();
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
