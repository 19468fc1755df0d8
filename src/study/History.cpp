/*
 * Keeps what is known of each question of one bank in memory, sorted by key, and mirrors it in a
 * file made of a header, the bank's path, a sorted block of entries and a journal of later
 * changes. load() reads the block and replays the journal over it. record() updates the entry in
 * memory, then appends it to the journal, or has save() write a whole new file when the journal is
 * full, the file is missing or its end needs mending. The flags writable_, rewrite_ and damaged_
 * carry what loading found to the next write, so load() belongs before the first record().
 */
#include "study/History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/DurableWrite.h"

namespace questioneer {

namespace {

constexpr char kMagic[8] = {'Q', 'H', 'I', 'S', 'T', '0', '1', '\n'};
// Limits the path length a header may claim, so that a damaged header cannot ask for a huge
// string.
constexpr std::uint32_t kMaxPathLength = 65536;

// Written and read as raw memory, so the order and sizes of these fields are the file format. The
// assertion below stops the build if the size changes.
struct FileHeader {
    char magic[8];
    std::uint32_t entrySize;
    std::uint32_t pathLength;
    std::uint64_t count;
    std::uint64_t checksum;  // of the path and the entries
};
static_assert(sizeof(FileHeader) == 32);

// One journal entry: the question's complete state, followed by a checksum of that state alone.
// With 8 bytes of check in a size of 40, the entry takes 32.
struct JournalRecord {
    QuestionHistory entry;
    std::uint64_t check;
};
static_assert(sizeof(JournalRecord) == 40);

// Journal checks are computed from this seed. With another value the existing journal records
// would fail their check, and replay would stop at the first of them.
constexpr std::uint64_t kJournalSeed = 0x6a09e667f3bcc909ULL;

std::uint64_t rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// A checksum of the bytes, taken eight at a time in four lanes, so that it
// costs little beside reading them.
std::uint64_t checksum(std::uint64_t seed, const void* data, std::size_t size) {
    constexpr std::uint64_t kA = 0x9e3779b97f4a7c15ULL;
    constexpr std::uint64_t kB = 0xbf58476d1ce4e5b9ULL;
    std::uint64_t lane[4] = {seed, seed ^ kA, seed ^ kB, seed + kA + kB};
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t n = size;
    // Whole blocks of 32 bytes go through the lanes, and the remainder is mixed in byte by byte
    // further down: 70 bytes make two blocks and a tail of 6.
    for (; n >= 32; p += 32, n -= 32) {
        for (std::size_t i = 0; i < 4; ++i) {
            // memcpy reads the word wherever it lies, since the data need not be aligned to 8
            // bytes.
            std::uint64_t w;
            std::memcpy(&w, p + 8 * i, 8);
            lane[i] = rotl(lane[i] ^ (w * kA), 29) * kB;
        }
    }
    // Starting from the size tells inputs of different length apart, even where the extra bytes
    // are zero.
    std::uint64_t h = size;
    for (std::uint64_t l : lane) h = rotl(h ^ l, 31) * kA;
    for (; n > 0; ++p, --n) h = (h ^ *p) * kB;
    return h ^ (h >> 29);
}

// The checksum of the path is the seed for that of the entries, so one value covers both and a
// change in either shows.
std::uint64_t entriesChecksum(std::string_view path, const std::vector<QuestionHistory>& entries) {
    return checksum(checksum(0, path.data(), path.size()), entries.data(),
                    entries.size() * sizeof(QuestionHistory));
}

// Reads exactly size bytes, going on after short reads and interrupted calls. The end of the file
// before that counts as failure; a size of 0 succeeds at once.
bool readFully(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, p, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeFully(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd, p, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A write that takes nothing sets no errno, so one is supplied for the caller's
            // message.
            if (done == 0) errno = EIO;
            return false;
        }
        p += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// Makes the directory and those above it, for the owner alone.
bool makeDirectories(const std::string& directory) {
    // Starts at 1 so that a leading slash is not taken for an empty name: "/a/b" makes "/a", then
    // "/a/b".
    for (std::size_t at = 1; at <= directory.size(); ++at) {
        if (at != directory.size() && directory[at] != '/') continue;
        const std::string part = directory.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir gives for a plain file of that name, so the result is checked to
    // be a directory.
    struct stat st {};
    return stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool byKey(const QuestionHistory& a, const QuestionHistory& b) {
    return a.key < b.key;
}

}  // namespace

// A variable that is unset or holds no absolute path is passed over. An empty result means there
// is no place for a history, which the constructor turns into an unwritable one.
std::string History::directoryFor(const char* xdgStateHome, const char* home) {
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
        return std::string(xdgStateHome) + "/questioneer";
    }
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/questioneer";
    return {};
}

// Builds a readable name from the last part of the path and a hash of the whole path, so banks of
// the same name in different directories get different files. "/x/MY BANK.DAT" gives
// "MY_BANK.DAT-", 16 hex digits and ".history". Changing the hash or the name rule would leave
// existing histories unfound.
std::string History::fileNameFor(std::string_view bankPath) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    std::string_view base = bankPath.substr(bankPath.find_last_of('/') + 1);
    base = base.substr(0, 64);
    std::string name;
    for (char c : base) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        name += plain ? c : '_';
    }
    if (name.empty() || name.front() == '.') name.insert(0, "bank");
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016llx",
                  static_cast<unsigned long long>(checksum(0, bankPath.data(), bankPath.size())));
    return name + hash + ".history";
}

