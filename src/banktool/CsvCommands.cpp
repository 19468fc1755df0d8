// export, import and edit: the bank as CSV.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <system_error>
#include <utility>

#include "bank/BankRecords.h"
#include "bank/BankRewrite.h"
#include "banktool/AnkiPackage.h"
#include "banktool/BankFile.h"
#include "banktool/Commands.h"
#include "banktool/Cp437Text.h"
#include "banktool/Csv.h"
#include "banktool/Formats.h"
#include "banktool/Kvtml.h"
#include "banktool/NotePipeline.h"
#include "banktool/TextDecks.h"
#include "base/DeviceError.h"

namespace questioneer::banktool {

namespace {

// Output is written a piece of this size at a time, whatever the size of the bank.
constexpr std::size_t kChunk = std::size_t{64} << 10;
// New records go to the new bank in larger pieces.
constexpr std::size_t kImportChunk = std::size_t{1} << 18;

// A file's bytes: mapped where it can be, read otherwise (a pipe).
class FileBytes {
public:
    ~FileBytes() {
        if (mapped_ != nullptr) munmap(mapped_, size_);
    }
    // False with errno set.
    bool load(const std::string& path) {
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
    std::string_view bytes() const {
        return mapped_ != nullptr ? std::string_view(static_cast<const char*>(mapped_), size_)
                                  : std::string_view(read_);
    }
    // The mapped pages wholly within [from, to) are given back: they are
    // read from the file again should they be needed, so that a large file
    // read once through never lies in memory whole.
    void release(const char* from, const char* to) const {
        if (mapped_ == nullptr) return;
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto base = reinterpret_cast<std::uintptr_t>(mapped_);
        const std::uintptr_t start =
            (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) / page * page;
        if (start < base || end <= start) return;
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }

private:
    void* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::string read_;
};

// What a format writes: before the records, a record, after them; in UTF-8.
struct DeckWriter {
    std::string head;
    std::function<void(std::string& out, const QuestionRecord& record, std::uint64_t number)>
        record;
    std::string tail;
};

// Writes the bank's records to fd in the writer's format, a piece at a time.
int writeRecords(int bankFd, int outFd, const std::string& bank, const std::string& outName,
                 Output io, const DeckWriter& writer) {
    std::string out = writer.head;
    bool written = true;
    const auto flush = [&] {
        written = written && writeAll(outFd, out);
        out.clear();
    };
    BankRecords records(bankFd);
    QuestionRecord record;
    int code = kDone;
    try {
        while (records.next(record)) {
            if (fieldCount(record.type) == 0) {
                io.err << "questioneer-bank: " << bank << ": record " << records.number()
                       << " at byte " << records.start()
                       << " has a type that is neither Y nor N; its row has the type alone\n";
                code = kProblems;
            }
            writer.record(out, record, records.number());
            if (out.size() >= kChunk) flush();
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
            flush();
            return kFailed;
        }
        code = kProblems;
    }
    out += writer.tail;
    flush();
    if (!written) {
        io.err << "questioneer-bank: cannot write " << outName << ": " << std::strerror(errno)
               << "\n";
        return kFailed;
    }
    return code;
}

// The writer of a format, its texts from the bank's code page 437.
DeckWriter deckWriter(DeckFormat format, const ExportOptions& options,
                      const std::shared_ptr<const Cp437Text>& cp437) {
    DeckWriter writer;
    const auto open = [cp437](const QuestionRecord& record, std::string_view gap) {
        return openPair(*cp437, record, gap);
    };
    switch (format) {
        case DeckFormat::Anki:
            writer.head = ankiTextHeader();
            writer.record = [open](std::string& out, const QuestionRecord& r, std::uint64_t) {
                appendAnkiNote(out, open(r, "<br>"));
            };
            break;
        case DeckFormat::Mnemosyne:
            writer.record = [open](std::string& out, const QuestionRecord& r, std::uint64_t) {
                appendMnemosyneCard(out, open(r, "<br>"));
            };
            break;
        case DeckFormat::Quizlet:
            writer.record = [open, term = separatorText(options.termSeparator),
                             row = separatorText(options.rowSeparator)](
                                std::string& out, const QuestionRecord& r, std::uint64_t) {
                appendQuizletRow(out, open(r, "  "), term, row);
            };
            break;
        case DeckFormat::Kvtml:
            writer.head = kvtmlHead();
            writer.record = [cp437](std::string& out, const QuestionRecord& r, std::uint64_t n) {
                appendKvtmlEntry(out, *cp437, r, n - 1);
            };
            writer.tail = kvtmlTail();
            break;
        default:
            writer.head = std::string(kCsvHeader) + "\r\n";
            writer.record = [cp437, guarded = !options.raw, row = std::string()](
                                std::string& out, const QuestionRecord& r, std::uint64_t) mutable {
                row.clear();
                appendCsvRow(row, r, guarded);
                // The row's own line end stays one: only the texts are converted.
                cp437->toUtf8(std::string_view(row).substr(0, row.size() - 2), out);
                out += "\r\n";
            };
    }
    return writer;
}

int writeCsv(int bankFd, int outFd, const std::string& bank, const std::string& outName,
             Output io) {
    return writeRecords(bankFd, outFd, bank, outName, io,
                        deckWriter(DeckFormat::Csv, {}, std::make_shared<const Cp437Text>()));
}

void reportCsvProblems(const std::string& csvName, const std::vector<CsvProblem>& problems,
                       Output io) {
    for (const CsvProblem& p : problems) io.err << problemText(csvName, p) << "\n";
}

std::uint64_t fnv(std::uint64_t hash, std::string_view bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}
constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;

// What the edit started from: the bank's first `records` records.
struct Digest {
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
    while (now.records < before.records && records.next(record)) {
        bytes.clear();
        appendRecordBytes(bytes, record);
        now.hash = fnv(now.hash, bytes);
        ++now.records;
    }
    if (now.records != before.records || now.hash != before.hash) return false;
    for (const std::string& row : rows) rewrite.write(row);
    written = rows.size();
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
    if (!std::getline(answers, answer)) return "G";
    return answer;
}

}  // namespace

int exportCommand(const std::string& bank, const std::string& outputPath, Output io) {
    return exportCommand(bank, outputPath, ExportOptions{}, io);
}

int exportCommand(const std::string& bank, const std::string& outputPath,
                  const ExportOptions& options, Output io) {
    const DeckFormat format = formatNamed(options.format).value_or(DeckFormat::Csv);
    if (format == DeckFormat::Apkg) {
        io.err << "questioneer-bank: an Anki package is imported only; export --format anki "
                  "writes notes that Anki imports\n";
        return kFailed;
    }
    const DeckWriter writer = deckWriter(format, options, std::make_shared<const Cp437Text>());
    BankFile file = openBank(bank, io);
    if (!file.open()) return kFailed;
    if (outputPath.empty() || outputPath == "-") {
        return writeRecords(file.fd(), STDOUT_FILENO, bank, "standard output", io, writer);
    }
    // Never the bank itself: emptied before it is read, it would be lost.
    struct stat bankStat {};
    struct stat outStat {};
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
    int code = writeRecords(file.fd(), out, bank, outputPath, io, writer);
    if (::close(out) != 0 && code != kFailed) {
        io.err << "questioneer-bank: cannot write " << outputPath << ": " << std::strerror(errno)
               << "\n";
        code = kFailed;
    }
    return code;
}

namespace {

// New records at the end of the bank: the bank as it is, its last record
// completed, then the new ones, put in place as one change at the end.
class BankImport {
public:
    BankImport(const std::string& bank, Output io) : bank_(bank), rewrite_(bank), io_(io) {
        fit_ = fitForRewrite(rewrite_.currentFd(), bank, io, counts_);
        if (!fit_) return;
        rewrite_.copyCurrent(0, counts_.dataEnd);
        rewrite_.write(counts_.completion);
        bytes_.reserve(kImportChunk + 4096);
    }
    bool fit() const { return fit_; }

