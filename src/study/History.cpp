/*
 * Keeps the study history of one bank in a file: a checksummed snapshot of every question's state
 * and every review, followed by a journal of single reviews. Loading reads the snapshot, then
 * applies the journal up to its first bad entry. Recording a review takes the lock beside the
 * file, catches up with what other writers added, applies the review in memory, and then appends
 * one journal entry or writes a new snapshot. The entries stay sorted by key throughout, because
 * lookups and merges are binary searches. The end offset, the journal count and the flags for
 * rewriting, tearing and damage decide between appending and rewriting, so whatever reads or
 * writes the file must keep them in step.
 */
#include "study/History.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/PrintableName.h"
#include "devices/DurableWrite.h"

namespace questioneer {

namespace {

// The first eight bytes choose the reader: this one leads to readSnapshot, the older one to
// readOldSnapshot. Snapshots are written with this one only.
constexpr char kMagic[8] = {'Q', 'H', 'I', 'S', 'T', '0', '2', '\n'};
constexpr char kOldMagic[8] = {'Q', 'H', 'I', 'S', 'T', '0', '1', '\n'};
// Checked before room for the path is allocated, so that a corrupt length cannot ask for
// gigabytes.
constexpr std::uint32_t kMaxPathLength = 65536;

// Written to the file as it lies in memory, followed by the path, the entries and the reviews
// without gaps. The size assertions on these structures guard the file format: a changed layout
// would make kept files unreadable.
struct FileHeader {
    char magic[8];
    std::uint32_t entrySize;
    std::uint32_t reviewSize;
    std::uint32_t pathLength;
    std::uint32_t reserved;
    std::uint64_t count;
    std::uint64_t reviewCount;
    std::uint64_t checksum;  // of the path, the entries and the reviews
};
static_assert(sizeof(FileHeader) == 48);

// Carries both the review, for the log, and the resulting state, so that reading the journal needs
// no scheduler settings and gives the same state even if those have changed.
struct JournalRecord {
    ReviewRecord review;
    QuestionHistory entry;  // the question's state after the review
    std::uint64_t check;
};
static_assert(sizeof(JournalRecord) == 96);

// The older format: five boxes and no judgements kept.
struct OldHeader {
    char magic[8];
    std::uint32_t entrySize;
    std::uint32_t pathLength;
    std::uint64_t count;
    std::uint64_t checksum;  // of the path and the entries
};
static_assert(sizeof(OldHeader) == 32);

struct OldEntry {
    std::uint64_t key;
    std::uint32_t asked, firstRight, right, guesses;
    Day lastDay;
    std::uint8_t box;
    std::uint8_t reserved[3];
};
static_assert(sizeof(OldEntry) == 32);

// Has no review in it, so reading such a journal brings back states but adds nothing to the review
// log.
struct OldJournalRecord {
    OldEntry entry;
    std::uint64_t check;
};
static_assert(sizeof(OldJournalRecord) == 40);

// The snapshot's checksums start from 0 and the journal's from this. Another value would make the
// journal entries already on disk fail their check.
constexpr std::uint64_t kJournalSeed = 0x6a09e667f3bcc909ULL;
// The journal is read this many entries at a time.
constexpr std::size_t kJournalPiece = 4096;
// How long a writer tries for the lock before giving up; record then keeps the review in memory
// only.
constexpr auto kLockWait = std::chrono::seconds(5);

// r must lie between 1 and 63, since a shift by 64 bits is undefined.
std::uint64_t rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

// A checksum of the bytes, taken eight at a time in four lanes, so that it
// costs little beside reading them.
std::uint64_t checksum(std::uint64_t seed, const void* data, std::size_t size) {
    // These constants, the rotations and the order of mixing are part of the file format, and of
    // the file names too: changing any of them makes kept histories fail their check or not be
    // found.
    constexpr std::uint64_t kA = 0x9e3779b97f4a7c15ULL;
    constexpr std::uint64_t kB = 0xbf58476d1ce4e5b9ULL;
    std::uint64_t lane[4] = {seed, seed ^ kA, seed ^ kB, seed + kA + kB};
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t n = size;
    // Whole blocks of 32 bytes go through the lanes and the rest byte by byte below. The 88
    // checked bytes of a journal record make two blocks and 24 single bytes.
    for (; n >= 32; p += 32, n -= 32) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::uint64_t w;
            std::memcpy(&w, p + 8 * i, 8);
            lane[i] = rotl(lane[i] ^ (w * kA), 29) * kB;
        }
    }
    // Starting from the size makes the length count too, not only the bytes.
    std::uint64_t h = size;
    for (std::uint64_t l : lane) h = rotl(h ^ l, 31) * kA;
    for (; n > 0; ++p, --n) h = (h ^ *p) * kB;
    return h ^ (h >> 29);
}

