// edit: the bank as CSV in the user's editor, checked and put in place as
// one change.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <thread>
#include <utility>

#include "bank/BankRecords.h"
#include "bank/BankRewrite.h"
#include "banktool/BankFile.h"
#include "banktool/Commands.h"
#include "banktool/CsvExport.h"
#include "base/DeviceError.h"
#include "base/PrintableName.h"
#include "devices/DurableWrite.h"

namespace questioneer::banktool {

namespace {

constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;
// How long the bank's reading waits for a save or a rewrite to let it go.
constexpr auto kLockWait = std::chrono::seconds(10);

// What the edit started from: the bank's first `records` records, as the
// program lays them out.
struct Digest {
    std::uint64_t records = 0;
    std::uint64_t hash = kFnvStart;

    void add(const QuestionRecord& record) {
        std::string bytes;
        appendRecordBytes(bytes, record);
        for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
        ++records;
    }
    bool operator==(const Digest&) const = default;
};

// The file the user edits lies beside the bank, so that an edit cut short
// by a kill leaves it where the next edit finds it. Its name says what the
// edit started from: BANK.EDITING-<records>-<hash>-<unique>.csv.
constexpr std::string_view kEditingMark = ".EDITING-";

std::string baseName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

std::string besideBank(const std::string& bank, const std::string& name) {
    const std::string dir = directoryOf(bank);
    return dir == "." ? name : dir + "/" + name;
}

bool parseEditingName(const std::string& name, const std::string& bankBase, Digest& start) {
    const std::string prefix = bankBase + std::string(kEditingMark);
    if (!name.starts_with(prefix) || !name.ends_with(".csv")) return false;
    unsigned long long records = 0;
    unsigned long long hash = 0;
    char unique[8] = {};
    if (std::sscanf(name.c_str() + prefix.size(), "%llu-%16llx-%6[A-Za-z0-9].csv", &records, &hash,
                    unique) != 3) {
        return false;
    }
    start.records = records;
    start.hash = hash;
    return true;
}

struct WorkFile {
    std::string path;
    int fd = -1;  // open and locked while this edit runs, so no other takes it up
    Digest start;
    std::string startedWith;  // the CSV as it was made; empty for an edit taken up again
    bool takenUp = false;

