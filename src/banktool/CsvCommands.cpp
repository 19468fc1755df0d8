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
#include "base/DeviceError.h"

namespace questioneer::banktool {

namespace {

// Output is written a piece of this size at a time, whatever the size of the bank.
constexpr std::size_t kChunk = std::size_t{64} << 10;
// New records go to the new bank in larger pieces.
constexpr std::size_t kImportChunk = std::size_t{1} << 20;

// A file's bytes: mapped where it can be, read otherwise (a pipe).
class FileBytes {
public:
    ~FileBytes() {
        // A file that was read rather than mapped leaves mapped_ null, and there is nothing to
        // unmap then, even though size_ may be set.
        if (mapped_ != nullptr) munmap(mapped_, size_);
    }
    // False with errno set.
    bool load(const std::string& path) {
        // Standard input is duplicated so that the close calls below end the copy and leave
        // descriptor 0 open.
        const int fd = path == "-" ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        bool ok = fstat(fd, &st) == 0;
        // A mapping of zero bytes is an error, so an empty file takes the read loop, which ends at
        // once with an empty text. A file that cannot be mapped falls through to the same loop.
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
                // An interrupted read is tried again. With another error ok turns false, which
                // ends the loop before it can read once more.
                ok = errno == EINTR;
                continue;
            }
            read_.append(chunk, static_cast<std::size_t>(got));
        }
        // close may change errno, and the callers print errno when load returns false.
        const int err = errno;
        ::close(fd);
        errno = err;
        return ok;
    }
    std::string_view bytes() const {
        // The view points into this object, so it is good for as long as the FileBytes lives.
        return mapped_ != nullptr ? std::string_view(static_cast<const char*>(mapped_), size_)
                                  : std::string_view(read_);
    }

private:
    void* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::string read_;
};

// Writes the bank's records as CSV to fd; the code page 437 text is turned
// into UTF-8 a large piece at a time.
int writeCsv(int bankFd, int outFd, const std::string& bank, const std::string& outName,
             Output io) {
    const Cp437Text cp437;
    std::string csv(kCsvHeader);
    csv += "\r\n";
    std::string utf8;
    bool written = true;
    // Converts and writes what csv has gathered, then empties it for the next piece. After one
    // failed write the later ones are skipped, so written stays false to the end and no piece
    // follows a gap.
    const auto flush = [&] {
        utf8.clear();
        cp437.toUtf8(csv, utf8);
        csv.clear();
        written = written && writeAll(outFd, utf8);
    };
    // Declared outside the try so that the handlers below can still name the byte where the
    // current record starts.
    BankRecords records(bankFd);
    QuestionRecord record;
    int code = kDone;
    try {
        while (records.next(record)) {
            // The row is written all the same and the export goes on; the odd type shows in the
            // message and in the kProblems result.
            if (fieldCount(record.type) == 0) {
                io.err << "questioneer-bank: " << bank << ": record " << records.number()
                       << " at byte " << records.start()
                       << " has a type that is neither Y nor N; its row has the type alone\n";
                code = kProblems;
            }
            appendCsvRow(csv, record);
            // Tested after a whole row, so a piece may run past kChunk by up to one row. A code
            // page 437 character is one byte, so no character is split between pieces.
            if (csv.size() >= kChunk) flush();
        }
    } catch (const DeviceError& e) {
        if (e.kind == ErrorKind::InputPastEndOfFile) {
            io.err << "questioneer-bank: " << bank << ": the last record (at byte "
                   << records.start() << ") is cut short and left out: the game never asks it\n";
        } else if (e.kind == ErrorKind::OutOfStringSpace) {
            io.err << "questioneer-bank: " << bank << ": near byte " << records.start()
                   << " an item is longer than the game reads; the export stops there\n";
        } else {
            io.err << "questioneer-bank: cannot read " << bank << ": " << errorMessage(e.kind)
                   << "\n";
            // The rows read before the failure still go out.
            flush();
            return kFailed;
        }
        code = kProblems;
    }
    // Sends the rows left below kChunk; for an empty bank this is the header alone.
    flush();
    // A failed write outranks kProblems, since the output itself is then incomplete.
    if (!written) {
        io.err << "questioneer-bank: cannot write " << outName << ": " << std::strerror(errno)
               << "\n";
        return kFailed;
    }
    return code;
}