template <class Entry>
std::uint64_t entriesChecksum(std::string_view path, const std::vector<Entry>& entries) {
    // The path's checksum is the seed for the entries, and snapshotChecksum passes the result on
    // as the seed for the reviews, so one number covers all three in this order.
    return checksum(checksum(0, path.data(), path.size()), entries.data(),
                    entries.size() * sizeof(Entry));
}

std::uint64_t snapshotChecksum(std::string_view path, const std::vector<QuestionHistory>& entries,
                               const std::vector<ReviewRecord>& reviews) {
    return checksum(entriesChecksum(path, entries), reviews.data(),
                    reviews.size() * sizeof(ReviewRecord));
}

std::uint64_t recordChecksum(const JournalRecord& record) {
    // Covers the bytes before the check field, so its value does not matter while the sum is
    // taken.
    return checksum(kJournalSeed, &record, offsetof(JournalRecord, check));
}

// Reads on from the descriptor's own position, so successive calls take the header, the path and
// the records in turn. Read calls that return less than asked are continued; an error or the end
// of the file before `size` bytes gives false.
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

// Makes the directory and those above it, for the owner alone.
bool makeDirectories(const std::string& directory) {
    // Starts at 1 so that a leading slash is not taken for an empty name: "/a/b" makes "/a" and
    // then "/a/b".
    for (std::size_t at = 1; at <= directory.size(); ++at) {
        if (at != directory.size() && directory[at] != '/') continue;
        const std::string part = directory.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // EEXIST above may also mean a plain file of that name, so the last word is whether a
    // directory is there now.
    return stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Room for `count` elements, in huge pages where the system has them: a
// large history is read in with a few page faults, not one every 4 KiB.
template <class T>
void makeRoom(std::vector<T>& v, std::size_t count) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    // Below 4 MiB there may be no whole aligned huge page worth asking for, so the vector is just
    // resized.
    if (count * sizeof(T) < 2 * kHuge) {
        v.resize(count);
        return;
    }
    // Reserving first gives an address to advise on while the pages are still untouched; resize
    // then fills them. Advice given after the filling would come too late to save the page faults.
    v.reserve(count);
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    // Rounded inwards to whole 2 MiB pages, so memory outside the vector is never advised on. A 5
    // MiB block starting at 1 MiB ends at 6 MiB, which leaves 2 to 6 MiB, two huge pages. The
    // result is ignored, since this is only a hint.
    const std::uintptr_t first = (begin + kHuge - 1) / kHuge * kHuge;
    const std::uintptr_t last = (begin + count * sizeof(T)) / kHuge * kHuge;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    v.resize(count);
}

bool byKey(const QuestionHistory& a, const QuestionHistory& b) {
    return a.key < b.key;
}

QuestionHistory converted(const OldEntry& old) {
    QuestionHistory entry;
    entry.key = old.key;
    entry.asked = old.asked;
    entry.firstRight = old.firstRight;
    entry.right = old.right;
    entry.guesses = old.guesses;
    entry.lastDay = old.lastDay;
    entry.box = old.box;
    // Runs last because it works from the fields copied above; the default parameters are used
    // here, not the bank's own settings.
    convertLeitnerEntry(entry, fsrs::kDefaultParameters);
    return entry;
}

// The entries of `added` (in the order found, a key perhaps more than once)
// merged into the sorted `entries`, the last state of each key counting.
void mergeEntries(std::vector<QuestionHistory>& entries, std::vector<QuestionHistory>& added) {
    if (added.empty()) return;
    // Stability keeps equal keys in the order found, so the last of each run is the newest state.
    // With entries 3, 9 and added 5, 3, 5, the sorted 3, 5, 5 overwrites 3, skips the first 5 and
    // keeps the second, and the merge gives 3, 5, 9.
    std::stable_sort(added.begin(), added.end(), byKey);
    std::vector<QuestionHistory> last;
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (i + 1 < added.size() && added[i + 1].key == added[i].key) continue;
        auto it = std::lower_bound(entries.begin(), entries.end(), added[i], byKey);
        if (it != entries.end() && it->key == added[i].key) {
            *it = added[i];
        } else {
            // New keys are gathered apart, because appending them to `entries` here would break
            // the order the search relies on.
            last.push_back(added[i]);
        }
    }
    // Kept as a count, not an iterator, because the insertion may move the elements.
    const auto middle = static_cast<std::ptrdiff_t>(entries.size());
    entries.insert(entries.end(), last.begin(), last.end());
    std::inplace_merge(entries.begin(), entries.begin() + middle, entries.end(), byKey);
}

