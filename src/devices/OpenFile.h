#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "devices/DeviceFiles.h"
#include "devices/DurableWrite.h"
#include "devices/ItemReader.h"
#include "devices/ItemWriter.h"

namespace questioneer {

// One open file number. What a number may do depends on its kind, and each
// kind holds the state only it has.
struct DeviceFiles::OpenFile {
    // "LPT1:": its column is the printer device's own.
    struct Printer {};
    // Read from the first byte on (or from where seekInput moved it).
    struct Input {
        std::unique_ptr<ItemReader> reader;
    };
    // Written from byte 0: a file emptied by the opening, or a device.
    struct Output {};
    // Written from where the data ends: the first Ctrl+Z of the last 128
    // bytes, or the end. The bytes behind that Ctrl+Z are cut off at the
    // first write (or kept, `tail`, to be put back by a cut-back).
    struct Append {
        off_t startLength = 0;
        std::string tail;
        bool cutTailPending = false;
        bool created = false;  // by this opening
    };
    // A new file written aside, unnamed (or under `asideName` where the
    // file system has no unnamed files) until commit links it under the
    // file's name; it never appears without what was written to it whole.
    struct NewAside {
        std::string asideName;
    };
    // A whole new content, renamed over the file by commit.
    struct Replacing {
        std::unique_ptr<durable::Replacement> replacement;
    };
    using Kind = std::variant<Printer, Input, Output, Append, NewAside, Replacing>;

    Kind kind;
    std::string name;  // as it was opened, in capitals, for the places of failures
    std::string hostPath;
    int fd = -1;
    bool regular = false;  // a regular file (not a device)
    dev_t device = 0;
    ino_t inode = 0;

    // Everything written has reached the disk (commit): a failing close can
    // no longer undo the save.
    bool synced = false;
    std::string buffer;  // output not yet written
    ItemWriter writer;
    int column = 0;  // of the current line, counted from 0

    explicit OpenFile(Kind k) : kind(std::move(k)) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    template <typename K>
    K* as() {
        return std::get_if<K>(&kind);
    }
    template <typename K>
    bool is() const {
        return std::holds_alternative<K>(kind);
    }

    // Append: back to the bytes the file had when it was opened. Never fails.
    void cutBack();
    // Notes what file `fd` is (regular or not, its device and inode).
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
