// export, import and edit: the bank as CSV.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>

#include "bank/BankRecords.h"
#include "bank/BankRewrite.h"
#include "banktool/BankFile.h"
#include "banktool/Commands.h"
#include "banktool/Cp437Text.h"
#include "banktool/Csv.h"
#include "banktool/CsvExport.h"
#include "base/DeviceError.h"
#include "base/PrintableName.h"
#include "console/Cp437.h"

namespace questioneer::banktool {

namespace {

// Output is written a piece of this size at a time, whatever the size of the bank.
constexpr std::size_t kChunk = std::size_t{64} << 10;
// New records go to the new bank in larger pieces.
constexpr std::size_t kImportChunk = std::size_t{1} << 20;

}  // namespace

FileBytes::~FileBytes() {
    if (mapped_ != nullptr) munmap(mapped_, size_);
}

bool FileBytes::load(const std::string& path) {
    const int fd = path == "-" ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && S_ISREG(st.st_mode) && st.st_size > 0) {
        size_ = static_cast<std::size_t>(st.st_size);
        void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            mapped_ = map;
            ::close(fd);
            return true;
        }
    }
    char chunk[65536];
    for (ssize_t got; ok && (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        read_.append(chunk, static_cast<std::size_t>(got));
    }
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

void toTerminalText(const Cp437Text& cp437, std::string_view csv, std::string& out) {
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const auto c = static_cast<unsigned char>(csv[i]);
        if (c == '"') quoted = !quoted;
        if (!quoted || (c >= 0x20 && c != 0x7f)) continue;
        cp437.toUtf8(csv.substr(from, i - from), out);
        out += cp437ToUtf8(csv.substr(i, 1));
        from = i + 1;
    }
    cp437.toUtf8(csv.substr(from), out);
}

int writeCsv(int bankFd, const CsvOutput& to, const std::string& bank, Output io,
             const std::function<void(const QuestionRecord&)>& onRecord) {
    const Cp437Text cp437;
    const std::string bankName = printableName(bank);
    std::string csv(kCsvHeader);
    csv += "\r\n";
    std::string utf8;
    bool written = true;
    const auto flush = [&] {
        utf8.clear();
        if (to.terminal) {
            toTerminalText(cp437, csv, utf8);
        } else {
            cp437.toUtf8(csv, utf8);
        }
        csv.clear();
        written = written && to.write(utf8);
    };
    BankRecords records(bankFd);
    QuestionRecord record;
    int code = kDone;
    try {
        while (records.next(record)) {
            if (fieldCount(record.type) == 0) {
                io.err << "questioneer-bank: " << bankName << ": record " << records.number()
                       << " at byte " << records.start()
                       << " has a type that is neither Y nor N; its row has the type alone\n";
                code = kProblems;
            }
            if (onRecord) onRecord(record);
            appendCsvRow(csv, record);
            if (csv.size() >= kChunk) flush();
        }
    } catch (const DeviceError& e) {
        if (e.kind == ErrorKind::InputPastEndOfFile) {
            io.err << "questioneer-bank: " << bankName << ": the last record (at byte "
                   << records.start() << ") is cut short and left out: the game never asks it\n";
        } else if (e.kind == ErrorKind::OutOfStringSpace) {
            io.err << "questioneer-bank: " << bankName << ": near byte " << records.start()
                   << " an item is longer than the game reads; the export stops there\n";
        } else {
            io.err << "questioneer-bank: cannot read " << bankName << ": " << errorMessage(e.kind)
                   << "\n";
            flush();
            return kFailed;
        }
        code = kProblems;
    }
    flush();
    if (!written) {
        io.err << "questioneer-bank: cannot write " << printableName(to.name) << ": "
               << std::strerror(errno) << "\n";
        return kFailed;
    }
    return code;
}

void reportCsvProblems(const std::string& csvName, const std::vector<CsvProblem>& problems,
                       Output io) {
    const std::string name = printableName(csvName);
    for (const CsvProblem& p : problems) {
        io.err << name << ":" << p.line << ":" << p.column << ": " << p.what << "\n";
    }
}

namespace {

CsvOutput toFd(int fd, std::string name) {
    return {[fd](std::string_view bytes) { return writeAll(fd, bytes); }, std::move(name),
            isatty(fd) == 1};
}

}  // namespace

int exportCommand(const std::string& bank, const std::string& outputPath, Output io) {
    BankFile file = openBank(bank, io);
    if (!file.open()) return kFailed;
    if (outputPath.empty() || outputPath == "-") {
        return writeCsv(file.fd(), toFd(STDOUT_FILENO, "standard output"), bank, io);
    }
    const std::string outName = printableName(outputPath);
    // Never the bank itself: emptied before it is read, it would be lost.
    struct stat bankStat {};
    struct stat outStat {};
    if (fstat(file.fd(), &bankStat) == 0 && stat(outputPath.c_str(), &outStat) == 0 &&
        bankStat.st_dev == outStat.st_dev && bankStat.st_ino == outStat.st_ino) {
        io.err << "questioneer-bank: " << outName << " is the bank itself; nothing was written\n";
        return kProblems;
    }
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        io.err << "questioneer-bank: cannot write " << outName << ": " << std::strerror(errno)
               << "\n";
        return kFailed;
    }
    int code = writeCsv(file.fd(), toFd(out, outputPath), bank, io);
    if (::close(out) != 0 && code != kFailed) {
        io.err << "questioneer-bank: cannot write " << outName << ": " << std::strerror(errno)
               << "\n";
        code = kFailed;
    }
    return code;
}

int importCommand(const std::string& csvPath, const std::string& bank, Output io) {
    FileBytes csv;
    if (!csv.load(csvPath)) {
        io.err << "questioneer-bank: cannot read " << printableName(csvPath) << ": "
               << std::strerror(errno) << "\n";
        return kFailed;
    }
    const std::string csvName = csvPath == "-" ? "standard input" : csvPath;
    const std::string bankName = printableName(bank);
    try {
        BankRewrite rewrite(bank);
        BankCounts counts;
        if (!fitForRewrite(rewrite.currentFd(), bank, io, counts)) return kProblems;
        // The bank as it is, its last record completed, then the new rows.
        rewrite.copyCurrent(0, counts.dataEnd);
        rewrite.write(counts.completion);
        std::string bytes;
        bytes.reserve(kImportChunk + 4096);
        std::uint64_t added = 0;
        const auto problems = readCsvQuestions(csv.bytes(), [&](QuestionRecord& record) {
            appendRecordBytes(bytes, std::move(record));
            ++added;
            if (bytes.size() >= kImportChunk) {
                rewrite.write(bytes);
                bytes.clear();
            }
        });
        if (!problems.empty()) {
            reportCsvProblems(csvName, problems, io);
            io.err << "questioneer-bank: nothing was added to " << bankName << "\n";
            return kProblems;
        }
        if (added == 0) {
            io.out << printableName(csvName) << " holds no questions; " << bankName
                   << " is left as it is\n";
            return kDone;
        }
        rewrite.write(bytes);
        rewrite.commit();
        const std::uint64_t total = counts.multipleChoice + counts.open + added;
        io.out << "added " << added << (added == 1 ? " question" : " questions") << " to "
               << bankName << ", which now holds " << total << "\n";
        return kDone;
    } catch (...) {
        return failedChange(bank, io);
    }
}

}  // namespace questioneer::banktool