// The lock every writer of one history takes: a file beside it that is
// never replaced, so that it still counts while the history is renamed.
class HistoryLock {
public:
    explicit HistoryLock(const std::string& file) {
        try {
            fd_ = durable::openOwnFile(file + ".lock", O_RDWR, true, 0600);
        } catch (const durable::WriteFailure& e) {
            // 0 means the lock is held, so a failure that brings no error number needs one of its
            // own.
            error_ = e.error() != 0 ? e.error() : EPERM;
            return;
        }
        if (!lockBefore(fd_.get(), std::chrono::steady_clock::now() + kLockWait)) {
            error_ = EWOULDBLOCK;
        }
    }
    // 0 when held, else why not.
    int error() const { return error_; }

private:
    durable::FileHandle fd_;
    int error_ = 0;
};

template <class Vector>
std::string_view bytesOf(const Vector& v) {
    // A view into the vector's memory, good only until the vector changes. v[0] stands inside
    // sizeof and is not evaluated, so an empty vector is fine.
    return {reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0])};
}

template <class Value>
std::string_view bytesOfValue(const Value& value) {
    return {reinterpret_cast<const char*>(&value), sizeof value};
}

}  // namespace

std::string History::directoryFor(const char* xdgStateHome, const char* home) {
    // Only an absolute path counts: a relative one is passed over for HOME, and with neither the
    // result is empty, which the constructor turns into a history that is not written.
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
        return std::string(xdgStateHome) + "/questioneer";
    }
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/questioneer";
    return {};
}

std::string History::fileNameFor(std::string_view bankPath) {
    // Without a slash, find_last_of gives npos and adding 1 wraps to 0, so the whole path is the
    // base name.
    std::string_view base = bankPath.substr(bankPath.find_last_of('/') + 1);
    base = base.substr(0, 64);
    std::string name;
    for (char c : base) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        // Works on bytes, so a letter of two UTF-8 bytes becomes two underscores.
        name += plain ? c : '_';
    }
    // A leading dot would hide the file, so ".x" becomes "bank.x".
    if (name.empty() || name.front() == '.') name.insert(0, "bank");
    char hash[24];
    // The hash is of the whole path, so banks of the same name in different directories get
    // different files, as do names that the cut or the underscores made equal.
    std::snprintf(hash, sizeof hash, "-%016llx",
                  static_cast<unsigned long long>(checksum(0, bankPath.data(), bankPath.size())));
    return name + hash + ".history";
}

// The journal bound is at least 1. With 1, a write that finds an empty journal appends, and the
// next one finds the journal full and writes a snapshot.
History::History(std::string directory, std::string bankPath, std::size_t maxJournal,
                 SchedulerSettings settings)
    : directory_(std::move(directory)),
      bankPath_(std::move(bankPath)),
      maxJournal_(std::max<std::size_t>(1, maxJournal)),
      settings_(std::move(settings)) {
    if (directory_.empty()) {
        writable_ = false;
        error_ = "no place for the history: neither XDG_STATE_HOME nor HOME is set";
        return;
    }
    file_ = directory_ + "/" + fileNameFor(bankPath_);
}

