#include "devices/DeviceFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "base/UpperAscii.h"
#include "devices/DosName.h"
#include "devices/HostErrors.h"
#include "devices/OpenFile.h"

namespace questioneer {

namespace {

constexpr std::size_t kOutputBufferSize = std::size_t{64} * 1024;
constexpr off_t kCtrlZSearch = 128;
constexpr char kCtrlZ = 26;
constexpr int kZoneWidth = 14;
// How long a writer waits for another program to finish with a file before
// the write fails.
constexpr std::chrono::seconds kLockWait{5};

static_assert(DeviceFiles::kMaxItemLength == ItemReader::kMaxItemLength);

bool validNumber(int n) {
    return n >= 1 && n <= DeviceFiles::kMaxFileNumber;
}

std::string placeOf(const char* operation, int n) {
    return std::string(operation) + " #" + std::to_string(n);
}

// The place of a failure of an open number, naming its file.
std::string placeOf(const char* operation, int n, const std::string& name) {
    return name.empty() ? placeOf(operation, n) : placeOf(operation, n) + " " + name;
}

// ENOENT names a missing file only when its directory is there.
[[noreturn]] void failOpenPath(int err, const std::string& hostPath, const std::string& place) {
    if (err == ENOENT) {
        std::string dir = hostPath.substr(0, hostPath.find_last_of('/'));
        if (dir.empty()) dir = "/";
        struct stat st {};
        bool dirThere = stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        fail(dirThere ? ErrorKind::FileNotFound : ErrorKind::PathNotFound, place);
    }
    failOpen(err, place);
}

// Where an append starts: the first Ctrl+Z of the last 128 bytes, or the
// end. `tail` receives the bytes from there on.
off_t appendStart(int fd, off_t size, std::string& tail, const std::string& place) {
    if (size == 0) return 0;
    off_t window = std::min(size, kCtrlZSearch);
    char bytes[kCtrlZSearch];
    off_t got = 0;
    while (got < window) {
        ssize_t r =
            pread(fd, bytes + got, static_cast<std::size_t>(window - got), size - window + got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) failIo(errno, place);
        if (r == 0) break;
        got += r;
    }
    for (off_t i = 0; i < got; ++i) {
        if (bytes[i] == kCtrlZ) {
            tail.assign(bytes + i, static_cast<std::size_t>(got - i));
            return size - window + i;
        }
    }
    return size;
}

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

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name a missing file will have: the target of a dangling symbolic link
// (followed to its end), or the name itself.
std::string finalTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char link[4096];
        ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
        if (length < 0) return path;
        std::string next(link, static_cast<std::size_t>(length));
        if (next.empty()) return path;
        if (next.front() != '/') next = directoryOf(path) + "/" + next;
        path = next;
    }
    return path;
}

// Takes the exclusive advisory lock of the open file `fd`, waiting until
// `deadline` at most; false when another holder kept it that long. A file
// system without locks has nothing to wait for.
bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(8000));
    }
}

// Whether the name still leads to the open file: a writer that waited for
// the lock may find the file removed or replaced by its former holder.
bool stillNamed(int fd, const std::string& hostPath) {
    struct stat open {};
    struct stat named {};
    return fstat(fd, &open) == 0 && open.st_nlink > 0 && stat(hostPath.c_str(), &named) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Errors of link(2) that say the file system has no hard links (FAT, exFAT).
bool noHardLinks(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS;
}

void syncDirectory(const std::string& dir) {
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        ::close(dirFd);
    }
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

// Appends the bytes about to be cut off the end of `hostPath` to the file
// beside it, and makes sure they are on the disk before anything is cut.
void keepCutBytes(const std::string& hostPath, std::string_view bytes, const std::string& place) {
    const std::string name = hostPath + DeviceFiles::kCutSuffix;
    const std::string where = place + DeviceFiles::kCutSuffix;
    struct stat st {};
    const bool existed = lstat(name.c_str(), &st) == 0;
    // Never through a link, never onto anything but a file of its own.
    const int fd = ::open(
        name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) failOpen(errno == ELOOP ? EISDIR : errno, where);
    try {
        if (fstat(fd, &st) != 0) failIo(errno, where);
        if (!S_ISREG(st.st_mode)) fail(ErrorKind::PathFileAccessError, where);
        std::string piece(bytes);
        if (piece.back() != '\n') piece += "\r\n";
        writeAll(fd, piece, where);
        if (fsync(fd) != 0 && errno != EINVAL) failIo(errno, where);
    } catch (const DeviceError&) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (!existed) syncDirectory(directoryOf(name));
}

void updateColumn(int& column, std::string_view bytes) {
    std::size_t lineStart = bytes.find_last_of("\r\n");
    if (lineStart == std::string_view::npos) {
        column += static_cast<int>(bytes.size());
    } else {
        column = static_cast<int>(bytes.size() - lineStart - 1);
    }
}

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

DeviceFiles::DeviceFiles(LinePrinter* printer) : printer_(printer) {}

DeviceFiles::~DeviceFiles() {
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        if (!files_[n]) continue;
        try {
            closeFile(n);
        } catch (const DeviceError&) {
            // The program is ending; the failure has nowhere to go.
        }
    }
}

