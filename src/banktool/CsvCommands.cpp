// export and import: the bank as CSV or in another tool's format.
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
#include "banktool/CsvExport.h"
#include "banktool/Formats.h"
#include "banktool/Kvtml.h"
#include "banktool/NotePipeline.h"
#include "banktool/TextDecks.h"
#include "base/DeviceError.h"
#include "base/PrintableName.h"

namespace questioneer::banktool {

namespace {

// Output is written a piece of this size at a time, whatever the size of the bank.
constexpr std::size_t kChunk = std::size_t{64} << 10;
// New records go to the new bank in larger pieces.
constexpr std::size_t kImportChunk = std::size_t{1} << 18;

}  // namespace

// The length passed to munmap must be the one load mapped, which size_ still holds. Contents that
// came through read live in read_, leave mapped_ null and need no unmapping.
FileBytes::~FileBytes() {
    if (mapped_ != nullptr) munmap(mapped_, size_);
}

// Gets the contents in one of two ways: a regular file is mapped, while a pipe, a terminal or a
// file that cannot be mapped is read to its end into read_. Call it once for an object, since the
// destructor unmaps a single mapping. On false, errno says why, and importCsv prints it.
bool FileBytes::load(const std::string& path) {
    // Standard input is duplicated so that the close below ends the copy and leaves descriptor 0
    // open.
    const int fd = path == "-" ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    // mmap refuses a length of zero, so an empty file takes the read loop, which ends at once with
    // read_ empty and true returned.
    if (ok && S_ISREG(st.st_mode) && st.st_size > 0) {
        size_ = static_cast<std::size_t>(st.st_size);
        void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // A mapping outlives the descriptor it was made from, so the file can be closed here
            // already.
            mapped_ = map;
            ::close(fd);
            return true;
        }
    }
    char chunk[65536];
    // A read of 0 bytes is the end of the input. An error stops the loop unless it is EINTR, a
    // call interrupted by a signal, which is tried again. When fstat failed, ok is false and
    // nothing is read.
    for (ssize_t got; ok && (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        read_.append(chunk, static_cast<std::size_t>(got));
    }
    // close may change errno, so the value of the failed call is kept across it for the caller's
    // message.
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// Gives the pages of a stretch already read back to the system, so that a large file need not stay
// in memory. The mapping stays valid: a later look at these bytes, as when a problem is placed,
// reads them from the file again. Contents held in read_ are left alone.
void FileBytes::release(const char* from, const char* to) const {
    if (mapped_ == nullptr) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(mapped_);
    // The start is rounded up and the end down, so a page shared with text still in use is kept.
    // With pages of 4096 bytes, and offsets counted from the mapping's start, 100 to 10000 becomes
    // 4096 to 8192: one page is released. A stretch inside a single page gives an end at or before
    // the start, and nothing happens.
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) / page * page;
    if (start < base || end <= start) return;
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

namespace {

// What a format writes: before the records, a record, after them; in UTF-8.
struct DeckWriter {
    // Placed in the buffer before the first record is read, so a bank without records still gets
    // it.
    std::string head;
    // Appends to `out`, which may hold earlier records not yet written, so it must not clear or
    // replace what is there.
    std::function<void(std::string& out, const QuestionRecord& record, std::uint64_t number)>
        record;
    // Also written after a cut short or overlong record, so the output is still closed properly;
    // it is left out when the bank cannot be read.
    std::string tail;
};

// Writes the bank's records in the writer's format, a piece at a time.
int writeRecords(int bankFd, const CsvOutput& to, const std::string& bank, Output io,
                 const DeckWriter& writer) {
    const std::string bankName = printableName(bank);
    std::string out = writer.head;
    bool written = true;
    // After a failed write nothing more is sent, because `written` stays false, but the buffer is
    // still emptied, so it does not grow while the rest of the bank is read. The failure is
    // reported once, after the loop.
    const auto flush = [&] {
        written = written && to.write(out);
        out.clear();
    };
    BankRecords records(bankFd);
    QuestionRecord record;
    int code = kDone;
    try {
        while (records.next(record)) {
            // A record of unknown type does not stop the export: it is reported, still handed to
            // the writer, and only changes the exit code.
            if (fieldCount(record.type) == 0) {
                io.err << "questioneer-bank: " << bankName << ": record " << records.number()
                       << " at byte " << records.start()
                       << " has a type that is neither Y nor N; its row has the type alone\n";
                code = kProblems;
            }
            writer.record(out, record, records.number());
            // The size is checked after a whole record was appended, so a piece can pass kChunk by
            // part of one record.
            if (out.size() >= kChunk) flush();
        }
    } catch (const DeviceError& e) {
        // For a record cut short or an item too long, the rows before it are kept, the tail is
        // written and the code is kProblems. Other device errors write out the rows gathered so
        // far, without the tail, and return kFailed.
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
    out += writer.tail;
    flush();
    if (!written) {
        io.err << "questioneer-bank: cannot write " << printableName(to.name) << ": "
               << std::strerror(errno) << "\n";
        return kFailed;
    }
    return code;
}

// The writer of a format, its texts from the bank's code page 437.
DeckWriter deckWriter(DeckFormat format, const ExportOptions& options,
                      const std::shared_ptr<const Cp437Text>& cp437) {
    DeckWriter writer;
    // The shared pointer is captured by value, so the conversion table lives as long as the writer
    // that uses it, after deckWriter has returned.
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
            // The separators are worked out once, when the writer is made, and not again for every
            // row.
            writer.record = [open, term = separatorText(options.termSeparator),
                             row = separatorText(options.rowSeparator)](
                                std::string& out, const QuestionRecord& r, std::uint64_t) {
                appendQuizletRow(out, open(r, "  "), term, row);
            };
            break;
        case DeckFormat::Kvtml:
            writer.head = kvtmlHead();
            writer.record = [cp437](std::string& out, const QuestionRecord& r, std::uint64_t n) {
                // Entries are numbered one below the record's number, so record 1 becomes entry 0.
                appendKvtmlEntry(out, *cp437, r, n - 1);
            };
            writer.tail = kvtmlTail();
            break;
        default:
            writer.head = std::string(kCsvHeader) + "\r\n";
            // The row buffer belongs to the lambda and is reused from row to row, which saves an
            // allocation for each; that is why the lambda is mutable.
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

// Only borrows the descriptor: whoever opened it closes it, after the last write.
CsvOutput toFd(int fd, std::string name) {
    return {[fd](std::string_view bytes) { return writeAll(fd, bytes); }, std::move(name)};
}

}  // namespace

// The CSV export for callers with their own output. `onRecord`, when given, sees each record just
// before its row is appended, thus before that row can have been written.
int writeCsv(int bankFd, const CsvOutput& to, const std::string& bank, Output io,
             const std::function<void(const QuestionRecord&)>& onRecord) {
    DeckWriter writer = deckWriter(DeckFormat::Csv, {}, std::make_shared<const Cp437Text>());
    if (onRecord) {
        // The original row function is moved into the wrapper before the wrapper takes its place,
        // so the call to `row` reaches the original and not itself. Holding onRecord by reference
        // is enough because the writer does not outlive this call.
        writer.record = [row = std::move(writer.record), &onRecord](
                            std::string& out, const QuestionRecord& r, std::uint64_t n) {
            onRecord(r);
            row(out, r, n);
        };
    }
    return writeRecords(bankFd, to, bank, io, writer);
}

// Makes text quoted from an imported file fit for a message. Well-formed characters pass whole, so
// an accented letter stays readable; control characters (below 0x20, and 0x7F to 0x9F) and bytes
// that are not UTF-8 go through printableName.
std::string safeMessage(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, length] = decodeUtf8(text, i);
        const bool control = length == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
        // A byte that cannot be decoded has length 0 and is taken as one byte, so the loop moves
        // on at every step.
        const std::size_t size = length == 0 ? 1 : static_cast<std::size_t>(length);
        const std::string_view character = text.substr(i, size);
        out += control ? printableName(character) : std::string(character);
        i += size;
    }
    return out;
}

void reportCsvProblems(const std::string& csvName, const std::vector<CsvProblem>& problems,
                       Output io) {
    const std::string name = printableName(csvName);
    for (const CsvProblem& p : problems) io.err << safeMessage(problemText(name, p)) << "\n";
}

int exportCommand(const std::string& bank, const std::string& outputPath, Output io) {
    return exportCommand(bank, outputPath, ExportOptions{}, io);
}

int exportCommand(const std::string& bank, const std::string& outputPath,
                  const ExportOptions& options, Output io) {
    // A name that formatNamed does not know is exported as CSV.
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
        return writeRecords(file.fd(), toFd(STDOUT_FILENO, "standard output"), bank, io, writer);
    }
    // Never the bank itself: emptied before it is read, it would be lost.
    struct stat bankStat {};
    struct stat outStat {};
    // Device and inode are compared, not paths, so another spelling, a symbolic link or a hard
    // link to the bank is recognised too. When the output does not exist yet, stat fails and the
    // export goes on to create it.
    if (fstat(file.fd(), &bankStat) == 0 && stat(outputPath.c_str(), &outStat) == 0 &&
        bankStat.st_dev == outStat.st_dev && bankStat.st_ino == outStat.st_ino) {
        io.err << "questioneer-bank: " << printableName(outputPath)
               << " is the bank itself; nothing was written\n";
        return kProblems;
    }
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        io.err << "questioneer-bank: cannot write " << printableName(outputPath) << ": "
               << std::strerror(errno) << "\n";
        return kFailed;
    }
    int code = writeRecords(file.fd(), toFd(out, outputPath), bank, io, writer);
    // Some file systems report a failed write only at close, so a failure here turns even a
    // finished export into kFailed. An export that has already failed gets no second message.
    if (::close(out) != 0 && code != kFailed) {
        io.err << "questioneer-bank: cannot write " << printableName(outputPath) << ": "
               << std::strerror(errno) << "\n";
        code = kFailed;
    }
    return code;
}