    void add(QuestionRecord&& record) {
        appendRecordBytes(bytes_, std::move(record));
        added();
    }
    // Records in the bank's bytes already.
    void add(std::string_view records, std::uint64_t count) {
        bytes_ += records;
        added(count);
    }

    // Puts the new bank in place where anything was added and no refusal
    // forbids it; the exit code.
    int finish(const std::string& name, std::uint64_t refused, bool skipBad) {
        if (refused > 0 && (!skipBad || added_ == 0)) {
            io_.err << "questioneer-bank: nothing was added to " << bank_ << "\n";
            return kProblems;
        }
        if (added_ == 0) {
            io_.out << name << " holds no questions; " << bank_ << " is left as it is\n";
            return kDone;
        }
        rewrite_.write(bytes_);
        rewrite_.commit();
        const std::uint64_t total = counts_.multipleChoice + counts_.open + added_;
        io_.out << "added " << added_ << (added_ == 1 ? " question" : " questions") << " to "
                << bank_ << ", which now holds " << total;
        if (refused > 0) io_.out << "; " << refused << " refused (listed above)";
        io_.out << "\n";
        return refused > 0 ? kProblems : kDone;
    }

private:
    void added(std::uint64_t count = 1) {
        added_ += count;
        if (bytes_.size() >= kImportChunk) {
            rewrite_.write(bytes_);
            bytes_.clear();
        }
    }