bool DeviceFiles::isOpen(int n) const {
    return validNumber(n) && files_[n] != nullptr;
}

DeviceFiles::OpenFile& DeviceFiles::openNumber(int n, const char* place) {
    if (!isOpen(n)) fail(ErrorKind::BadFileNameOrNumber, placeOf(place, n));
    return *files_[n];
}

bool DeviceFiles::matchOpen(const std::string& hostPath) const {
    struct stat st {};
    bool exists = stat(hostPath.c_str(), &st) == 0;
    for (const auto& file : files_) {
        if (!file || file->printer) continue;
        if (file->hostPath == hostPath) return true;
        if (exists && file->device == st.st_dev && file->inode == st.st_ino) return true;
    }
    return false;
}

void DeviceFiles::checkNotOpenElsewhere(int n, const std::string& hostPath,
                                        const char* place) const {
    if (matchOpen(hostPath)) fail(ErrorKind::FileAlreadyOpen, placeOf(place, n));
}

void DeviceFiles::openPrinter(int n, FileMode mode) {
    const char* place = "openFile LPT1:";
    if (!printer_) fail(ErrorKind::DeviceUnavailable, placeOf(place, n));
    if (mode == FileMode::Input) fail(ErrorKind::BadFileMode, placeOf(place, n));
    auto file = std::make_unique<OpenFile>();
    file->mode = FileMode::Output;
    file->printer = true;
    files_[n] = std::move(file);
}

void DeviceFiles::openFile(std::string_view name, int n, FileMode mode) {
    const char* op = "openFile";
    if (!validNumber(n) || name.empty()) fail(ErrorKind::BadFileNameOrNumber, placeOf(op, n));
    if (files_[n]) fail(ErrorKind::FileAlreadyOpen, placeOf(op, n));
    if (upperAscii(name) == "LPT1:") {
        openPrinter(n, mode);
        return;
    }
    std::string place = placeOf(op, n) + " " + upperAscii(name);
    HostName host = resolveDosName(name);
    if (mode == FileMode::Input && !host.exists) fail(ErrorKind::FileNotFound, place);
    if (mode != FileMode::Input) checkNotOpenElsewhere(n, host.path, op);

    std::unique_ptr<OpenFile> file = mode == FileMode::Append ? openAppendLocked(host.path, place)
                                                              : openHost(host.path, mode, place);
    if (mode == FileMode::Append) {
        startAppend(*file, place);
    } else if (mode == FileMode::Input) {
        file->reader = std::make_unique<ItemReader>(file->fd);
    }
    file->name = upperAscii(name);
    files_[n] = std::move(file);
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
    struct stat st {};
    if (fstat(file->fd, &st) != 0) failIo(errno, place);
    file->regular = true;
    file->device = st.st_dev;
    file->inode = st.st_ino;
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

void DeviceFiles::openRecordAppend(std::string_view name, int n, const TailRule& rule) {
    const char* op = "openFile";
    if (!validNumber(n) || name.empty()) fail(ErrorKind::BadFileNameOrNumber, placeOf(op, n));
    if (files_[n]) fail(ErrorKind::FileAlreadyOpen, placeOf(op, n));
    if (upperAscii(name) == "LPT1:") {
        openPrinter(n, FileMode::Append);
        return;
    }
    std::string place = placeOf(op, n) + " " + upperAscii(name);
    HostName host = resolveDosName(name);
    checkNotOpenElsewhere(n, host.path, op);

    struct stat st {};
    if (stat(host.path.c_str(), &st) != 0 && errno == ENOENT) {
        auto file = std::make_unique<OpenFile>();
        file->mode = FileMode::Append;
        file->hostPath = host.path;
        file->rule = rule;
        file->name = upperAscii(name);
        openAside(*file, host.path, place);
        files_[n] = std::move(file);
        return;
    }
    std::unique_ptr<OpenFile> file = openAppendLocked(host.path, place);
    startAppend(*file, place);
    if (file->regular) repairTail(*file, rule, place);
    file->name = upperAscii(name);
    files_[n] = std::move(file);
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
        keepCutBytes(file.hostPath, std::string_view(tail).substr(tail.size() - repair.drop),
                     place);
        file.startLength = dataEnd - static_cast<off_t>(repair.drop);
        file.cutTailPending = true;
        file.tail.clear();  // what is cut off is never put back
        if (lseek(file.fd, file.startLength, SEEK_SET) < 0) failIo(errno, place);
    }
    if (!repair.prefix.empty()) writeBytes(file, repair.prefix, "openFile");
}

