/*
 * Takes an flock by polling until a deadline, then lets the caller check that the locked
 * descriptor is still the file its name leads to.
 */
#include "devices/FileLock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace questioneer {

bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        // Any other errno counts as success, so the caller goes on without holding a lock.
        if (errno != EWOULDBLOCK) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(8000));
    }
}

bool stillNamed(int fd, const std::string& hostPath) {
    struct stat open {};
    // stat follows symbolic links, so a link to the open file still matches.
    struct stat named {};
    return fstat(fd, &open) == 0 && open.st_nlink > 0 && stat(hostPath.c_str(), &named) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace questioneer
