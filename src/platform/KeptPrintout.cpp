/*
 * Copies a printout, as it is produced, to the first free PRINTnnn.TXT in the working directory.
 * append() creates the file with its first bytes, secure() makes it complete and durable, and then
 * discard() deletes it or keep() leaves it and hands out its name. A failed write or create sets
 * broken_ and why_, after which append() does nothing until secure(), discard() or keep() clears
 * the flag.
 */
#include "platform/KeptPrintout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "devices/DurableWrite.h"

namespace questioneer {

namespace {

constexpr int kMaxFiles = 999;

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write() may take only part: of 10 bytes with 4 written, 6 remain for the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

// Closes without unlinking, so a file neither discarded nor kept stays on disk.
KeptPrintout::~KeptPrintout() {
    close();
}

bool KeptPrintout::create() {
    for (int i = 1; i <= kMaxFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "PRINT%03d.TXT", i);
        // O_EXCL makes an existing name fail with EEXIST instead of overwriting it: with
        // PRINT001.TXT present, the loop goes on to PRINT002.TXT.
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            name_ = name;
            broken_ = false;
            return true;
        }
        if (errno != EEXIST) {
            why_ = std::string("cannot write ") + name + ": " + std::strerror(errno);
            broken_ = true;
            return false;
        }
    }
    why_ = "PRINT001.TXT to PRINT999.TXT all exist";
    broken_ = true;
    return false;
}

void KeptPrintout::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void KeptPrintout::append(std::string_view bytes) {
    if (bytes.empty() || broken_) return;
    if (fd_ < 0 && !create()) return;
    if (!writeAll(fd_, bytes)) {
        why_ = "cannot write " + name_ + ": " + std::strerror(errno);
        broken_ = true;
    }
}

bool KeptPrintout::secure(std::string_view printout) {
    if (broken_ || fd_ < 0) {
        // A file that missed bytes is no copy of the printout: it is made
        // again, whole.
        if (fd_ >= 0) {
            close();
            unlink(name_.c_str());
        }
        name_.clear();
        broken_ = false;
        if (!create()) return false;
        if (!writeAll(fd_, printout)) {
            why_ = "cannot write " + name_ + ": " + std::strerror(errno);
            broken_ = true;
            return false;
        }
    }
    // The new name must survive a crash of the machine as well as the bytes.
    if (fsync(fd_) != 0 || !flushDirectory(".")) {
        why_ = "cannot write " + name_ + ": " + std::strerror(errno);
        broken_ = true;
        return false;
    }
    return true;
}

void KeptPrintout::discard() {
    // An open descriptor marks the file as still ours to delete; keep() has closed it, so a later
    // discard() unlinks nothing.
    if (fd_ >= 0) {
        close();
        unlink(name_.c_str());
    }
    name_.clear();
    why_.clear();
    broken_ = false;
}

std::string KeptPrintout::keep() {
    close();
    std::string name = std::exchange(name_, {});
    why_.clear();
    broken_ = false;
    return name;
}

}  // namespace questioneer
