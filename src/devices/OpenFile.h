#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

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
};

}  // namespace questioneer
