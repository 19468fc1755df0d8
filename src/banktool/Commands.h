#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace questioneer::banktool {

// The commands of questioneer-bank. Each returns the exit code: 0 done, 1
// problems found or the change refused (nothing written), 2 the bank or a
// file could not be read or written (and a wrong command line).
enum ExitCode { kDone = 0, kProblems = 1, kFailed = 2 };

struct Output {
    std::ostream& out;
    std::ostream& err;
};

int checkCommand(const std::string& bank, Output io);
int repairCommand(const std::string& bank, Output io);

struct ListFilter {
    std::string type;  // "Y", "N" or empty for both
    std::string grep;  // a text to find, in any case; empty for all
};
int listCommand(const std::string& bank, const ListFilter& filter, Output io);

// To `outputPath`, or standard output when it is empty.
int exportCommand(const std::string& bank, const std::string& outputPath, Output io);
// "-" reads standard input.
int importCommand(const std::string& csvPath, const std::string& bank, Output io);

// The formats of import and export (see Formats.h): `format` empty for the
// guess from the file (and CSV for standard input and for export).
struct ImportOptions {
    std::string format;
    bool skipBad = false;              // the good rows in, each refused one listed, exit 1
    bool fold = false;                 // the texts folded into what the game shows and types
    bool reverse = false;              // kvtml: the second language asks, the first answers
    std::string termSeparator = "\t";  // quizlet
    std::string rowSeparator = "\n";
};
struct ExportOptions {
    std::string format;
    bool raw = false;  // CSV cells as they are, without the guard against formulas
    std::string termSeparator = "\t";
    std::string rowSeparator = "\n";
};
int exportCommand(const std::string& bank, const std::string& outputPath,
                  const ExportOptions& options, Output io);
int importCommand(const std::string& path, const std::string& bank, const ImportOptions& options,
                  Output io);
int deleteCommand(const std::string& bank, const std::vector<std::uint64_t>& numbers, Output io);

// The message of a whole-bank change that failed, for the exception being
// handled (a durable::WriteFailure or a DeviceError; any other is thrown
// on).
int failedChange(const std::string& bank, Output io);

// `editor` is the command line of the editor, run by the shell with the
// file's name after it; `answers` gives the answer to "edit again?".
int editCommand(const std::string& bank, const std::string& editor, std::istream& answers,
                Output io);
// $VISUAL, $EDITOR, sensible-editor where it is installed, then vi.
std::string chosenEditor();

}  // namespace questioneer::banktool