namespace {

// New records at the end of the bank: the bank as it is, its last record
// completed, then the new ones, put in place as one change at the end.
class BankImport {
public:
    // Fills the new bank with the old contents up to dataEnd, then with the bytes that complete
    // the last record, so that the added records start at a record boundary. When fit_ is false
    // nothing has been copied, and the caller must stop before add or finish.
    BankImport(const std::string& bank, Output io) : bank_(bank), rewrite_(bank), io_(io) {
        fit_ = fitForRewrite(rewrite_.currentFd(), bank, io, counts_);
        if (!fit_) return;
        rewrite_.copyCurrent(0, counts_.dataEnd);
        rewrite_.write(counts_.completion);
        // The buffer is emptied only after it has reached kImportChunk, so the room beyond that
        // takes the record that crosses the mark without a new allocation.
        bytes_.reserve(kImportChunk + 4096);
    }
    bool fit() const { return fit_; }

    void add(QuestionRecord&& record) {
        appendRecordBytes(bytes_, std::move(record));
        added();
    }
    // Records in the bank's bytes already.
    void add(std::string_view records, std::uint64_t count) {
        // `count` must be the number of records in the bytes: finish builds its totals from it and
        // takes 0 to mean that nothing came in.
        bytes_ += records;
        added(count);
    }