void DeviceFiles::openAside(OpenFile& file, const std::string& hostPath, const std::string& place) {
    file.target = finalTarget(hostPath);
    const std::string dir = directoryOf(file.target);
    file.fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a hidden name beside the target.
        std::string name =
            dir + "/." + file.target.substr(file.target.find_last_of('/') + 1) + ".XXXXXX";
        file.fd = mkostemp(name.data(), O_CLOEXEC);
        if (file.fd >= 0) {
            file.asideName = name;
            mode_t mask = umask(0);
            umask(mask);
            fchmod(file.fd, 0666 & ~mask);
        }
    }
    if (file.fd < 0) failOpenPath(errno, file.target, place);
    struct stat st {};
    if (fstat(file.fd, &st) != 0) failIo(errno, place);
    file.regular = true;
    file.aside = true;
    file.created = true;
    file.device = st.st_dev;
    file.inode = st.st_ino;
}

void DeviceFiles::openReplacement(std::string_view name, int n) {
    const char* op = "openFile";
    if (!validNumber(n) || name.empty()) fail(ErrorKind::BadFileNameOrNumber, placeOf(op, n));
    if (files_[n]) fail(ErrorKind::FileAlreadyOpen, placeOf(op, n));
    std::string place = placeOf(op, n) + " " + upperAscii(name);
    if (upperAscii(name) == "LPT1:") fail(ErrorKind::BadFileName, place);
    HostName host = resolveDosName(name);
    checkNotOpenElsewhere(n, host.path, op);
    auto file = std::make_unique<OpenFile>();
    file->mode = FileMode::Output;
    file->name = upperAscii(name);
    file->hostPath = host.path;
    file->target = host.path;
    // A hidden name of its own, made exclusively: never one that is taken.
    std::string aside = directoryOf(host.path) + "/." +
                        host.path.substr(host.path.find_last_of('/') + 1) + ".XXXXXX";
    file->fd = mkostemp(aside.data(), O_CLOEXEC);
    if (file->fd < 0) failOpenPath(errno, host.path, place);
    file->asideName = aside;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(file->fd, 0666 & ~mask);
    struct stat st {};
    if (fstat(file->fd, &st) != 0) {
        const int err = errno;
        unlink(aside.c_str());
        failIo(err, place);
    }
    file->regular = true;
    file->aside = true;
    file->replaces = true;
    file->created = true;
    file->device = st.st_dev;
    file->inode = st.st_ino;
    files_[n] = std::move(file);
}

