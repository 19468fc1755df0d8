/*
 * Replaces a whole bank by building the new content in a second file in the same directory and
 * renaming that over the old one. The constructor opens and locks the bank and prepares the second
 * file, write() and copyCurrent() fill it, and commit(), called once at the end, syncs it, sets
 * the backup and renames. The destructor clears away what was not committed. The lock sits on the
 * old file and is held until destruction, even after a commit.
 */
#include "bank/BankRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "devices/DurableWrite.h"

namespace questioneer {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

std::string baseName(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    return path.substr(path.find_last_of('/') + 1);
}

// The bank's real place: a symbolic link is replaced by nothing, its target is.
std::string realPlace(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    // A bank that does not exist yet cannot be resolved, so its path is used as given.
    return path;
}

// A hidden name beside `path` that nothing uses yet.
std::string freshName(const std::string& path, const char* what) {
    std::random_device random;
    for (;;) {
        // For "/q/A.DAT" and ".new" this gives a name like "/q/.A.DAT.new48213". It is looked up,
        // not reserved, so callers must create it with a call that fails if it has been taken
        // meanwhile.
        std::string name = directoryOf(path) + "/." + baseName(path) + what +
                           std::to_string(random() % 1000000000u);
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
}

}  // namespace

void BankRewrite::failWith(const std::string& what, int err) const {
    std::string message = what;
    if (err != 0) message += ": " + std::string(std::strerror(err));
    throw BankFailure(message);
}

BankRewrite::BankRewrite(const std::string& path, std::chrono::seconds lockWait)
    : path_(realPlace(path)), directory_(directoryOf(path_)) {
    // Fixed once before the loop, so that every round shares the same wait.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (;;) {
        // O_NONBLOCK keeps the open from hanging on a named pipe; the flag comes off again once
        // the file is known to be a regular one.
        current_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        createdEmpty_ = false;
        if (current_ < 0 && errno == ENOENT) {
            current_ = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            createdEmpty_ = current_ >= 0;
            // Another program created the bank between the two opens: go round again and open that
            // one.
            if (current_ < 0 && errno == EEXIST) continue;
        }
        if (current_ < 0) failWith("cannot open " + path_, errno);
        struct stat st {};
        if (fstat(current_, &st) != 0) failWith("cannot read " + path_, errno);
        if (!S_ISREG(st.st_mode)) {
            ::close(current_);
            current_ = -1;
            failWith(path_ + " is not a regular file", 0);
        }
        fcntl(current_, F_SETFL, fcntl(current_, F_GETFL) & ~O_NONBLOCK);
        if (!lockBefore(current_, deadline)) {
            ::close(current_);
            current_ = -1;
            failWith(path_ + " is in use: another program kept it locked for " +
                         std::to_string(lockWait.count()) + " seconds",
                     0);
        }
        // During the wait another rewrite may have renamed a new bank into place. The lock would
        // then guard a file that no longer has the name, so the round starts over.
        if (stillNamed(current_, path_)) {
            // Measured again under the lock, since a save may have added records during the wait.
            if (fstat(current_, &st) != 0) failWith("cannot read " + path_, errno);
            currentSize_ = static_cast<std::uint64_t>(st.st_size);
            break;
        }
        ::close(current_);
        current_ = -1;
    }

    // An unnamed file vanishes with its last descriptor, so a killed rewrite leaves no debris.
    aside_ = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean the kernel or file system offers no unnamed files; a kernel that does not
    // know the flag sees a directory opened for writing and says EISDIR. From here on a non-empty
    // asideName_ marks a file with a name to clean up.
    if (aside_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        asideName_ = freshName(path_, ".new");
        aside_ = ::open(asideName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (aside_ < 0) asideName_.clear();
    }
    if (aside_ < 0) failWith("cannot write in " + directory_, errno);
    // The new bank keeps the old one's permissions.
    struct stat st {};
    if (fstat(current_, &st) == 0) {
        mode_t mode = st.st_mode & 07777;
        if (createdEmpty_) {
            // The umask can be read only by setting it, so it is put back at once. With 022 the
            // new bank gets 0644.
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(aside_, mode);
        // And its owner, where this program may give it (as root).
        if (!createdEmpty_) {
            // A refusal is no failure: the new bank then belongs to the user running the program.
            [[maybe_unused]] const int owned = fchown(aside_, st.st_uid, st.st_gid);
        }
    }
    buffer_.reserve(kBufferSize);
}

BankRewrite::~BankRewrite() {
    if (aside_ >= 0) ::close(aside_);
    if (!committed_) {
        if (!asideName_.empty()) unlink(asideName_.c_str());
        // The empty bank made to be locked goes again, unless a save has
        // written into it since (it cannot have: it waits for the lock).
        struct stat st {};
        if (createdEmpty_ && current_ >= 0 && fstat(current_, &st) == 0 && st.st_size == 0 &&
            stillNamed(current_, path_)) {
            // Done before current_ is closed, so the lock is still held between the check and the
            // removal.
            unlink(path_.c_str());
        }
    }
    if (current_ >= 0) ::close(current_);  // gives up the lock
}

void BankRewrite::writeOut(std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes; the loop goes on with the rest.
        const ssize_t r = ::write(aside_, bytes.data(), bytes.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) failWith("cannot write the new " + path_, errno);
        bytes.remove_prefix(static_cast<std::size_t>(r));
    }
}

void BankRewrite::flush() {
    writeOut(buffer_);
    buffer_.clear();
}

void BankRewrite::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize) flush();
    // A large piece goes out as it is.
    if (bytes.size() >= kBufferSize / 2) {
        writeOut(bytes);
        return;
    }
    buffer_ += bytes;
}

