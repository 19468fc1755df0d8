#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

#include "Check.h"

namespace questioneer::fuzz {

// The bytes as a file in memory, read from its start: one file for the
// whole run, its contents replaced each time.
inline int memoryFile(std::string_view bytes) {
    static const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
    return fd;
}

}  // namespace questioneer::fuzz