void DeviceFiles::linkIntoPlace(std::unique_ptr<OpenFile>& file, const char* place) {
    if (!file->aside) return;
    if (file->replaces) {
        if (::rename(file->asideName.c_str(), file->target.c_str()) != 0) failOpen(errno, place);
        file->asideName.clear();
        file->aside = false;
        file->created = false;
        syncDirectory(directoryOf(file->target));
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
    if (!file->asideName.empty()) unlink(std::exchange(file->asideName, {}).c_str());
    file->aside = false;
    file->created = false;
    // The new name itself reaches the disk.
    syncDirectory(directoryOf(file->target));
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
        syncToDisk(*target, place);
        if (target->created) syncDirectory(directoryOf(file->target));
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
    if (file.printer || file.buffer.empty()) return;
    // Dropped before writing: a failed write is not tried again at the close.
    std::string bytes = std::exchange(file.buffer, {});
    if (file.cutTailPending) {
        if (ftruncate(file.fd, file.startLength) != 0) failIo(errno, place);
        file.cutTailPending = false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            int err = errno;
            // An append never keeps part of what it wrote.
            if (file.mode == FileMode::Append) file.cutBack();
            failIo(err, place);
        }
        done += static_cast<std::size_t>(r);
    }
}

void DeviceFiles::writeBytes(OpenFile& file, std::string_view bytes, const char* place) {
    file.buffer += bytes;
    file.synced = false;
    updateColumn(file.column, bytes);
    if (file.buffer.size() >= kOutputBufferSize) flush(file, place);
}

void DeviceFiles::closeFile(int n) {
    if (!isOpen(n)) return;
    std::unique_ptr<OpenFile> file = std::move(files_[n]);
    if (file->printer) return;
    std::string place = placeOf("closeFile", n, file->name);
    std::optional<DeviceError> failure;
    try {
        flush(*file, place.c_str());
    } catch (const DeviceError& e) {
        failure = e;
    }
    if (file->aside && !failure) {
        // Closed without a commit: the new file still gets its name.
        try {
            syncToDisk(*file, place.c_str());
            linkIntoPlace(file, place.c_str());
        } catch (const DeviceError& e) {
            failure = e;
        }
    }
    int fd = std::exchange(file->fd, -1);
    // Once the bytes are on the disk the save stands, whatever close says.
    if (::close(fd) != 0 && errno != EINTR && !failure && !file->synced) {
        failure = DeviceError{ioErrorKind(errno), place};
    }
    if (failure) throw *failure;
}

void DeviceFiles::closeEveryNumberOf(std::string_view name) {
    std::string hostPath;
    try {
        if (name.empty() || upperAscii(name) == "LPT1:") return;
        hostPath = resolveDosName(name).path;
    } catch (const DeviceError&) {
        return;
    }
    struct stat st {};
    const bool exists = stat(hostPath.c_str(), &st) == 0;
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        const auto& file = files_[n];
        if (!file || file->printer) continue;
        const bool same = file->hostPath == hostPath ||
                          (exists && file->device == st.st_dev && file->inode == st.st_ino);
        if (!same) continue;
        try {
            closeFile(n);
        } catch (const DeviceError&) {
        }
    }
}

void DeviceFiles::closeAll() {
    std::optional<DeviceError> failure;
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        try {
            closeFile(n);
        } catch (const DeviceError& e) {
            if (!failure) failure = e;
        }
    }
    if (failure) throw *failure;
}

void DeviceFiles::writeItems(int n, const std::vector<Item>& items, bool lineEnd) {
    const char* op = "writeItems";
    OpenFile& file = openNumber(n, op);
    if (file.mode == FileMode::Input) fail(ErrorKind::BadFileMode, placeOf(op, n));
    std::string bytes;
    if (file.printer) {
        file.writer.write(bytes, items, false);
        printerDevice_.text(*printer_, bytes);
        if (lineEnd) {
            printerDevice_.lineEnd(*printer_);
            file.writer.lineEnded();
        }
        return;
    }
    file.writer.write(bytes, items, lineEnd);
    writeBytes(file, bytes, op);
}