// The error number is passed in, so that building the message cannot disturb it. Always gives
// false, so that a caller can return it directly.
bool History::fail(const std::string& what, int err) {
    error_ = what + " " + printableName(file_) + ": " + std::strerror(err);
    return false;
}

// Gives true because the history can be used, though empty. The file itself is not touched here:
// the flags make the next write a snapshot, and writeSnapshot moves the damaged file aside first.
bool History::damaged(const std::string& why) {
    entries_.clear();
    reviews_.clear();
    journal_ = 0;
    end_ = 0;
    damaged_ = true;
    rewrite_ = true;
    torn_ = true;
    error_ =
        printableName(file_) + " is damaged (" + why + "): it is put aside and a new history begun";
    return true;
}

// True means that study can go on with what is in memory, which includes a missing file and a
// damaged one. On false the history is not written, and record keeps reviews in memory only.
bool History::load() {
    entries_.clear();
    reviews_.clear();
    journal_ = 0;
    end_ = 0;
    fileExists_ = false;
    rewrite_ = false;
    torn_ = false;
    damaged_ = false;
    if (file_.empty()) return false;
    // Never waits: a FIFO or a device in its place is refused below.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        writable_ = false;
        return fail("cannot read", errno);
    }
    fileExists_ = true;
    const bool read = readFile(fd);
    ::close(fd);
    return read;
}

bool History::readFile(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        writable_ = false;
        return fail("cannot read", errno);
    }
    // Unlike a damaged file, this is not moved aside: nothing is written at all.
    if (!S_ISREG(st.st_mode)) {
        writable_ = false;
        error_ = printableName(file_) + " is not a regular file: it is left alone and no history " +
                 "is kept";
        return false;
    }
    // Together with the head, these let catchUp tell whether the path still leads to the file that
    // was read.
    device_ = st.st_dev;
    inode_ = st.st_ino;
    head_ = headOf(fd);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    char magic[8] = {};
    // pread leaves the file position at 0, where the snapshot readers begin with readFully.
    if (size < sizeof magic || pread(fd, magic, sizeof magic, 0) != sizeof magic) {
        return damaged("too short");
    }
    if (std::memcmp(magic, kMagic, sizeof kMagic) == 0) return readSnapshot(fd, size);
    if (std::memcmp(magic, kOldMagic, sizeof kOldMagic) == 0) return readOldSnapshot(fd, size);
    return damaged("not a history");
}

bool History::readSnapshot(int fd, std::uint64_t size) {
    FileHeader header{};
    if (size < sizeof header || !readFully(fd, &header, sizeof header)) return damaged("too short");
    const std::uint64_t room = size - sizeof header;
    // The order of the tests matters: each subtraction is made only after the test before it has
    // shown that it cannot go below zero, and dividing the room instead of multiplying the count
    // avoids overflow.
    if (header.entrySize != sizeof(QuestionHistory) || header.reviewSize != sizeof(ReviewRecord) ||
        header.pathLength > kMaxPathLength || header.pathLength > room ||
        header.count > (room - header.pathLength) / sizeof(QuestionHistory) ||
        header.reviewCount > (room - header.pathLength - header.count * sizeof(QuestionHistory)) /
                                 sizeof(ReviewRecord)) {
        return damaged("wrong sizes");
    }
    std::string path(header.pathLength, '\0');
    if (!readFully(fd, path.data(), path.size())) return damaged("too short");
    // The file's name comes from the bank's path, so another path inside means altered contents.
    // readReviewLog does not know the bank and sets anyPath_.
    if (path != bankPath_ && !anyPath_) {
        return damaged("its bank's path is altered to " + printableName(path));
    }
    makeRoom(entries_, header.count);
    makeRoom(reviews_, header.reviewCount);
    if (!readFully(fd, entries_.data(), entries_.size() * sizeof(QuestionHistory)) ||
        !readFully(fd, reviews_.data(), reviews_.size() * sizeof(ReviewRecord)) ||
        snapshotChecksum(path, entries_, reviews_) != header.checksum ||
        !std::is_sorted(entries_.begin(), entries_.end(), byKey)) {
        return damaged("checksum");
    }
    end_ = sizeof header + path.size() + entries_.size() * sizeof(QuestionHistory) +
           reviews_.size() * sizeof(ReviewRecord);
    journalRecord_ = sizeof(JournalRecord);
    // Begins where the reviews end; a torn journal does not make the snapshot before it damaged.
    readJournal(fd, end_, size);
    return true;
}