void BankRewrite::copyCurrent(std::uint64_t from, std::uint64_t to) {
    std::string chunk(std::size_t{1} << 20, '\0');
    while (from < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), to - from));
        // pread leaves the descriptor's own offset alone, so a reader on currentFd() keeps its
        // place. A range of 2.5 MiB takes at least three reads, of at most 1, 1 and 0.5 MiB.
        const ssize_t got = pread(current_, chunk.data(), want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failWith("cannot read " + path_, errno);
        if (got == 0) failWith(path_ + " ended early", 0);
        write(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        from += static_cast<std::uint64_t>(got);
    }
}

void BankRewrite::commit() {
    flush();
    // The data must be on disk before the rename, or a crash could leave the name on an incomplete
    // file. EINVAL, from files that cannot be synced, is let pass.
    if (fsync(aside_) != 0 && errno != EINVAL) failWith("cannot write the new " + path_, errno);

    // An empty or newly created bank makes no backup, so an older backup stays.
    if (hadBank()) {
        // The old bank stays as the backup: a second name for it, put in
        // place of an older backup in one step.
        const std::string backup = backupPath();
        // link refuses a name that exists, hence the fresh one, which the rename below moves over
        // the older backup.
        const std::string fresh = freshName(backup, ".old");
        if (link(path_.c_str(), fresh.c_str()) != 0) {
            const int err = errno;
            if (!noHardLinks(err)) failWith("cannot keep the backup " + backup, err);
            // No hard links here: a copy of it.
            const int out = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (out < 0) failWith("cannot keep the backup " + backup, errno);
            std::string chunk(std::size_t{1} << 20, '\0');
            std::uint64_t at = 0;
            bool ok = true;
            while (ok && at < currentSize_) {
                const ssize_t got =
                    pread(current_, chunk.data(), chunk.size(), static_cast<off_t>(at));
                if (got <= 0) {
                    // A read of 0 means the bank is shorter than when it was measured, which
                    // fails; an interrupted read keeps ok true and is repeated at the same offset.
                    ok = got == 0 ? false : errno == EINTR;
                    continue;
                }
                ok = ::write(out, chunk.data(), static_cast<std::size_t>(got)) == got;
                at += static_cast<std::uint64_t>(got);
            }
            ok = ok && fsync(out) == 0;
            ::close(out);
            if (!ok) {
                unlink(fresh.c_str());
                failWith("cannot keep the backup " + backup, errno);
            }
        }
        // path_ still names the old bank after this step; only the last rename changes that.
        if (::rename(fresh.c_str(), backup.c_str()) != 0) {
            const int err = errno;
            unlink(fresh.c_str());
            failWith("cannot keep the backup " + backup, err);
        }
    }

    if (asideName_.empty()) {
        // The unnamed file gets a hidden name first: rename(2) alone puts
        // it in place of the old bank in one step.
        asideName_ = freshName(path_, ".new");
        const std::string self = "/proc/self/fd/" + std::to_string(aside_);
        // The first form needs /proc mounted; the second does without it but may need extra
        // privileges.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, asideName_.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
            linkat(aside_, "", AT_FDCWD, asideName_.c_str(), AT_EMPTY_PATH) != 0) {
            const int err = errno;
            // The name was never made, so the destructor must not try to remove it.
            asideName_.clear();
            failWith("cannot write the new " + path_, err);
        }
    }
    // On failure asideName_ stays set, so the destructor removes the new file.
    if (::rename(asideName_.c_str(), path_.c_str()) != 0) {
        failWith("cannot put the new " + path_ + " in place", errno);
    }
    asideName_.clear();
    committed_ = true;
    // The new file is in place whatever the flush of its name says.
    flushDirectory(directory_);
}

}  // namespace questioneer