void reportCsvProblems(const std::string& csvName, const std::vector<CsvProblem>& problems,
                       Output io) {
    for (const CsvProblem& p : problems) {
        io.err << csvName << ":" << p.line << ":" << p.column << ": " << p.what << "\n";
    }
}

std::uint64_t fnv(std::uint64_t hash, std::string_view bytes) {
    // Each byte is mixed in before the multiplication, which wraps at 64 bits, so the order of the
    // bytes counts. The result can be passed back in as hash: hashing "A" and then "B" gives the
    // same as hashing "AB", which lets callers go record by record.
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}
constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;

// What the edit started from: the bank's first `records` records.
struct Digest {
    // Both fields as they stand here describe a bank with no records, which is what an edit of a
    // bank that does not exist yet starts from.
    std::uint64_t records = 0;
    std::uint64_t hash = kFnvStart;
};

// Writes the new records, then those a save appended since `before` was
// taken; false when the bank's first records are no longer those.
bool writeEdited(BankRewrite& rewrite, const std::vector<std::string>& rows, const Digest& before,
                 std::uint64_t& written) {
    BankRecords records(rewrite.currentFd());
    QuestionRecord record;
    Digest now;
    std::string bytes;
    // The count is tested first, so that the reader stops right after the old records. In the
    // other order next would take the first appended record as well, and it would be lost from the
    // new bank.
    while (now.records < before.records && records.next(record)) {
        bytes.clear();
        appendRecordBytes(bytes, record);
        now.hash = fnv(now.hash, bytes);
        ++now.records;
    }
    // A bank that has become shorter fails on the count, one changed in place on the hash. Nothing
    // has been written to the rewrite yet at this point.
    if (now.records != before.records || now.hash != before.hash) return false;
    for (const std::string& row : rows) rewrite.write(row);
    written = rows.size();
    // Say the edit began with 3 records and the bank now has 5: the first 3 were checked above and
    // are replaced by the rows, and records 4 and 5 are copied after them. With 4 rows, written
    // ends at 6.
    while (records.next(record)) {
        bytes.clear();
        appendRecordBytes(bytes, record);
        rewrite.write(bytes);
        ++written;
    }
    return true;
}

std::string asking(std::istream& answers, std::ostream& out) {
    out << "Edit again (E) or give up and leave the bank as it is (G)? " << std::flush;
    std::string answer;
    // The end of the input counts as giving up; otherwise the edit loop would go round with nobody
    // to answer.
    if (!std::getline(answers, answer)) return "G";
    return answer;
}

}  // namespace

int exportCommand(const std::string& bank, const std::string& outputPath, Output io) {
    BankFile file = openBank(bank, io);
    if (!file.open()) return kFailed;
    if (outputPath.empty() || outputPath == "-") {
        return writeCsv(file.fd(), STDOUT_FILENO, bank, "standard output", io);
    }
    // Never the bank itself: emptied before it is read, it would be lost.
    struct stat bankStat {};
    struct stat outStat {};
    // Device and inode are compared rather than names, so a link or another path to the bank is
    // caught too. An output file that does not exist yet makes stat fail, and the export goes on
    // to create it.
    if (fstat(file.fd(), &bankStat) == 0 && stat(outputPath.c_str(), &outStat) == 0 &&
        bankStat.st_dev == outStat.st_dev && bankStat.st_ino == outStat.st_ino) {
        io.err << "questioneer-bank: " << outputPath
               << " is the bank itself; nothing was written\n";
        return kProblems;
    }
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        io.err << "questioneer-bank: cannot write " << outputPath << ": " << std::strerror(errno)
               << "\n";
        return kFailed;
    }
    int code = writeCsv(file.fd(), out, bank, outputPath, io);
    // Some file systems report a failed write at close. When writeCsv has already reported a
    // failure, no second message is given.
    if (::close(out) != 0 && code != kFailed) {
        io.err << "questioneer-bank: cannot write " << outputPath << ": " << std::strerror(errno)
               << "\n";
        code = kFailed;
    }
    return code;
}