    std::string bank_;
    BankRewrite rewrite_;
    Output io_;
    BankCounts counts_;
    bool fit_ = false;
    std::string bytes_;
    std::uint64_t added_ = 0;
};

constexpr std::size_t kMostProblemsShown = 20;

int importCsv(const std::string& path, const std::string& name, BankImport& into,
              const ImportOptions& options, Output io) {
    FileBytes csv;
    if (!csv.load(path)) {
        io.err << "questioneer-bank: cannot read " << path << ": " << std::strerror(errno) << "\n";
        return kFailed;
    }
    const auto problems =
        readCsvQuestions(csv.bytes(), [&](QuestionRecord& record) { into.add(std::move(record)); },
                         kMostProblemsShown,
                         {options.skipBad, options.fold,
                          [&csv](const char* from, const char* to) { csv.release(from, to); }});
    reportCsvProblems(name, problems, io);
    const auto refused = static_cast<std::uint64_t>(std::count_if(
        problems.begin(), problems.end(), [](const CsvProblem& p) { return !p.note; }));
    return into.finish(name, refused, options.skipBad);
}

// The reader of a format other than CSV, over the file.
using DeckReader = std::function<void(const DeckSink&)>;

int importNotes(const DeckReader& read, const std::string& name, BankImport& into,
                const ImportOptions& options, Output io) {
    const BankText text(options.fold);
    std::uint64_t refused = 0;
    NotePipeline pipeline(text, [&](NotePipeline::Result& result) {
        for (const ImportProblem& said : result.said) {
            if (said.note || options.skipBad || refused < kMostProblemsShown) {
                io.err << problemText(name, said) << "\n";
            }
            if (!said.note) ++refused;
        }
        if (refused == 0 || options.skipBad) into.add(result.bytes, result.records);
    });
    DeckSink sink;
    sink.refused = [&](const ImportProblem& problem) { pipeline.refused(problem); };
    sink.note = [&](const NoteView& note) { pipeline.note(note); };
    read(sink);
    pipeline.finish();
    return into.finish(name, refused, options.skipBad);
}

// The first bytes of a file, for the guess of its format.
std::string firstBytes(const std::string& path) {
    std::string bytes(512, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd >= 0 ? ::pread(fd, bytes.data(), bytes.size(), 0) : -1;
    if (fd >= 0) ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

DeckReader deckReader(DeckFormat format, int fd, const std::string& path,
                      const ImportOptions& options, Output io) {
    switch (format) {
        case DeckFormat::Anki:
            return [fd](const DeckSink& sink) { readAnkiText(fd, sink); };
        case DeckFormat::Mnemosyne:
            return [fd](const DeckSink& sink) { readMnemosyne(fd, sink); };
        case DeckFormat::Quizlet:
            return [fd, term = separatorText(options.termSeparator),
                    row = separatorText(options.rowSeparator)](const DeckSink& sink) {
                readQuizlet(fd, term, row, sink);
            };
        case DeckFormat::Kvtml:
            return [fd, reverse = options.reverse](const DeckSink& sink) {
                readKvtml(fd, reverse, sink);
            };
        default:
            return [fd, path, io](const DeckSink& sink) {
                const std::uint64_t media = readAnkiPackage(fd, sink);
                if (media > 0) {
                    io.out << path << ": " << media << (media == 1 ? " media file" : " media files")
                           << " (pictures, sounds) left out\n";
                }
            };
    }
}

}  // namespace

int importCommand(const std::string& csvPath, const std::string& bank, Output io) {
    return importCommand(csvPath, bank, ImportOptions{}, io);
}

int importCommand(const std::string& path, const std::string& bank, const ImportOptions& options,
                  Output io) {
    const bool standardInput = path == "-";
    const DeckFormat format =
        !options.format.empty()
            ? formatNamed(options.format).value_or(DeckFormat::Csv)
            : (standardInput ? DeckFormat::Csv : guessFormat(path, firstBytes(path)));
    const std::string name = standardInput ? "standard input" : path;
    if (standardInput && format == DeckFormat::Apkg) {
        io.err << "questioneer-bank: an Anki package is read from a file, not standard input\n";
        return kFailed;
    }
    int fd = -1;
    if (format != DeckFormat::Csv) {
        fd = standardInput ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            io.err << "questioneer-bank: cannot read " << path << ": " << std::strerror(errno)
                   << "\n";
            return kFailed;
        }
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    try {
        BankImport into(bank, io);
        if (!into.fit()) return kProblems;
        if (format == DeckFormat::Csv) return importCsv(path, name, into, options, io);
        return importNotes(deckReader(format, fd, path, options, io), name, into, options, io);
    } catch (const BankFailure& e) {
        io.err << "questioneer-bank: " << e.what() << "\n";
    } catch (const DeviceError& e) {
        io.err << "questioneer-bank: cannot read " << bank << ": " << errorMessage(e.kind) << "\n";
    } catch (const DeckError& e) {
        io.err << "questioneer-bank: " << name << ": " << e.what() << "; nothing was added to "
               << bank << "\n";
    } catch (const std::system_error& e) {
        io.err << "questioneer-bank: cannot read " << name << ": " << e.code().message() << "\n";
    }
    return kFailed;
}

std::string chosenEditor() {
    for (const char* name : {"VISUAL", "EDITOR"}) {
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
    const int csvFd = mkstemps(csvPath.data(), 4);
    if (csvFd < 0) {
        io.err << "questioneer-bank: cannot make a file to edit in: " << std::strerror(errno)
               << "\n";
        return kFailed;
    }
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
                before.hash = fnv(before.hash, bytes);
            }
            rewind(file.fd());
        }
        const int code =
            file.open() ? writeCsv(file.fd(), csvFd, bank, csvPath, io)
                        : (writeAll(csvFd, std::string(kCsvHeader) + "\r\n") ? kDone : kFailed);
        ::close(csvFd);
        if (code != kDone) return code;
    }
    FileBytes original;
    if (!original.load(csvPath)) return kFailed;
    const std::string startedWith(original.bytes());

    for (;;) {
        const std::string command = editor + " \"$1\"";
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), "sh", csvPath.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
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
            if (answer.empty() || answer[0] == 'E' || answer[0] == 'e') continue;
            io.out << bank << " is left as it is\n";
            return kProblems;
        }
        // Whatever keeps the edit from the bank, the edit itself is not lost.
        const auto keepEdit = [&] {
            const std::string kept = bank + ".EDIT.csv";
            const int fd = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            const bool saved = fd >= 0 && writeAll(fd, edited.bytes());
            if (fd >= 0) ::close(fd);
            if (saved) io.err << "questioneer-bank: your edit is kept in " << kept << "\n";
        };
        try {
            BankRewrite rewrite(bank);
            std::uint64_t written = 0;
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
        keepEdit();
        return kFailed;
    }
}

}  // namespace questioneer::banktool
