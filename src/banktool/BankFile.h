#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bank/BankCheck.h"
#include "banktool/Commands.h"
#include "devices/DurableWrite.h"

namespace questioneer::banktool {

// A bank open for reading; the descriptor is closed with it.
class BankFile {
public:
    BankFile() = default;
    explicit BankFile(int fd) : fd_(fd) {}
    int fd() const { return fd_.get(); }
    bool open() const { return static_cast<bool>(fd_); }

private:
    durable::FileHandle fd_;
};

// Opens a bank for reading: a regular file, else the reason is written to
// io.err ("questioneer-bank: cannot open ...").
BankFile openBank(const std::string& path, Output io);

// Back to the bank's first byte, for a further reading of it.
void rewind(int fd);

// Reads the whole bank through the check, writing nothing; the counts, and
// through `onProblem` each problem.
BankCounts scanBank(int fd, const std::function<void(const BankProblem&)>& onProblem);

// The check before a whole-bank change: the first problem that forbids it is
// reported and false returned.
bool fitForRewrite(int fd, const std::string& bank, Output io, BankCounts& counts);

// "record 3, byte 412: ..." for a problem.
std::string problemLine(const BankProblem& problem);

// Writes all of `bytes` to fd; false (errno set) on failure.
bool writeAll(int fd, std::string_view bytes);

}  // namespace questioneer::banktool
