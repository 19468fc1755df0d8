#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace questioneer {

struct HostEntry {
    std::string name;  // as the host spells it
    bool directory = false;
};

// The entries of a host directory in name order (byte order), "." and ".."
// included where the host has them. A directory that cannot be read fails
// with PathNotFound (missing, not a directory) or the kind of its errno.
std::vector<HostEntry> readHostDirectory(const std::string& path, const char* place);

// The host path of `name` inside `directory`.
std::string joinHostPath(std::string_view directory, std::string_view name);

}  // namespace questioneer
