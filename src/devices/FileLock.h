#pragma once

#include <chrono>
#include <string>

namespace questioneer {

// The exclusive advisory lock (flock) that every writer of a bank holds while
// it writes: the game's saves and the bank tool's rewrites.

// Takes the exclusive lock of the open file `fd`, waiting until `deadline` at
// most; false when another holder kept it that long. A file system without
// locks has nothing to wait for.
bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline);

// Whether the name still leads to the open file: a writer that waited for
// the lock may find the file removed or replaced by its former holder (a
// rewrite renames a new bank into place while it holds the old one's lock).
bool stillNamed(int fd, const std::string& hostPath);

}  // namespace questioneer
