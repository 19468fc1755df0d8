#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/QuestionFile.h"
#include "banktool/Commands.h"
#include "banktool/Cp437Text.h"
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

private:
    void* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::string read_;
};

// Where a bank's CSV goes: `write` takes each piece of UTF-8 and returns
// false (errno set) when it could not be written; `name` is for a message.
// On a terminal a control byte in a text is shown as the game's glyph of it,
// so that no byte of a bank can steer the terminal; elsewhere the CSV is the
// bank's text exactly.
struct CsvOutput {
    std::function<bool(std::string_view)> write;
    std::string name;
    bool terminal = false;
};

// Writes the records of the bank open as `bankFd` as CSV, the code page 437
// text turned into UTF-8 a large piece at a time; `onRecord` sees each
// record as it goes. The exit code.
int writeCsv(int bankFd, const CsvOutput& to, const std::string& bank, Output io,
             const std::function<void(const QuestionRecord&)>& onRecord = {});

// Appends the UTF-8 form of CSV text in code page 437 for a terminal: the
// control bytes inside its quoted fields as the game's glyphs.
void toTerminalText(const Cp437Text& cp437, std::string_view csv, std::string& out);

// "NAME:LINE:COLUMN: what" for each problem.
void reportCsvProblems(const std::string& csvName, const std::vector<CsvProblem>& problems,
                       Output io);

}  // namespace questioneer::banktool
