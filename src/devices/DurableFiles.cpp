// The durable-write module's files: the failure report, files the program
// names itself, side files, appending under a lock and replacements written
// aside.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/PrintableName.h"
#include "devices/DurableWrite.h"
#include "devices/HostErrors.h"

namespace questioneer::durable {

namespace {

constexpr std::size_t kReplacementBuffer = std::size_t{1} << 20;
// Tries at a name that changes under the opening (made, removed, replaced)
// before the opening gives up.
constexpr int kOpenTries = 5;

std::string describe(WriteStep step, const std::string& hostPath, int err) {
    // The message goes to a terminal: no byte of a name may steer it.
    const std::string path = printableName(hostPath);
    std::string text;
    switch (step) {
        case WriteStep::Refused:
            text = path + " is not a regular file of your own; it is left as it is";
            break;
        case WriteStep::Lock:
            text = path + " is in use: another program kept it locked";
            break;
        case WriteStep::DanglingLink:
            text = path + " is a symbolic link to a missing file; nothing is written through it";
            break;
        case WriteStep::Read:
            text = "cannot read " + path;
            break;
        case WriteStep::Replace:
            text = "cannot put " + path + " in place";
            break;
        case WriteStep::Sync:
            text = "cannot flush " + path + " to the disk";
            break;
        case WriteStep::Open:
            // A side file with every name it may take taken.
            if (err == EEXIST) return path + " and every name after it are taken; nothing is kept";
            text = "cannot write " + path;
            break;
        default:
            text = "cannot write " + path;
            break;
    }
    if (err != 0) text += std::string(": ") + std::strerror(err);
    return text;
}

[[noreturn]] void failWith(WriteStep step, const std::string& path, int err) {
    throw WriteFailure(step, path, err);
}

bool nothingToSync(int err) {
    return err == EINVAL || err == EROFS;
}

// Whether an exclusive creation of `path` failed with `err` because the name
// is taken by something this program may not use, rather than for a reason
// of the directory (a permission refused there names nothing taken).
bool nameTaken(const std::string& path, int err) {
    if (err == EEXIST || err == ELOOP || err == EISDIR || err == ENXIO) return true;
    struct stat st {};
    return (err == EACCES || err == EPERM) && lstat(path.c_str(), &st) == 0;
}

}  // namespace

WriteFailure::WriteFailure(WriteStep step, std::string path, int err)
    : std::runtime_error(describe(step, path, err)),
      step_(step),
      path_(std::move(path)),
      err_(err) {}

ErrorKind errorKindOf(const WriteFailure& failure) {
    switch (failure.step()) {
        case WriteStep::Refused:
        case WriteStep::DanglingLink:
            return ErrorKind::PathFileAccessError;
        case WriteStep::Lock:
            return ErrorKind::FileAlreadyOpen;
        case WriteStep::Open:
        case WriteStep::Replace:
            // No free name left for a side file.
            if (failure.error() == EEXIST) return ErrorKind::PathFileAccessError;
            return openErrorKind(failure.error());
        default:
            return ioErrorKind(failure.error());
    }
}

void rethrowAsDeviceError(const WriteFailure& failure, std::string place) {
    fail(errorKindOf(failure), std::move(place));
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int FileHandle::release() {
    return std::exchange(fd_, -1);
}

int FileHandle::close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 || errno == EINTR ? 0 : errno;
}

bool isOwnFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

bool isPlantedLink(const std::string& path) {
    struct stat link {};
    struct stat dir {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    if (stat(directoryOf(path).c_str(), &dir) != 0) return false;
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != geteuid() && link.st_uid != dir.st_uid;
}

FileHandle openOwnFile(const std::string& path, int access, bool create, mode_t mode,
                       bool* created) {
    // O_NONBLOCK: a FIFO planted under the name must not hold the opening.
    const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        if (create) {
            FileHandle fd(::open(path.c_str(), flags | O_CREAT | O_EXCL, mode));
            if (fd) {
                fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
                if (created != nullptr) *created = true;
                return fd;
            }
            if (errno != EEXIST) failWith(WriteStep::Open, path, errno);
        }
        // O_TRUNC waits until the file is known to be ours.
        FileHandle fd(::open(path.c_str(), flags & ~O_TRUNC));
        if (!fd) {
            if (errno == ENOENT && create) continue;  // removed meanwhile
            // A link, a FIFO with no reader, a directory: not a file at all.
            if (errno == ELOOP || errno == ENXIO || errno == EISDIR) {
                failWith(WriteStep::Refused, path, 0);
            }
            failWith(WriteStep::Open, path, errno);
        }
        struct stat st {};
        if (fstat(fd.get(), &st) != 0) failWith(WriteStep::Open, path, errno);
        if (!isOwnFile(st)) failWith(WriteStep::Refused, path, 0);
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        if ((access & O_TRUNC) != 0 && ftruncate(fd.get(), 0) != 0) {
            failWith(WriteStep::Write, path, errno);
        }
        if (created != nullptr) *created = false;
        return fd;
    }
    failWith(WriteStep::Open, path, EAGAIN);
}

std::string sideName(const std::string& path, std::string_view suffix, int n) {
    if (n <= 1) return path + std::string(suffix);
    return path + "." + std::to_string(n) + std::string(suffix);
}

SideFile openSideFile(const std::function<std::string(int)>& nameFor, int limit, SideUse use,
                      mode_t mode) {
    const int access = O_WRONLY | (use == SideUse::AddToOwn ? O_APPEND : 0);
    for (int n = 1; n <= limit; ++n) {
        SideFile side;
        side.path = nameFor(n);
        FileHandle fd(::open(side.path.c_str(),
                             access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                             mode));
        if (fd) {
            fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
            side.fd = std::move(fd);
            side.created = true;
            return side;
        }
        if (!nameTaken(side.path, errno)) failWith(WriteStep::Open, side.path, errno);
        if (use != SideUse::AddToOwn) continue;
        try {
            side.fd = openOwnFile(side.path, access, false);
            return side;
        } catch (const WriteFailure& e) {
            // Anything but a file of the user's own is passed over.
            if (e.step() != WriteStep::Refused && e.error() != ENOENT) throw;
        }
    }
    failWith(WriteStep::Open, nameFor(1), EEXIST);
}

SideFile openSideFile(const std::string& path, std::string_view suffix, SideUse use, mode_t mode) {
    return openSideFile([&](int n) { return sideName(path, suffix, n); }, kMaxSideNames, use, mode);
}

std::string replaceableSideName(const std::string& path, std::string_view suffix) {
    for (int n = 1; n <= kMaxSideNames; ++n) {
        std::string name = sideName(path, suffix, n);
        struct stat st {};
        // Renamed over, never written through: a second name of the file
        // (one an older rewrite left) does not matter.
        if (lstat(name.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_uid == geteuid())) {
            return name;
        }
    }
    failWith(WriteStep::Open, sideName(path, suffix, 1), EEXIST);
}

bool linkAs(int fd, const std::string& from, const std::string& name) {
    if (!from.empty()) return link(from.c_str(), name.c_str()) == 0;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc: the descriptor itself (which needs CAP_DAC_READ_SEARCH).
    return errno == ENOENT && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

void writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t r = ::write(fd, bytes.data(), bytes.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) failWith(WriteStep::Write, path, errno);
        if (r == 0) failWith(WriteStep::Write, path, ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(r));
    }
}

