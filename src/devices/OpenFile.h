#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "devices/DeviceFiles.h"
#include "devices/ItemReader.h"
#include "devices/ItemWriter.h"

namespace questioneer {

// One open file number: a disk file or the printer.
struct DeviceFiles::OpenFile {
    FileMode mode = FileMode::Input;
    bool printer = false;
    std::string name;  // as it was opened, in capitals, for the places of failures
    std::string hostPath;
    int fd = -1;
    bool regular = false;  // a regular file (not a device)
    dev_t device = 0;
    ino_t inode = 0;

    // Append: where writing started (the first Ctrl+Z of the last 128 bytes,
    // or the end), whether the opening created the file, and whether the
    // bytes behind that Ctrl+Z still have to be cut off at the first write.
    off_t startLength = 0;
    bool created = false;
    bool cutTailPending = false;
    std::string tail;  // the bytes from startLength on (at most 128), for a cut-back

    // A new file written aside: unnamed (or under `asideName` where the file
    // system has no unnamed files) until commit links it as `target`. Should
    // another program make the file first, or the file system have no hard
    // links, the bytes written aside are appended to `target` under its lock
    // instead, after `rule` has judged its end.
    bool aside = false;
    std::string target;
    std::string asideName;
    TailRule rule;
    // Written aside to take the place of `target` whole (openReplacement):
    // renamed over it rather than linked beside it.
    bool replaces = false;

    // Everything written has reached the disk (commit): a failing close can
    // no longer undo the save.
    bool synced = false;

    std::string buffer;  // output not yet written
    ItemWriter writer;
    int column = 0;  // of the current line, counted from 0
    std::unique_ptr<ItemReader> reader;

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    // Append: back to the bytes the file had when it was opened. Never fails.
    void cutBack();
    // Notes what file `fd` is (regular or not, its device and inode); a file
    // written aside under a name is removed when that fails.
    void identify(const std::string& place);
    // Whether this is the disk file at `hostPath` (`named`: what stat says of
    // that path, nullptr when it is missing).
    bool isFile(const std::string& hostPath, const struct stat* named) const;
};

// The column of a line after `bytes` are written from `column` of it.
inline int columnAfter(int column, std::string_view bytes) {
    std::size_t lineStart = bytes.find_last_of("\r\n");
    if (lineStart == std::string_view::npos) return column + static_cast<int>(bytes.size());
    return static_cast<int>(bytes.size() - lineStart - 1);
}

}  // namespace questioneer
