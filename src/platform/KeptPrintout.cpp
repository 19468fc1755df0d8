#include "platform/KeptPrintout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "devices/DurableWrite.h"

namespace questioneer {

namespace {

constexpr int kMaxFiles = 999;

std::string printoutName(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "PRINT%03d.TXT", n);
    return name;
}

}  // namespace

// Closes without unlinking, so a file neither discarded nor kept stays on disk.
KeptPrintout::~KeptPrintout() {
    close();
}

// Exclusively, never through a link, readable by the user alone: a printout
// may hold what another user must not read.
bool KeptPrintout::create() {
    try {
        durable::SideFile side =
            durable::openSideFile(printoutName, kMaxFiles, durable::SideUse::New, 0600);
        fd_ = side.fd.release();
        name_ = side.path;
        broken_ = false;
        return true;
    } catch (const durable::WriteFailure& e) {
        why_ = e.error() == EEXIST ? "PRINT001.TXT to PRINT999.TXT all exist" : e.what();
        broken_ = true;
        return false;
    }
}

void KeptPrintout::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool KeptPrintout::writeOut(std::string_view bytes) {
    try {
        durable::writeAll(fd_, bytes, name_);
        return true;
    } catch (const durable::WriteFailure& e) {
        why_ = e.what();
        broken_ = true;
        return false;
    }
}

void KeptPrintout::append(std::string_view bytes) {
    if (bytes.empty() || broken_) return;
    if (fd_ < 0 && !create()) return;
    writeOut(bytes);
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
        if (!create() || !writeOut(printout)) return false;
    }
    // The new name must survive a crash of the machine as well as the bytes.
    try {
        durable::syncFile(fd_, name_);
        durable::syncDirectory(".");
        return true;
    } catch (const durable::WriteFailure& e) {
        why_ = e.what();
        broken_ = true;
        return false;
    }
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