void appendAt(int fd, off_t offset, std::string_view bytes, const std::string& path) {
    try {
        if (lseek(fd, offset, SEEK_SET) < 0) failWith(WriteStep::Write, path, errno);
        writeAll(fd, bytes, path);
        syncFile(fd, path);
    } catch (const WriteFailure&) {
        [[maybe_unused]] const int cut = ftruncate(fd, offset);
        throw;
    }
}

void syncFile(int fd, const std::string& path) {
    if (fsync(fd) != 0 && !nothingToSync(errno)) failWith(WriteStep::Sync, path, errno);
}

void syncDirectory(const std::string& dir) {
    if (!flushDirectory(dir)) failWith(WriteStep::Sync, dir, errno);
}

FileHandle openLocked(const std::string& path, int access,
                      std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        FileHandle fd(::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC));
        if (!fd) failWith(WriteStep::Open, path, errno);
        struct stat st {};
        if (fstat(fd.get(), &st) != 0) failWith(WriteStep::Open, path, errno);
        if (!S_ISREG(st.st_mode)) failWith(WriteStep::Refused, path, 0);
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        if (!lockBefore(fd.get(), deadline)) failWith(WriteStep::Lock, path, 0);
        if (stillNamed(fd.get(), path)) return fd;
        if (std::chrono::steady_clock::now() >= deadline) failWith(WriteStep::Lock, path, 0);
    }
}