int importCommand(const std::string& csvPath, const std::string& bank, Output io) {
    FileBytes csv;
    if (!csv.load(csvPath)) {
        io.err << "questioneer-bank: cannot read " << csvPath << ": " << std::strerror(errno)
               << "\n";
        return kFailed;
    }
    const std::string csvName = csvPath == "-" ? "standard input" : csvPath;
    try {
        BankRewrite rewrite(bank);
        BankCounts counts;
        if (!fitForRewrite(rewrite.currentFd(), bank, io, counts)) return kProblems;
        // The bank as it is, its last record completed, then the new rows.
        rewrite.copyCurrent(0, counts.dataEnd);
        rewrite.write(counts.completion);
        std::string bytes;
        // Room for a full piece and the record that takes it over the limit. clear keeps the
        // storage, so it serves for the whole import.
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
        // Rows ahead of the first problem may already have gone to the rewrite in full pieces.
        // Returning without commit is what keeps them out of the bank.
        if (!problems.empty()) {
            reportCsvProblems(csvName, problems, io);
            io.err << "questioneer-bank: nothing was added to " << bank << "\n";
            return kProblems;
        }
        if (added == 0) {
            io.out << csvName << " holds no questions; " << bank << " is left as it is\n";
            return kDone;
        }
        // The last records, which did not fill a piece. They must be written before commit.
        rewrite.write(bytes);
        rewrite.commit();
        const std::uint64_t total = counts.multipleChoice + counts.open + added;
        io.out << "added " << added << (added == 1 ? " question" : " questions") << " to " << bank
               << ", which now holds " << total << "\n";
        return kDone;
    } catch (const BankFailure& e) {
        io.err << "questioneer-bank: " << e.what() << "\n";
    } catch (const DeviceError& e) {
        io.err << "questioneer-bank: cannot read " << bank << ": " << errorMessage(e.kind) << "\n";
    }
    return kFailed;
}

std::string chosenEditor() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
        // A variable set to nothing counts as not set, so an empty VISUAL lets EDITOR be tried.
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    if (std::system("command -v sensible-editor >/dev/null 2>&1") == 0) return "sensible-editor";
    return "vi";
}