void DeviceFiles::printText(int n, std::string_view text, Ending ending) {
    const char* op = "printText";
    OpenFile& file = openNumber(n, op);
    if (file.mode == FileMode::Input) fail(ErrorKind::BadFileMode, placeOf(op, n));
    if (file.printer) {
        printerDevice_.text(*printer_, text);
        if (ending == Ending::LineEnd) printerDevice_.lineEnd(*printer_);
        if (ending == Ending::Zone) printerDevice_.zone(*printer_);
    } else {
        std::string bytes(text);
        if (ending == Ending::LineEnd) {
            bytes += "\r\n";
        } else if (ending == Ending::Zone) {
            int column = file.column;
            updateColumn(column, text);
            bytes.append(static_cast<std::size_t>(kZoneWidth - column % kZoneWidth), ' ');
        }
        writeBytes(file, bytes, op);
    }
    if (ending == Ending::LineEnd) file.writer.lineEnded();
}

std::string DeviceFiles::readItem(int n) {
    const char* op = "readItem";
    OpenFile& file = openNumber(n, op);
    if (!file.reader) fail(ErrorKind::InputPastEndOfFile, placeOf(op, n));
    return file.reader->readText();
}

float DeviceFiles::readNumber(int n) {
    const char* op = "readNumber";
    OpenFile& file = openNumber(n, op);
    if (!file.reader) fail(ErrorKind::InputPastEndOfFile, placeOf(op, n));
    return file.reader->readNumber();
}

std::uint64_t DeviceFiles::inputPosition(int n) {
    const char* op = "readItem";
    OpenFile& file = openNumber(n, op);
    if (!file.reader) fail(ErrorKind::BadFileMode, placeOf(op, n));
    return file.reader->position();
}

void DeviceFiles::seekInput(int n, std::uint64_t offset) {
    const char* op = "readItem";
    OpenFile& file = openNumber(n, op);
    if (!file.reader) fail(ErrorKind::BadFileMode, placeOf(op, n));
    if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) failIo(errno, placeOf(op, n));
    file.reader = std::make_unique<ItemReader>(file.fd);
    file.reader->countFrom(offset);
}

void DeviceFiles::commit(int n) {
    openNumber(n, "commit");
    std::string place = placeOf("commit", n, files_[n]->name);
    std::unique_ptr<OpenFile>& file = files_[n];
    if (file->printer || file->mode == FileMode::Input) return;
    try {
        flush(*file, place.c_str());
        syncToDisk(*file, place.c_str());
        linkIntoPlace(file, place.c_str());
        file->synced = true;
    } catch (const DeviceError&) {
        if (file->mode == FileMode::Append) file->cutBack();
        throw;
    }
}

void DeviceFiles::syncToDisk(OpenFile& file, const char* place) {
    // Devices such as /dev/full cannot be synchronised and need not be.
    if (fsync(file.fd) != 0 && errno != EINVAL && errno != EROFS) failIo(errno, place);
}

void DeviceFiles::finishPrinter() {
    if (printer_) printer_->finish();
}

void DeviceFiles::checkPrinter(int n) {
    OpenFile& file = openNumber(n, "checkPrinter");
    if (file.printer) printer_->checkReady();
}

void DeviceFiles::abandon(int n) {
    if (!isOpen(n)) return;
    std::unique_ptr<OpenFile> file = std::move(files_[n]);
    if (file->printer) return;
    file->buffer.clear();
    if (file->aside) {
        // Never linked: nothing of it is left once it is closed.
        if (!file->asideName.empty()) unlink(file->asideName.c_str());
    } else if (file->mode == FileMode::Append) {
        if (file->created && file->startLength == 0) {
            unlink(file->hostPath.c_str());
        } else {
            file->cutBack();
        }
    }
}

void DeviceFiles::renameFile(std::string_view from, std::string_view to) {
    const std::string place = "renameFile " + upperAscii(from) + " " + upperAscii(to);
    const HostName source = resolveDosName(from);
    const HostName target = resolveDosName(to);
    if (!source.exists) fail(ErrorKind::FileNotFound, place);
    if (::rename(source.path.c_str(), target.path.c_str()) != 0) failOpen(errno, place);
    std::string directory = target.path.substr(0, target.path.find_last_of('/'));
    if (directory.empty()) directory = "/";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) failIo(errno, place);
    const int synced = fsync(fd);
    const int err = errno;
    ::close(fd);
    // A file system that cannot synchronise a directory has nothing to flush.
    if (synced != 0 && err != EINVAL && err != EROFS) failIo(err, place);
}

}  // namespace questioneer
