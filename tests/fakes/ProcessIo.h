#pragma once

#include <fstream>
#include <string>

namespace questioneer::fakes {

// Bytes this process has read through read(2), from /proc/self/io; -1 where
// that file cannot be read.
inline long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

}  // namespace questioneer::fakes
