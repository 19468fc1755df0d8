#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/QuestionFile.h"
#include "banktool/Commands.h"
#include "banktool/Csv.h"

namespace questioneer::banktool {

// A file's bytes: mapped where it can be, read otherwise (a pipe).
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();
    // False with errno set; "-" is standard input.
    bool load(const std::string& path);
    std::string_view bytes() const {
        return mapped_ != nullptr ? std::string_view(static_cast<const char*>(mapped_), size_)
                                  : std::string_view(read_);
    }
    // The mapped pages wholly within [from, to) are given back: they are
    // read from the file again should they be needed, so that a large file
    // read once through never lies in memory whole.
    void release(const char* from, const char* to) const;

private:
    void* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::string read_;
};

// Where a bank's CSV goes: `write` takes each piece of UTF-8 and returns
// false (errno set) when it could not be written; `name` is for a message.
struct CsvOutput {
    std::function<bool(std::string_view)> write;
    std::string name;
};

// Writes the records of the bank open as `bankFd` as CSV, the code page 437
// text turned into UTF-8 (its control bytes as the game's glyphs, so that no
// byte of a bank can steer a terminal) a large piece at a time; `onRecord`
// sees each record as it goes. The exit code.
int writeCsv(int bankFd, const CsvOutput& to, const std::string& bank, Output io,
             const std::function<void(const QuestionRecord&)>& onRecord = {});

// "NAME:LINE:COLUMN: what" for each problem, every control character in it
// escaped.
void reportCsvProblems(const std::string& csvName, const std::vector<CsvProblem>& problems,
                       Output io);

// A message with each control character (C0, DEL, C1) and each byte that is
// not UTF-8 escaped as \xHH; any other character as it is.
std::string safeMessage(std::string_view text);

}  // namespace questioneer::banktool
