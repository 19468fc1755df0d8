#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devices/DurableWrite.h"

namespace questioneer {

// A failure of the bank tool's own file work; what() says it in words for
// the user.
using BankFailure = durable::WriteFailure;

// A new content for a whole bank, put in place as one change. From the
// constructor on the bank holds its exclusive lock (the lock every save
// takes), so no save writes into it until the rewrite is over; a save that
// waited for it then finds the new bank under the name and writes there. A
// missing bank is created empty (exclusively, never through a link; removed
// again if the rewrite is given up), so that it too can be locked.
//
// The new bank is written aside in the bank's directory (a durable
// replacement). The commit first keeps a copy of the old bank as the backup
// (its name with kBackupSuffix added, replacing an older backup of the
// user's own; the first free side name where a neighbour's file has that
// name), then renames the new bank into place. A kill or a failure at any
// moment leaves the old bank or the whole new one under the name, at most
// one file aside (which the next rewrite takes over) and never a second name
// for the bank. A program that has the old bank open for reading goes on
// reading it.
class BankRewrite {
public:
    static constexpr const char* kBackupSuffix = ".BAK";

    explicit BankRewrite(const std::string& path,
                         std::chrono::seconds lockWait = std::chrono::seconds(10));
    ~BankRewrite();  // without commit: the bank stays as it was
    BankRewrite(const BankRewrite&) = delete;
    BankRewrite& operator=(const BankRewrite&) = delete;

    // The bank as it is, open for reading and locked.
    int currentFd() const { return current_.get(); }
    std::uint64_t currentSize() const { return currentSize_; }
    // Where the bank lives (a symbolic link followed).
    const std::string& path() const { return path_; }
    // Where the old bank is kept (decided by the commit).
    const std::string& backupPath() const { return backup_; }
    // Whether the bank held anything before (a backup is then kept).
    bool hadBank() const { return !createdEmpty_ && currentSize_ > 0; }

    void write(std::string_view bytes);
    // The bytes [from, to) of the bank as it is, unchanged.
    void copyCurrent(std::uint64_t from, std::uint64_t to);
    void commit();

private:
    void lockCurrent(std::chrono::seconds lockWait);
    void openAside();
    void keepBackup();
    void removeMadeBank();
    // Copies [from, to) of the bank as it is into `out`.
    template <typename Out>
    void copyTo(Out& out, std::uint64_t from, std::uint64_t to) const;

    std::string path_;
    std::string backup_;
    durable::FileHandle current_;
    std::uint64_t currentSize_ = 0;
    bool createdEmpty_ = false;
    std::optional<durable::Replacement> aside_;
    bool committed_ = false;
};

}  // namespace questioneer
