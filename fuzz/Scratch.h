#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace questioneer::fuzz {

// Makes a directory of its own (in memory where /dev/shm exists), enters it
// and removes it when the process exits.
inline void enterScratchDirectory() {
    static std::string made;
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string name = std::string(base) + "/questioneer-fuzz-XXXXXX";
        if (mkdtemp(name.data()) != nullptr && chdir(name.c_str()) == 0) {
            made = name;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(made, ignored);
            });
            return;
        }
    }
    std::abort();
}

}  // namespace questioneer::fuzz
