#include "bank/BankRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace questioneer {

namespace {

using durable::WriteFailure;
using durable::WriteStep;

constexpr std::size_t kCopyChunk = std::size_t{1} << 20;
// Openings of a missing bank that find a name there after all (made
// meanwhile, or a symbolic link to nothing) before the rewrite gives up.
constexpr int kCreateTries = 3;

// The bank's real place: a symbolic link is replaced by nothing, its target is.
std::string realPlace(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    // A bank that does not exist yet cannot be resolved, so its path is used as given.
    return path;
}

// The bank, or a new empty one made exclusively and never through a link.
durable::FileHandle openOrCreate(const std::string& path, bool& created) {
    for (int tries = 0; tries < kCreateTries; ++tries) {
        durable::FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        created = false;
        if (!fd && errno == ENOENT) {
            fd = durable::FileHandle(
                ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            created = static_cast<bool>(fd);
            if (!fd && errno == EEXIST) continue;
        }
        if (!fd) throw WriteFailure(WriteStep::Open, path, errno);
        return fd;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        throw WriteFailure(WriteStep::DanglingLink, path, 0);
    }
    throw WriteFailure(WriteStep::Open, path, EEXIST);
}

}  // namespace

BankRewrite::BankRewrite(const std::string& path, std::chrono::seconds lockWait)
    : path_(realPlace(path)), backup_(path_ + kBackupSuffix) {
    if (durable::isPlantedLink(path)) throw WriteFailure(WriteStep::Refused, path, 0);
    lockCurrent(lockWait);
    try {
        openAside();
    } catch (const WriteFailure&) {
        removeMadeBank();
        throw;
    }
}

void BankRewrite::lockCurrent(std::chrono::seconds lockWait) {
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (;;) {
        current_ = openOrCreate(path_, createdEmpty_);
        struct stat st {};
        if (fstat(current_.get(), &st) != 0) throw WriteFailure(WriteStep::Read, path_, errno);
        if (!S_ISREG(st.st_mode)) throw WriteFailure(WriteStep::Refused, path_, 0);
        fcntl(current_.get(), F_SETFL, fcntl(current_.get(), F_GETFL) & ~O_NONBLOCK);
        if (!lockBefore(current_.get(), deadline)) throw WriteFailure(WriteStep::Lock, path_, 0);
        if (stillNamed(current_.get(), path_)) {
            if (fstat(current_.get(), &st) != 0) throw WriteFailure(WriteStep::Read, path_, errno);
            currentSize_ = static_cast<std::uint64_t>(st.st_size);
            return;
        }
    }
}

// The new bank keeps the old one's permissions, and its owner where this
// program may give it (as root).
void BankRewrite::openAside() {
    struct stat st {};
    const bool known = fstat(current_.get(), &st) == 0;
    const mode_t mode = known && !createdEmpty_ ? st.st_mode & 07777 : 0666;
    aside_.emplace(path_, mode);
    if (known && !createdEmpty_) {
        fchmod(aside_->fd(), mode);
        [[maybe_unused]] const int owned = fchown(aside_->fd(), st.st_uid, st.st_gid);
    }
}

BankRewrite::~BankRewrite() {
    aside_.reset();
    if (!committed_) removeMadeBank();
}

// The empty bank made to be locked goes again, unless a save has written
// into it since (it cannot have: it waits for the lock).
void BankRewrite::removeMadeBank() {
    struct stat st {};
    if (createdEmpty_ && current_ && fstat(current_.get(), &st) == 0 && st.st_size == 0 &&
        stillNamed(current_.get(), path_)) {
        unlink(path_.c_str());
    }
}

void BankRewrite::write(std::string_view bytes) {
    aside_->write(bytes);
}

template <typename Out>
void BankRewrite::copyTo(Out& out, std::uint64_t from, std::uint64_t to) const {
    std::string chunk(kCopyChunk, '\0');
    while (from < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), to - from));
        const ssize_t got = pread(current_.get(), chunk.data(), want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw WriteFailure(WriteStep::Read, path_, errno);
        if (got == 0) throw WriteFailure(WriteStep::Read, path_, ENODATA);
        out.write(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        from += static_cast<std::uint64_t>(got);
    }
}

void BankRewrite::copyCurrent(std::uint64_t from, std::uint64_t to) {
    copyTo(*aside_, from, to);
}

// A copy of the old bank, put in place of an older backup in one step; the
// bank itself never gets a second name.
void BankRewrite::keepBackup() {
    backup_ = durable::replaceableSideName(path_, kBackupSuffix);
    struct stat st {};
    const bool known = fstat(current_.get(), &st) == 0;
    durable::Replacement backup(backup_, known ? st.st_mode & 07777 : 0600);
    if (known) {
        fchmod(backup.fd(), st.st_mode & 07777);
        [[maybe_unused]] const int owned = fchown(backup.fd(), st.st_uid, st.st_gid);
    }
    copyTo(backup, 0, currentSize_);
    backup.commit();
}

// The new bank is whole on the disk before the backup is touched: a full
// disk fails the rewrite with the older backup still there.
void BankRewrite::commit() {
    aside_->sync();
    if (hadBank()) keepBackup();
    aside_->commit();
    committed_ = true;
}

}  // namespace questioneer