bool History::readOldSnapshot(int fd, std::uint64_t size) {
    OldHeader header{};
    if (size < sizeof header || !readFully(fd, &header, sizeof header)) return damaged("too short");
    const std::uint64_t room = size - sizeof header;
    // A file of 1000 bytes leaves 968 after the header; with a path of 20 bytes that is 948, room
    // for 29 old entries of 32 bytes, so a count of 30 is refused.
    if (header.entrySize != sizeof(OldEntry) || header.pathLength > kMaxPathLength ||
        header.pathLength > room || header.count > (room - header.pathLength) / sizeof(OldEntry)) {
        return damaged("wrong sizes");
    }
    std::string path(header.pathLength, '\0');
    if (!readFully(fd, path.data(), path.size())) return damaged("too short");
    if (path != bankPath_ && !anyPath_) {
        return damaged("its bank's path is altered to " + printableName(path));
    }
    std::vector<OldEntry> old(header.count);
    if (!readFully(fd, old.data(), old.size() * sizeof(OldEntry)) ||
        entriesChecksum(path, old) != header.checksum ||
        !std::is_sorted(old.begin(), old.end(),
                        [](const OldEntry& a, const OldEntry& b) { return a.key < b.key; })) {
        return damaged("checksum");
    }
    entries_.reserve(old.size());
    // Conversion keeps the keys, so the entries stay sorted.
    for (const OldEntry& entry : old) entries_.push_back(converted(entry));
    // An offset in the file, so it is reckoned in old entries, not in the converted ones.
    end_ = sizeof header + path.size() + old.size() * sizeof(OldEntry);
    journalRecord_ = sizeof(OldJournalRecord);
    readJournal(fd, end_, size);
    // Written in the new format at the first judgement.
    rewrite_ = true;
    return true;
}

// The journal in [from, to), read in pieces: a journal is short, but the
// file may have been grown by hand. The first entry cut short or altered
// ends it: it was being written when the program stopped.
void History::readJournal(int fd, std::uint64_t from, std::uint64_t to) {
    std::string bytes;
    std::uint64_t at = from;
    while (at < to && !torn_) {
        // A piece is a whole number of records, except perhaps the last, so no record is split
        // between two pieces.
        const std::size_t piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(to - at, kJournalPiece * journalRecord_));
        bytes.resize(piece);
        const ssize_t got = pread(fd, bytes.data(), piece, static_cast<off_t>(at));
        if (got != static_cast<ssize_t>(piece)) {
            torn_ = rewrite_ = true;
            break;
        }
        const std::uint64_t before = end_;
        if (journalRecord_ == sizeof(JournalRecord)) {
            applyJournal(bytes);
        } else {
            applyOldJournal(bytes);
        }
        // end_ moves only over whole records that passed their check. With 250 bytes left and
        // records of 96, two are taken and end_ moves by 192; the 58 left over mark the journal
        // torn, and the next write is a snapshot that drops them.
        if (end_ - before != piece) torn_ = rewrite_ = true;
        at += piece;
    }
    if (journal_ >= maxJournal_) rewrite_ = true;
}

void History::applyJournal(std::string_view bytes) {
    std::vector<QuestionHistory> added;
    for (std::size_t at = 0; at + sizeof(JournalRecord) <= bytes.size();
         at += sizeof(JournalRecord)) {
        JournalRecord record;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        // Stops instead of skipping, so that end_ and the count always describe an unbroken run of
        // good records.
        if (recordChecksum(record) != record.check) break;
        ++journal_;
        end_ += sizeof record;
        reviews_.push_back(record.review);
        added.push_back(record.entry);
    }
    mergeEntries(entries_, added);
}