    // Puts the new bank in place where anything was added and no refusal
    // forbids it; the exit code.
    int finish(const std::string& name, std::uint64_t refused, bool skipBad) {
        // Records may have gone to the new bank before a refusal turned up; that does no harm,
        // since returning without commit leaves the bank as it was. Without skipBad one refusal is
        // enough to stop; with it, only a file without a single good record does.
        if (refused > 0 && (!skipBad || added_ == 0)) {
            io_.err << "questioneer-bank: nothing was added to " << printableName(bank_) << "\n";
            return kProblems;
        }
        if (added_ == 0) {
            io_.out << printableName(name) << " holds no questions; " << printableName(bank_)
                    << " is left as it is\n";
            return kDone;
        }
        // The records still in the buffer must be written before the commit, or the last piece
        // would be missing from the new bank.
        rewrite_.write(bytes_);
        rewrite_.commit();
        // With 40 multiple choice and 10 open questions in the bank, 3 added and 5 refused under
        // skipBad, the message says 53 in all and 5 refused, and the code is kProblems although
        // the bank was changed.
        const std::uint64_t total = counts_.multipleChoice + counts_.open + added_;
        io_.out << "added " << added_ << (added_ == 1 ? " question" : " questions") << " to "
                << printableName(bank_) << ", which now holds " << total;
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
        io.err << "questioneer-bank: cannot read " << printableName(path) << ": "
               << std::strerror(errno) << "\n";
        return kFailed;
    }
    // Good rows go to `into` while the text is still being read; whether they count is settled in
    // finish. The release callback may run on another thread, which works because release only
    // reads members that load has set, and csv outlives the call.
    const auto problems =
        readCsvQuestions(csv.bytes(), [&](QuestionRecord& record) { into.add(std::move(record)); },
                         kMostProblemsShown,
                         {options.skipBad, options.fold,
                          [&csv](const char* from, const char* to) { csv.release(from, to); }});
    reportCsvProblems(name, problems, io);
    // Notes of what a fold left out are in the same list, but they refuse nothing and must not
    // keep the import from being committed.
    const auto refused = static_cast<std::uint64_t>(std::count_if(
        problems.begin(), problems.end(), [](const CsvProblem& p) { return !p.note; }));
    return into.finish(name, refused, options.skipBad);
}

// The reader of a format other than CSV, over the file.
using DeckReader = std::function<void(const DeckSink&)>;

// Joins three stages: the reader hands notes and refusals to the sink, the pipeline turns them
// into results, and the callback reports each result and adds its records to the bank.
int importNotes(const DeckReader& read, const std::string& name, BankImport& into,
                const ImportOptions& options, Output io) {
    const BankText text(options.fold);
    std::uint64_t refused = 0;
    NotePipeline pipeline(text, [&](NotePipeline::Result& result) {
        for (const ImportProblem& said : result.said) {
            // The count is compared before it is raised, so without skipBad the refusals 1 to 20
            // are printed and the 21st is only counted. Notes are printed whatever the count.
            if (said.note || options.skipBad || refused < kMostProblemsShown) {
                io.err << safeMessage(problemText(printableName(name), said)) << "\n";
            }
            if (!said.note) ++refused;
        }
        // After a refusal without skipBad nothing more is added, since finish will not commit, but
        // the reading goes on to find further problems.
        if (refused == 0 || options.skipBad) into.add(result.bytes, result.records);
    });
    DeckSink sink;
    // Refusals by the reader take the way through the pipeline as well, so they are counted in one
    // place, the callback above.
    sink.refused = [&](const ImportProblem& problem) { pipeline.refused(problem); };
    sink.note = [&](const NoteView& note) { pipeline.note(note); };
    read(sink);
    // Must come before into.finish, which decides on the final numbers of refused and added
    // records.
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

// The readers only borrow `fd`, which must stay open until the returned function has run. Path,
// output and separators are captured by value, so they do not depend on this call's arguments.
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
                // The media count is known only once the whole package was read, so this line
                // comes after the reading but before the summary that finish prints.
                const std::uint64_t media = readAnkiPackage(fd, sink);
                if (media > 0) {
                    io.out << printableName(path) << ": " << media
                           << (media == 1 ? " media file" : " media files")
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
    // A named format wins over the guess. Standard input is not guessed at, because bytes taken
    // for the guess would be gone for the reader, so without a name it is CSV.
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
    // CSV is opened later by FileBytes. For the other formats the file is opened before the bank
    // is touched, so a wrong path ends the command before any copying.
    if (format != DeckFormat::Csv) {
        fd = standardInput ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            io.err << "questioneer-bank: cannot read " << printableName(path) << ": "
                   << std::strerror(errno) << "\n";
            return kFailed;
        }
    }
    // Closes the descriptor on every way out, exceptions included. It stands outside the try
    // block, so the descriptor stays open until the reader is done.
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
    } catch (const DeckError& e) {
        io.err << "questioneer-bank: " << printableName(name) << ": " << safeMessage(e.what())
               << "; nothing was added to " << printableName(bank) << "\n";
    } catch (const std::system_error& e) {
        io.err << "questioneer-bank: cannot read " << printableName(name) << ": "
               << e.code().message() << "\n";
    } catch (...) {
        return failedChange(bank, io);
    }
    return kFailed;
}

}  // namespace questioneer::banktool