// The journal limit is raised to at least 1. Without a directory the object still works in memory,
// but file_ stays empty and nothing is written.
History::History(std::string directory, std::string bankPath, std::size_t maxJournal)
    : directory_(std::move(directory)),
      bankPath_(std::move(bankPath)),
      maxJournal_(std::max<std::size_t>(1, maxJournal)) {
    if (directory_.empty()) {
        writable_ = false;
        error_ = "no place for the history: neither XDG_STATE_HOME nor HOME is set";
        return;
    }
    file_ = directory_ + "/" + fileNameFor(bankPath_);
}

bool History::fail(const std::string& what, int err) {
    error_ = what + " " + file_ + ": " + std::strerror(err);
    return false;
}

// Returns true also when there is no file yet or a damaged one was set aside for replacement; the
// history is then empty but can be written. False means that the file could not be used.
bool History::load() {
    entries_.clear();
    journal_ = 0;
    fileExists_ = false;
    rewrite_ = false;
    damaged_ = false;
    if (file_.empty()) return false;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        // A file that exists but cannot be opened must not be replaced later by an almost empty
        // history, so writing is switched off.
        writable_ = false;
        return fail("cannot read", errno);
    }
    fileExists_ = true;
    const bool read = readFile(fd);
    ::close(fd);
    return read;
}

