#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace questioneer {

// A failure of the bank tool's own file work, in words for the user.
struct BankFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A new content for a whole bank, put in place as one change. From the
// constructor on the bank holds its exclusive lock (the lock every save
// takes), so no save writes into it until the rewrite is over; a save that
// waited for it then finds the new bank under the name and writes there. A
// missing bank is created empty (and removed again if the rewrite is given
// up), so that it too can be locked.
//
// The new bank is written aside in the bank's directory, synced, the old one
// is kept beside it as the backup (its name with kBackupSuffix added,
// replacing an older backup), the new one is renamed into place and the
// directory is synced. A kill or a failure at any moment leaves the old bank
// or the whole new one under the name. A program that has the old bank open
// for reading goes on reading it.
class BankRewrite {
public:
    static constexpr const char* kBackupSuffix = ".BAK";

    explicit BankRewrite(const std::string& path,
                         std::chrono::seconds lockWait = std::chrono::seconds(10));
    ~BankRewrite();  // without commit: the bank stays as it was
    BankRewrite(const BankRewrite&) = delete;
    BankRewrite& operator=(const BankRewrite&) = delete;

    // The bank as it is, open for reading and locked.
    int currentFd() const { return current_; }
    std::uint64_t currentSize() const { return currentSize_; }
    // Where the bank lives (a symbolic link followed).
    const std::string& path() const { return path_; }
    std::string backupPath() const { return path_ + kBackupSuffix; }
    // Whether the bank held anything before (a backup is then kept).
    bool hadBank() const { return !createdEmpty_ && currentSize_ > 0; }

    void write(std::string_view bytes);
    // The bytes [from, to) of the bank as it is, unchanged.
    void copyCurrent(std::uint64_t from, std::uint64_t to);
    void commit();

private:
    void flush();
    void writeOut(std::string_view bytes);
    [[noreturn]] void failWith(const std::string& what, int err) const;

    std::string path_;
    std::string directory_;
    int current_ = -1;
    std::uint64_t currentSize_ = 0;
    bool createdEmpty_ = false;
    int aside_ = -1;
    std::string asideName_;  // where the file system has no unnamed files
    std::string buffer_;
    bool committed_ = false;
};

}  // namespace questioneer