namespace {

std::string asideName(const std::string& target, int n) {
    const std::string base =
        directoryOf(target) + "/." + target.substr(target.find_last_of('/') + 1);
    return sideName(base, ".new", n);
}

// The hidden name `n` of a replacement, when a file another replacement left
// there can be had: locked (the holder is done with it) and still under that
// name. False when the name is planted (not the user's own file).
bool takeOver(const std::string& aside, std::chrono::steady_clock::time_point deadline,
              FileHandle& fd, const std::string& target) {
    try {
        fd = openOwnFile(aside, O_RDWR, false);
    } catch (const WriteFailure& e) {
        if (e.error() == ENOENT) return true;
        if (e.step() == WriteStep::Refused) return false;
        throw;
    }
    if (!lockBefore(fd.get(), deadline)) failWith(WriteStep::Lock, target, 0);
    return true;
}

bool noUnnamedFiles(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

}  // namespace

FileHandle openNamedAside(const std::string& target, mode_t mode, std::string& aside,
                          std::chrono::steady_clock::time_point deadline) {
    for (int n = 1; n <= kMaxSideNames;) {
        aside = asideName(target, n);
        FileHandle fd;
        try {
            fd = openOwnFile(aside, O_RDWR, true, mode);
        } catch (const WriteFailure& e) {
            if (e.step() != WriteStep::Refused) throw;
            ++n;  // something planted under that name: the next one
            continue;
        }
        if (!lockBefore(fd.get(), deadline)) failWith(WriteStep::Lock, target, 0);
        // Its former holder renamed it into place or removed it: again.
        if (!stillNamed(fd.get(), aside)) continue;
        if (ftruncate(fd.get(), 0) != 0) {
            const int err = errno;
            unlink(aside.c_str());  // locked: no other replacement's
            failWith(WriteStep::Write, aside, err);
        }
        // The permissions asked for, also on a file taken over.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd.get(), mode & ~mask);
        return fd;
    }
    failWith(WriteStep::Open, asideName(target, 1), EEXIST);
}

FileHandle openAsideFile(const std::string& target, mode_t mode, std::string& aside,
                         std::chrono::steady_clock::time_point deadline) {
    aside.clear();
    FileHandle fd(::open(directoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!fd) {
        if (!noUnnamedFiles(errno)) failWith(WriteStep::Open, target, errno);
        return openNamedAside(target, mode, aside, deadline);
    }
    // Locked from the start: the name it may get later says it is in use.
    flock(fd.get(), LOCK_EX);
    return fd;
}

Replacement::Replacement(std::string target, mode_t mode, std::chrono::seconds lockWait)
    : target_(std::move(target)), deadline_(std::chrono::steady_clock::now() + lockWait) {
    fd_ = openAsideFile(target_, mode, aside_, deadline_);
    named_ = !aside_.empty();
    buffer_.reserve(kReplacementBuffer);
}

Replacement::~Replacement() {
    if (!committed_ && named_) unlink(aside_.c_str());
}

void Replacement::flush() {
    writeAll(fd_.get(), buffer_, target_);
    buffer_.clear();
}

void Replacement::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kReplacementBuffer) flush();
    if (bytes.size() >= kReplacementBuffer / 2) {
        writeAll(fd_.get(), bytes, target_);
        return;
    }
    buffer_ += bytes;
}

// The unnamed file gets its hidden name: rename(2) alone puts it in place
// of the target in one step. A file left under that name by a kill goes.
void Replacement::nameAside() {
    for (int n = 1; n <= kMaxSideNames;) {
        aside_ = asideName(target_, n);
        if (linkAs(fd_.get(), {}, aside_)) {
            named_ = true;
            return;
        }
        if (errno != EEXIST) failWith(WriteStep::Replace, target_, errno);
        FileHandle left;
        if (!takeOver(aside_, deadline_, left, target_)) {
            ++n;
            continue;
        }
        if (left && stillNamed(left.get(), aside_)) unlink(aside_.c_str());
    }
    failWith(WriteStep::Open, asideName(target_, 1), EEXIST);
}

void Replacement::sync() {
    flush();
    syncFile(fd_.get(), target_);
}

void Replacement::commit() {
    sync();
    if (!named_) nameAside();
    if (::rename(aside_.c_str(), target_.c_str()) != 0) {
        failWith(WriteStep::Replace, target_, errno);
    }
    committed_ = true;
    syncDirectory(directoryOf(target_));
}

}  // namespace questioneer::durable