bool History::readFile(int fd) {
    // Damage is no failure of loading: the entries are dropped, and the two flags make the next
    // write move the old file away and begin a new one.
    auto damaged = [this](const char* why) {
        entries_.clear();
        journal_ = 0;
        damaged_ = true;
        rewrite_ = true;
        error_ = file_ + " is damaged (" + why + "): it is put aside and a new history begun";
        return true;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        writable_ = false;
        return fail("cannot read", errno);
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    FileHeader header{};
    if (size < sizeof header || !readFully(fd, &header, sizeof header)) return damaged("too short");
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) return damaged("not a history");
    // The order matters: the path length is compared first, so the subtraction for the count
    // cannot wrap, and dividing avoids an overflowing product. In a file of 106 bytes with a path
    // of 10, 64 bytes remain, so count may be at most 2.
    if (header.entrySize != sizeof(QuestionHistory) || header.pathLength > kMaxPathLength ||
        header.pathLength > size - sizeof header ||
        header.count > (size - sizeof header - header.pathLength) / sizeof(QuestionHistory)) {
        return damaged("wrong sizes");
    }
    std::string path(header.pathLength, '\0');
    if (!readFully(fd, path.data(), path.size())) return damaged("too short");
    // Two paths can share a file name if their hashes meet. The stored path settles it, and the
    // other bank's file is left untouched.
    if (path != bankPath_) {
        writable_ = false;
        error_ = file_ + " belongs to another bank, " + path + ": this history is not kept";
        return false;
    }
    entries_.resize(header.count);
    // The order is checked as well as the checksum, because the lookups are binary searches and
    // need sorted keys.
    if (!readFully(fd, entries_.data(), entries_.size() * sizeof(QuestionHistory)) ||
        entriesChecksum(path, entries_) != header.checksum ||
        !std::is_sorted(entries_.begin(), entries_.end(), byKey)) {
        return damaged("checksum");
    }
    const std::uint64_t journalBytes =
        size - sizeof header - path.size() - entries_.size() * sizeof(QuestionHistory);
    // Read in pieces: a journal is short, but the file may have been grown
    // by hand.
    std::string bytes;
    std::uint64_t left = journalBytes;
    while (left > 0 && !rewrite_) {
        // A piece is a whole number of records, 4096 of 40 bytes, so no record is split between
        // two pieces; only the last piece can be shorter.
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, 4096 * sizeof(JournalRecord)));
        bytes.resize(piece);
        if (!readFully(fd, bytes.data(), piece)) {
            rewrite_ = true;
            break;
        }
        applyJournal(bytes);
        left -= piece;
    }
    // Leftover bytes, a bad record or a full journal make the next write a full save, which folds
    // the good records into the block.
    if (journal_ * sizeof(JournalRecord) != journalBytes || journal_ >= maxJournal_) {
        rewrite_ = true;
    }
    return true;
}

// Each journal entry holds the whole new state of its question. The first
// one cut short or altered ends the journal: it was being written when the
// program stopped.
void History::applyJournal(std::string_view bytes) {
    // New questions are gathered here and merged in one go, since inserting them one by one would
    // shift the entries each time.
    std::vector<QuestionHistory> added;
    for (std::size_t at = 0; at + sizeof(JournalRecord) <= bytes.size();
         at += sizeof(JournalRecord)) {
        JournalRecord record;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        if (checksum(kJournalSeed, &record.entry, sizeof record.entry) != record.check) {
            rewrite_ = true;
            break;
        }
        ++journal_;
        auto it = std::lower_bound(entries_.begin(), entries_.end(), record.entry, byKey);
        if (it != entries_.end() && it->key == record.entry.key) {
            *it = record.entry;
        } else {
            added.push_back(record.entry);
        }
    }
    if (bytes.size() % sizeof(JournalRecord) != 0) rewrite_ = true;
    if (added.empty()) return;
    // The last state of a question added twice in this piece counts.
    std::stable_sort(added.begin(), added.end(), byKey);
    std::vector<QuestionHistory> last;
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (i + 1 < added.size() && added[i + 1].key == added[i].key) continue;
        last.push_back(added[i]);
    }
    // Kept as an offset, because the insert may move the vector's storage and make iterators
    // invalid.
    const auto middle = static_cast<std::ptrdiff_t>(entries_.size());
    entries_.insert(entries_.end(), last.begin(), last.end());
    std::inplace_merge(entries_.begin(), entries_.begin() + middle, entries_.end(), byKey);
}

// Gives nullptr for a question without history. The pointer holds only until entries are added,
// removed or loaded again.
const QuestionHistory* History::find(std::uint64_t key) const {
    QuestionHistory probe;
    probe.key = key;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, byKey);
    return it != entries_.end() && it->key == key ? &*it : nullptr;
}

// Changes memory only. A new question is inserted at the place lower_bound found, which keeps the
// entries sorted.
QuestionHistory& History::remember(std::uint64_t key, bool right, int guesses, Day today) {
    QuestionHistory probe;
    probe.key = key;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, byKey);
    if (it == entries_.end() || it->key != key) it = entries_.insert(it, probe);
    recordAnswer(*it, right, guesses, today);
    return *it;
}