    WorkFile() = default;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    ~WorkFile() {
        if (fd >= 0) ::close(fd);
    }
    void remove() {
        if (!path.empty()) unlink(path.c_str());
        path.clear();
    }
};

// Keeps an edit that cannot become the bank under the first free name of
// BANK.EDIT.csv, BANK.EDIT2.csv, ... and says where; false when it could not
// be kept.
bool sayKept(const std::string& bank, std::string_view bytes, Output io) {
    try {
        const durable::SideFile kept = durable::openSideFile(
            [&bank](int n) {
                return bank + ".EDIT" + (n == 1 ? std::string() : std::to_string(n)) + ".csv";
            },
            durable::kMaxSideNames, durable::SideUse::New, 0600);
        durable::writeAll(kept.fd.get(), bytes, kept.path);
        durable::syncFile(kept.fd.get(), kept.path);
        durable::syncDirectory(directoryOf(kept.path));
        io.err << "questioneer-bank: your edit is kept in " << printableName(kept.path) << "\n";
        return true;
    } catch (const durable::WriteFailure& e) {
        io.err << "questioneer-bank: your edit could not be kept: " << printableName(e.what())
               << "\n";
        return false;
    }
}

// A reply from `answers` among `letters` (upper case), asked again after
// any other; 0 when no reply comes.
char ask(std::istream& answers, std::ostream& out, const std::string& question,
         std::string_view letters) {
    for (;;) {
        out << question << std::flush;
        std::string answer;
        if (!std::getline(answers, answer)) return 0;
        const std::size_t first = answer.find_first_not_of(" \t\r");
        if (first != std::string::npos &&
            answer.find_first_not_of(" \t\r", first + 1) == std::string::npos) {
            const char letter =
                static_cast<char>(std::toupper(static_cast<unsigned char>(answer[first])));
            if (letters.find(letter) != std::string_view::npos) return letter;
        }
        out << "Please answer " << letters[0] << " or " << letters[1] << ".\n";
    }
}

// The bank open for reading under its shared lock: no save and no rewrite
// changes it while the edit reads what it starts from.
BankFile openShared(const std::string& bank, Output io) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        BankFile file = openBank(bank, io);
        if (!file.open()) return file;
        while (flock(file.fd(), LOCK_SH | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP &&
               errno != EINVAL) {
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                io.err << "questioneer-bank: " << printableName(bank)
                       << " is in use: another program kept it locked for " << kLockWait.count()
                       << " seconds\n";
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A rewrite that held the lock may have put a new bank in its place.
        if (stillNamed(file.fd(), bank)) return file;
    }
}

// The CSV of the bank as it is and what it starts from, read once.
int exportForEdit(const std::string& bank, Output io, std::string& csv, Digest& start) {
    csv.assign(kCsvHeader).append("\r\n");
    struct stat st {};
    if (stat(bank.c_str(), &st) != 0 && errno == ENOENT) return kDone;  // a new bank
    BankFile file = openShared(bank, io);
    if (!file.open()) return kFailed;
    BankCounts counts;
    if (!fitForRewrite(file.fd(), bank, io, counts)) return kProblems;
    csv.clear();
    const CsvOutput toMemory{[&csv](std::string_view bytes) {
                                 csv += bytes;
                                 return true;
                             },
                             "the file to edit"};
    return writeCsv(file.fd(), toMemory, bank, io,
                    [&start](const QuestionRecord& record) { start.add(record); });
}

int startEdit(const std::string& bank, Output io, WorkFile& work) {
    std::string csv;
    const int code = exportForEdit(bank, io, csv, work.start);
    if (code != kDone) return code;
    char digest[64];
    std::snprintf(digest, sizeof digest, "%llu-%016llx-XXXXXX.csv",
                  static_cast<unsigned long long>(work.start.records),
                  static_cast<unsigned long long>(work.start.hash));
    std::string path = besideBank(bank, baseName(bank) + std::string(kEditingMark) + digest);
    // O_EXCL: never a file or a link that is there already.
    const int fd = mkostemps(path.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        io.err << "questioneer-bank: cannot make the file to edit beside " << printableName(bank)
               << ": " << std::strerror(errno) << "\n";
        return kFailed;
    }
    work.path = path;
    work.fd = fd;
    flock(fd, LOCK_EX | LOCK_NB);
    try {
        durable::writeAll(fd, csv, path);
    } catch (const durable::WriteFailure& e) {
        io.err << "questioneer-bank: " << printableName(e.what()) << "\n";
        work.remove();
        return kFailed;
    }
    work.startedWith = std::move(csv);
    return kDone;
}

// An edit cut short earlier: a file of the user's own beside the bank, named
// as an edit names it, that no running edit holds. Its descriptor is left
// open and locked in `work`.
bool findCutShortEdit(const std::string& bank, WorkFile& work) {
    const std::string dir = directoryOf(bank);
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return false;
    const std::string bankBase = baseName(bank);
    while (const dirent* entry = readdir(listing)) {
        Digest start;
        if (!parseEditingName(entry->d_name, bankBase, start)) continue;
        const std::string path = besideBank(bank, entry->d_name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        work.path = path;
        work.fd = fd;
        work.start = start;
        work.takenUp = true;
        break;
    }
    closedir(listing);
    return work.takenUp;
}

// Offers an edit cut short earlier: taken up in `work`, or kept aside under
// the first free BANK.EDIT.csv name for a fresh edit.
int offerCutShortEdit(const std::string& bank, std::istream& answers, Output io, WorkFile& work) {
    if (!findCutShortEdit(bank, work)) return kDone;
    io.out << "An edit of " << printableName(bank) << " was cut short; it is in "
           << printableName(work.path) << ".\n";
    const char reply = ask(
        answers, io.out, "Go on with that edit (C) or keep it aside and start afresh (S)? ", "CS");
    if (reply == 'C') return kDone;
    if (reply == 0) {
        io.err << "questioneer-bank: no answer; the edit that was cut short stays in "
               << printableName(work.path) << "\n";
        return kProblems;
    }
    FileBytes bytes;
    if (!bytes.load(work.path) || !sayKept(bank, bytes.bytes(), io)) return kFailed;
    work.remove();
    ::close(std::exchange(work.fd, -1));
    work.start = {};
    work.takenUp = false;
    return kDone;
}

// Runs the editor on the file as sh runs a command line; false when it did
// not end cleanly. Ctrl+C and Ctrl+\ go to the editor alone meanwhile.
bool runEditor(const std::string& editor, const std::string& path) {
    struct sigaction ignore {};
    struct sigaction oldInt {};
    struct sigaction oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    const std::string command = editor + " \"$1\"";
    const pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        execl("/bin/sh", "sh", "-c", command.c_str(), "sh", path.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes the new records, then those a save appended since the edit began;
// false when the bank's first records are no longer those it began from.
bool writeEdited(BankRewrite& rewrite, const std::vector<std::string>& rows, const Digest& start,
                 std::uint64_t& written) {
    BankRecords records(rewrite.currentFd());
    QuestionRecord record;
    Digest now;
    while (now.records < start.records && records.next(record)) now.add(record);
    if (now != start) return false;
    for (const std::string& row : rows) rewrite.write(row);
    written = rows.size();
    std::string bytes;
    while (records.next(record)) {
        bytes.clear();
        appendRecordBytes(bytes, record);
        rewrite.write(bytes);
        ++written;
    }
    return true;
}

int putInPlace(const std::string& bank, const std::vector<std::string>& rows, const Digest& start,
               Output io) {
    const std::string bankName = printableName(bank);
    try {
        BankRewrite rewrite(bank);
        std::uint64_t written = 0;
        if (!writeEdited(rewrite, rows, start, written)) {
            io.err << "questioneer-bank: " << bankName
                   << " was changed by another program while you edited it; it is left as it is\n";
            return kProblems;
        }
        rewrite.commit();
        io.out << bankName << " now holds " << written << (written == 1 ? " record" : " records");
        if (rewrite.hadBank())
            io.out << "; the bank as it was is " << printableName(rewrite.backupPath());
        io.out << "\n";
        return kDone;
    } catch (...) {
        return failedChange(bank, io);
    }
}

// Ends an edit that does not become the bank: what the user wrote is kept
// (the working file stays where it cannot be), the bank is as it was.
int giveUp(const std::string& bank, WorkFile& work, std::string_view edited, int code, Output io) {
    if (edited != work.startedWith || work.takenUp) {
        if (!sayKept(bank, edited, io)) {
            io.err << "questioneer-bank: it stays in " << printableName(work.path) << "\n";
            return code;
        }
    }
    work.remove();
    return code;
}

int editUntilDone(const std::string& bank, const std::string& editor, std::istream& answers,
                  Output io, WorkFile& work) {
    const std::string bankName = printableName(bank);
    for (;;) {
        const bool clean = runEditor(editor, work.path);
        FileBytes file;
        if (!file.load(work.path)) {
            io.err << "questioneer-bank: cannot read the edited file " << printableName(work.path)
                   << ": " << std::strerror(errno) << "\n";
            return kFailed;
        }
        const std::string_view edited = file.bytes();
        if (!clean) {
            io.err << "questioneer-bank: the editor (" << printableName(editor)
                   << ") did not end cleanly; " << bankName << " is left as it is\n";
            return giveUp(bank, work, edited, kProblems, io);
        }
        if (!work.takenUp && edited == work.startedWith) {
            io.out << "no change; " << bankName << " is left as it is\n";
            work.remove();
            return kDone;
        }
        std::vector<std::string> rows;
        const auto problems = readCsvQuestions(edited, [&rows](QuestionRecord& record) {
            rows.emplace_back();
            appendRecordBytes(rows.back(), std::move(record));
        });
        if (problems.empty()) {
            const int code = putInPlace(bank, rows, work.start, io);
            if (code == kDone) {
                work.remove();
                return code;
            }
            return giveUp(bank, work, edited, code, io);
        }
        reportCsvProblems("the edited bank", problems, io);
        const char reply = ask(answers, io.out,
                               "Edit again (E) or give up and leave the bank as it is (G)? ", "EG");
        if (reply == 'E') continue;
        io.out << bankName << " is left as it is\n";
        return giveUp(bank, work, edited, kProblems, io);
    }
}

}  // namespace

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
    WorkFile work;
    int code = offerCutShortEdit(bank, answers, io, work);
    if (code != kDone) return code;
    if (!work.takenUp && (code = startEdit(bank, io, work)) != kDone) return code;
    return editUntilDone(bank, editor, answers, io, work);
}

}  // namespace questioneer::banktool