int editCommand(const std::string& bank, const std::string& editor, std::istream& answers,
                Output io) {
    struct stat st {};
    const bool bankThere = stat(bank.c_str(), &st) == 0;
    // The CSV the user edits, and what it started from.
    const char* tmp = std::getenv("TMPDIR");
    std::string csvPath =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/questioneer-bank-XXXXXX.csv";
    // mkstemps puts the name it chose into csvPath itself, in place of the XXXXXX; the 4 is the
    // length of ".csv", which stays at the end.
    const int csvFd = mkstemps(csvPath.data(), 4);
    if (csvFd < 0) {
        io.err << "questioneer-bank: cannot make a file to edit in: " << std::strerror(errno)
               << "\n";
        return kFailed;
    }
    // Made once the real name is known, it removes the CSV on each way out of the function. It
    // goes by path, so an editor that saves by replacing the file is covered too.
    struct Cleanup {
        std::string path;
        ~Cleanup() { unlink(path.c_str()); }
    } cleanup{csvPath};
    Digest before;
    {
        BankFile file;
        if (bankThere) {
            file = openBank(bank, io);
            if (!file.open()) return kFailed;
            BankCounts counts;
            if (!fitForRewrite(file.fd(), bank, io, counts)) return kProblems;
            before.records = counts.multipleChoice + counts.open;
            BankRecords records(file.fd());
            QuestionRecord record;
            std::string bytes;
            while (records.next(record)) {
                bytes.clear();
                appendRecordBytes(bytes, record);
                // Hashes the same appendRecordBytes form that writeEdited hashes later; the two
                // must stay alike, or an unchanged bank would look changed.
                before.hash = fnv(before.hash, bytes);
            }
            // The loop above has read the bank through this descriptor, and writeCsv needs to read
            // it from the start again.
            rewind(file.fd());
        }
        const int code =
            file.open() ? writeCsv(file.fd(), csvFd, bank, csvPath, io)
                        : (writeAll(csvFd, std::string(kCsvHeader) + "\r\n") ? kDone : kFailed);
        ::close(csvFd);
        // An incomplete CSV must not be edited: its rows are to take the place of the old records,
        // so those missing from it would vanish from the bank.
        if (code != kDone) return code;
    }
    FileBytes original;
    if (!original.load(csvPath)) return kFailed;
    // A copy, because the mapping is of the very file the editor may write to in place, and the
    // old text is needed for comparison afterwards.
    const std::string startedWith(original.bytes());

    for (;;) {
        // The shell reads the editor as command text, so it may carry options: "vi -n" becomes vi
        // -n "$1". The path goes in as an argument, so spaces in it do no harm.
        const std::string command = editor + " \"$1\"";
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), "sh", csvPath.c_str(),
                  static_cast<char*>(nullptr));
            // Reached when the shell could not be started. _exit leaves the parent's buffered
            // output and exit handlers alone, and 127 makes the parent report the editor as
            // failed.
            _exit(127);
        }
        int status = 0;
        // A signal can interrupt the wait while the editor is still running, so the wait is taken
        // up again.
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            io.err << "questioneer-bank: the editor (" << editor << ") did not end cleanly; "
                   << bank << " is left as it is\n";
            return kProblems;
        }
        FileBytes edited;
        if (!edited.load(csvPath)) {
            io.err << "questioneer-bank: cannot read the edited file: " << std::strerror(errno)
                   << "\n";
            return kFailed;
        }
        // Compared with the text first handed out, not with the last round, so undoing everything
        // after a problem also ends here.
        if (edited.bytes() == startedWith) {
            io.out << "no change; " << bank << " is left as it is\n";
            return kDone;
        }
        std::vector<std::string> rows;
        const auto problems = readCsvQuestions(edited.bytes(), [&](QuestionRecord& record) {
            rows.emplace_back();
            appendRecordBytes(rows.back(), std::move(record));
        });
        if (!problems.empty()) {
            reportCsvProblems("the edited bank", problems, io);
            const std::string answer = asking(answers, io.out);
            // Enter alone means edit again. The next round opens the same CSV, with the user's
            // changes still in it; an answer that begins with anything but E gives up.
            if (answer.empty() || answer[0] == 'E' || answer[0] == 'e') continue;
            io.out << bank << " is left as it is\n";
            return kProblems;
        }
        // Whatever keeps the edit from the bank, the edit itself is not lost.
        const auto keepEdit = [&] {
            // The CSV in the temporary directory is removed on return, so the copy goes beside the
            // bank.
            const std::string kept = bank + ".EDIT.csv";
            const int fd = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            const bool saved = fd >= 0 && writeAll(fd, edited.bytes());
            if (fd >= 0) ::close(fd);
            if (saved) io.err << "questioneer-bank: your edit is kept in " << kept << "\n";
        };
        try {
            BankRewrite rewrite(bank);
            std::uint64_t written = 0;
            // The bank is compared now, after the editor has ended, since the game may have saved
            // questions in the meantime.
            if (!writeEdited(rewrite, rows, before, written)) {
                io.err << "questioneer-bank: " << bank
                       << " was changed by another program while you edited it; it is left as "
                          "it is\n";
                keepEdit();
                return kProblems;
            }
            rewrite.commit();
            io.out << bank << " now holds " << written << (written == 1 ? " record" : " records");
            if (rewrite.hadBank()) io.out << "; the bank as it was is " << rewrite.backupPath();
            io.out << "\n";
            return kDone;
        } catch (const BankFailure& e) {
            io.err << "questioneer-bank: " << e.what() << "\n";
        } catch (const DeviceError& e) {
            io.err << "questioneer-bank: cannot read " << bank << ": " << errorMessage(e.kind)
                   << "\n";
        }
        // Both handlers come here; the failed rewrite has been destroyed by then, as it was local
        // to the try block.
        keepEdit();
        return kFailed;
    }
}

}  // namespace questioneer::banktool