// Each entry of the older journal holds the whole new state of its question.
void History::applyOldJournal(std::string_view bytes) {
    std::vector<QuestionHistory> added;
    for (std::size_t at = 0; at + sizeof(OldJournalRecord) <= bytes.size();
         at += sizeof(OldJournalRecord)) {
        OldJournalRecord record;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        if (checksum(kJournalSeed, &record.entry, sizeof record.entry) != record.check) break;
        ++journal_;
        end_ += sizeof record;
        added.push_back(converted(record.entry));
    }
    mergeEntries(entries_, added);
}

// The pointer leads into entries_ and holds only until they next change; a key not in the history
// gives null.
const QuestionHistory* History::find(std::uint64_t key) const {
    QuestionHistory probe;
    probe.key = key;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, byKey);
    return it != entries_.end() && it->key == key ? &*it : nullptr;
}

// Goes through all entries, since they are sorted by key and not by day; one not yet asked does
// not count even if its day matches.
std::size_t History::firstJudgedOn(Day day) const {
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(),
        [day](const QuestionHistory& entry) { return entry.asked > 0 && entry.firstDay == day; }));
}

QuestionHistory& History::remember(const ReviewRecord& review) {
    QuestionHistory probe;
    probe.key = review.key;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, byKey);
    // Inserting at the place the search found keeps the order by key.
    if (it == entries_.end() || it->key != review.key) it = entries_.insert(it, probe);
    applyReview(*it, review, settings_);
    reviews_.push_back(review);
    return *it;
}

// The bytes that tell one snapshot from another: its header, with its
// counts and checksum. The inode alone does not: a file system gives a
// new file the number of one removed.
std::string History::headOf(int fd) {
    std::string head(sizeof(FileHeader), '\0');
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    // A file shorter than the header gives a shorter string and a failed read an empty one;
    // neither equals the head of a whole snapshot.
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return head;
}

// Under the lock: what other copies wrote since this one last read the file.
void History::catchUp() {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Removed meanwhile: begun again from what is in memory.
        if (errno == ENOENT) fileExists_ = false;
        return;
    }
    struct stat st {};
    // Appending by another copy leaves all of this true and only makes the file longer. Another
    // inode, another head or a file shorter than end_ means it was replaced or cut, and it is read
    // again from the start.
    const bool same = fstat(fd, &st) == 0 && fileExists_ && st.st_dev == device_ &&
                      st.st_ino == inode_ && static_cast<std::uint64_t>(st.st_size) >= end_ &&
                      headOf(fd) == head_;
    if (!same) {
        ::close(fd);
        load();
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > end_ && !damaged_) {
        // Read without the lock, an entry being appended looked cut short;
        // under it the file is as its writers left it, and what is still no
        // whole entry now is mended by the next write from memory.
        torn_ = false;
        // With end_ at 1000 and a size of 1192, the two records of 96 bytes that others appended
        // are added to memory.
        readJournal(fd, end_, size);
    }
    ::close(fd);
}

// Each path applies the review to memory exactly once; true means that it was also written.
bool History::record(const ReviewRecord& review) {
    if (!writable_) {
        remember(review);
        return false;
    }
    if (!makeDirectories(directory_)) {
        remember(review);
        return fail("cannot make the directory for", errno);
    }
    const HistoryLock lock(file_);
    if (lock.error() != 0) {
        remember(review);
        return fail("cannot lock", lock.error());
    }
    // Must come before remember: the journal entry holds the question's whole state, so one worked
    // out without the others' reviews would replace theirs.
    catchUp();
    // Catching up may have loaded the file anew and found that it cannot be used.
    if (!writable_) {
        remember(review);
        return false;
    }
    const QuestionHistory entry = remember(review);
    return appendJournal(review, entry);
}

bool History::appendJournal(const ReviewRecord& review, const QuestionHistory& entry) {
    // The review is already in memory, so a snapshot includes it. A torn journal or the older
    // format sets rewrite_, which keeps new records from following a broken tail or old ones.
    if (!fileExists_ || rewrite_ || journal_ >= maxJournal_) return writeSnapshot();
    JournalRecord record{review, entry, 0};
    record.check = recordChecksum(record);
    try {
        const durable::FileHandle fd = durable::openOwnFile(file_, O_WRONLY, false);
        // A failure cuts the file back: it never keeps part of the entry.
        durable::appendAt(fd.get(), static_cast<off_t>(end_), bytesOfValue(record), file_);
    } catch (const durable::WriteFailure& e) {
        // The next write puts it in a snapshot, after what others wrote.
        rewrite_ = true;
        return fail("cannot write", e.error() != 0 ? e.error() : EIO);
    }
    // Moved on only after the append succeeded, so a failed one leaves end_ at the last good
    // record.
    ++journal_;
    end_ += sizeof record;
    return true;
}