// The answer counts in memory even when false is returned; false only says that it did not reach
// the disk.
bool History::record(std::uint64_t key, bool right, int guesses, Day today) {
    const QuestionHistory& entry = remember(key, right, guesses, today);
    if (!writable_) return false;
    return appendJournal(entry);
}

bool History::appendJournal(const QuestionHistory& entry) {
    if (!fileExists_ || rewrite_ || journal_ >= maxJournal_) return save();
    // Opened without O_CREAT: a journal record alone, with no header before it, would not be a
    // readable history.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        // Removed meanwhile: begun again from what is in memory.
        if (errno == ENOENT) return save();
        return fail("cannot write", errno);
    }
    JournalRecord record{entry, checksum(kJournalSeed, &entry, sizeof entry)};
    const bool written = writeFully(fd, &record, sizeof record) && fdatasync(fd) == 0;
    // Taken before close, which may change errno.
    const int err = errno;
    ::close(fd);
    if (!written) {
        // Part of it may stand at the end: the next write mends the file.
        rewrite_ = true;
        return fail("cannot write", err);
    }
    ++journal_;
    return true;
}

// Applied only when saving, so the entries in memory can exceed the limit between saves. Picking
// by day breaks the key order, which is why the rest is sorted again.
void History::keepWithinBound() {
    if (entries_.size() <= kMaxEntries) return;
    // The questions asked most recently stay.
    std::nth_element(
        entries_.begin(), entries_.begin() + kMaxEntries, entries_.end(),
        [](const QuestionHistory& a, const QuestionHistory& b) { return a.lastDay > b.lastDay; });
    entries_.resize(kMaxEntries);
    std::sort(entries_.begin(), entries_.end(), byKey);
}

// Writes a complete file beside the old one and renames it into place, so a failure up to the
// rename leaves the old history, unless it was damaged and already put aside.
bool History::save() {
    if (!writable_) return false;
    if (!makeDirectories(directory_)) return fail("cannot make the directory for", errno);
    if (damaged_) {
        const std::string aside = file_ + ".damaged";
        if (::rename(file_.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
            return fail("cannot put aside", errno);
        }
        damaged_ = false;
    }
    keepWithinBound();
    FileHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.entrySize = sizeof(QuestionHistory);
    header.pathLength = static_cast<std::uint32_t>(bankPath_.size());
    header.count = entries_.size();
    header.checksum = entriesChecksum(bankPath_, entries_);

    // The temporary file lies in the same directory, since rename cannot cross file systems.
    std::string aside = directory_ + "/." + fileNameFor(bankPath_) + ".XXXXXX";
    const int fd = mkostemp(aside.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot write", errno);
    fchmod(fd, 0600);
    // The data must be on the disk before the rename; otherwise a power cut could leave the final
    // name on an incomplete file.
    const bool written =
        writeFully(fd, &header, sizeof header) &&
        writeFully(fd, bankPath_.data(), bankPath_.size()) &&
        writeFully(fd, entries_.data(), entries_.size() * sizeof(QuestionHistory)) &&
        fdatasync(fd) == 0;
    const int writeError = errno == 0 ? EIO : errno;
    // Once the bytes are on the disk, what close says no longer matters.
    ::close(fd);
    if (!written || ::rename(aside.c_str(), file_.c_str()) != 0) {
        const int err = written ? errno : writeError;
        ::unlink(aside.c_str());
        return fail("cannot write", err);
    }
    // The new file is in place whatever the flush of its name says.
    flushDirectory(directory_);
    // The new block holds what the journal held, so counting starts again at 0 and the next answer
    // can be appended.
    fileExists_ = true;
    rewrite_ = false;
    journal_ = 0;
    error_.clear();
    return true;
}

}  // namespace questioneer
