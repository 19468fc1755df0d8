/*
 * Lists a host directory as a sorted vector, marking which entries are directories, and joins
 * paths for that lookup.
 */
#include "devices/HostDirectory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "devices/HostErrors.h"

namespace questioneer {

std::vector<HostEntry> readHostDirectory(const std::string& path, const char* place) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
    if (!dir) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) fail(ErrorKind::PathNotFound, place);
        failOpen(err, place);
    }
    std::vector<HostEntry> entries;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (dirent* entry = readdir(dir.get())) {
        HostEntry e{entry->d_name, false};
        if (entry->d_type == DT_DIR) {
            e.directory = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // stat follows a link to its target, so a link to a directory counts as one and a
            // dangling link does not.
            struct stat st {};
            std::string full = joinHostPath(path, e.name);
            e.directory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(e));
        errno = 0;
    }
    if (errno != 0) failIo(errno, place);
    std::sort(entries.begin(), entries.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
    return entries;
}

std::string joinHostPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    // A directory that already ends in "/" gets no second one: "/" and "HOME" give "/HOME".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace questioneer