void History::keepWithinBound() {
    // Only the questions' states are bounded; the reviews of those dropped stay in the log.
    if (entries_.size() <= kMaxEntries) return;
    // The questions asked most recently stay.
    std::nth_element(
        entries_.begin(), entries_.begin() + kMaxEntries, entries_.end(),
        [](const QuestionHistory& a, const QuestionHistory& b) { return a.lastDay > b.lastDay; });
    entries_.resize(kMaxEntries);
    // Selecting by day destroyed the order by key, which the file and every search need.
    std::sort(entries_.begin(), entries_.end(), byKey);
}

bool History::save() {
    if (!writable_) return false;
    if (!makeDirectories(directory_)) return fail("cannot make the directory for", errno);
    const HistoryLock lock(file_);
    if (lock.error() != 0) return fail("cannot lock", lock.error());
    return writeSnapshot();
}

// Under the lock: the whole history written aside and renamed into place.
bool History::writeSnapshot() {
    if (damaged_) {
        const std::string aside = durable::replaceableSideName(file_, ".damaged");
        // A file already gone needs no putting aside. On any other failure damaged_ stays set, so
        // the next write tries again before anything takes the file's place.
        if (::rename(file_.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
            return fail("cannot put aside", errno);
        }
        damaged_ = false;
    }
    // Before the header is filled, since its count and checksum must describe the entries that are
    // written.
    keepWithinBound();
    FileHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.entrySize = sizeof(QuestionHistory);
    header.reviewSize = sizeof(ReviewRecord);
    header.pathLength = static_cast<std::uint32_t>(bankPath_.size());
    header.count = entries_.size();
    header.reviewCount = reviews_.size();
    header.checksum = snapshotChecksum(bankPath_, entries_, reviews_);
    struct stat st {};
    try {
        durable::Replacement snapshot(file_, 0600, kLockWait);
        snapshot.write(bytesOfValue(header));
        snapshot.write(bankPath_);
        snapshot.write(bytesOf(entries_));
        snapshot.write(bytesOf(reviews_));
        snapshot.sync();
        // Taken from the open file before the commit: renaming keeps its device, inode and size,
        // so these still describe it once it is in place.
        if (fstat(snapshot.fd(), &st) != 0) return fail("cannot write", errno);
        snapshot.commit();
    } catch (const durable::WriteFailure& e) {
        return fail("cannot write", e.error() != 0 ? e.error() : EIO);
    }
    // Set only after the commit, so that a failed write leaves the description of the file still
    // on disk.
    device_ = st.st_dev;
    inode_ = st.st_ino;
    // The same bytes headOf would read back, so the next catchUp recognises this snapshot as its
    // own.
    head_ = std::string(bytesOfValue(header));
    end_ = static_cast<std::uint64_t>(st.st_size);
    journalRecord_ = sizeof(JournalRecord);
    fileExists_ = true;
    rewrite_ = false;
    torn_ = false;
    journal_ = 0;
    error_.clear();
    return true;
}

std::vector<ReviewRecord> readReviewLog(const std::string& historyFile, std::string& error) {
    const std::size_t slash = historyFile.find_last_of('/');
    History history(slash == std::string::npos ? "." : historyFile.substr(0, slash), "");
    // Replaces the name the constructor derived from the empty bank path, so the given file is
    // read whatever it is called.
    history.file_ = historyFile;
    history.anyPath_ = true;
    const bool read = history.load();
    error = history.error();
    // load gives true for a damaged file as well, so that is asked separately; the reason is then
    // in `error`.
    if (!read || history.damaged_) return {};
    return std::move(history.reviews_);
}

std::vector<ReviewRecord> readReviewLog(const std::string& historyFile) {
    std::string error;
    return readReviewLog(historyFile, error);
}

}  // namespace questioneer
