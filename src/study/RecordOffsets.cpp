#include "study/RecordOffsets.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "base/DeviceError.h"
#include "study/PlainKeys.h"
#include "study/PlainRecords.h"
#include "study/QuestionKey.h"

namespace questioneer {

void RecordOffsets::Run::grow(std::uint64_t base) {
    constexpr std::size_t kBytes = kBlock * sizeof(std::uint32_t);
    void* block = std::aligned_alloc(kBytes, kBytes);
    if (block == nullptr) throw std::bad_alloc();
    // Not the first block: a small bank keeps to the pages it touches.
    if (!blocks_.empty()) madvise(block, kBytes, MADV_HUGEPAGE);
    bases_.reserve(bases_.size() + 1);
    blocks_.emplace_back(static_cast<std::uint32_t*>(block));
    bases_.push_back(base);
}

void RecordOffsets::Run::Free::operator()(std::uint32_t* block) const {
    std::free(block);
}

void RecordOffsets::Run::truncate(std::size_t count) {
    if (count >= size_) return;
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    blocks_.resize(blocks);
    bases_.resize(blocks);
    std::erase_if(far_, [count](const auto& entry) { return entry.first >= count; });
    size_ = count;
}

std::uint64_t RecordOffsets::operator[](std::size_t i) const {
    for (const Run& run : runs_) {
        if (i < run.size()) return run[i];
        i -= run.size();
    }
    return runs_.back()[i];
}

void RecordOffsets::append(RecordOffsets&& more) {
    for (Run& run : more.runs_) {
        if (run.size() > 0) runs_.push_back(std::move(run));
    }
    size_ += more.size_;
    more.runs_.clear();
    more.size_ = 0;
}

void RecordOffsets::truncate(std::size_t count) {
    std::size_t kept = 0;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        if (kept + runs_[r].size() >= count) {
            runs_[r].truncate(count - kept);
            runs_.resize(r + 1);
            size_ = std::min(size_, count);
            return;
        }
        kept += runs_[r].size();
    }
}

namespace {

// Reads records from `offset` on, item by item, until the data ends;
// each record is offered to `keep` with the offset where it begins.
void readRecordsFrom(DeviceFiles& files, int n, std::uint64_t offset,
                     const std::function<void(std::uint64_t, const QuestionRecord&)>& found) {
    files.seekInput(n, offset);
    for (;;) {
        const std::uint64_t start = files.inputPosition(n);
        QuestionRecord record;
        try {
            record.type = files.readItem(n);
            readQuestionFields(files, n, record);
        } catch (const DeviceError& e) {
            if (e.kind == ErrorKind::InputPastEndOfFile) return;
            throw;
        }
        found(start, record);
    }
}

// What a scan of part of a bank found.
struct PartScan {
    std::uint64_t done = 0;  // where the records taken end
    bool other = false;      // bytes in another layout begin at `done`
    bool ended = false;      // the data ends at `done`
};

// The records in the program's own layout in the bytes [from, to) of the
// bank, the first beginning at `from`; `to` is the end of the file or of
// what this part looks at. Read a buffer at a time, so that memory stays
// flat however large the bank.
PartScan scanPart(const std::string& hostPath, std::uint64_t from, std::uint64_t to, bool toTheEnd,
                  RecordOffsets& offsets) {
    PartScan result{from, true, false};
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return result;
    posix_fadvise(fd, static_cast<off_t>(from), 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(kPlainScanBuffer);
    auto window = std::make_unique<PlainWindow>();
    std::uint64_t base = from;
    std::uint64_t read = from;
    std::size_t have = 0;
    bool ended = false;
    for (;;) {
        while (!ended && have < buffer.size()) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - have, to - read));
            const ssize_t got =
                want == 0 ? 0 : ::pread(fd, buffer.data() + have, want, static_cast<off_t>(read));
            if (got < 0 && errno == EINTR) continue;
            // A read error: the item reader meets it again and reports it.
            if (got < 0) {
                ::close(fd);
                return {base, true, false};
            }
            if (got == 0) ended = true;
            have += static_cast<std::size_t>(got);
            read += static_cast<std::uint64_t>(got);
        }
        const bool last = ended && (toTheEnd || read < to);
        const PlainScan scan = findPlainRecords(*window, buffer.data(), have, last, base, offsets);
        base += scan.done;
        result = {base, scan.other, scan.ended};
        // Another layout, the end, or a line longer than the whole buffer.
        if (scan.ended || scan.other || scan.done == 0) break;
        std::memmove(buffer.data(), buffer.data() + scan.done, have - scan.done);
        have -= scan.done;
    }
    ::close(fd);
    return result;
}

// Where the first record in the program's layout begins at or after `at`:
// after a line feed, a type line. Nothing within a search window: a part
// of records that long is left to the part before.
std::optional<std::uint64_t> firstRecordFrom(const std::string& hostPath, std::uint64_t at) {
    constexpr std::size_t kSearch = std::size_t{64} * 1024;
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes(kSearch, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(at - 1));
    ::close(fd);
    if (got <= 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    const std::size_t multipleChoice = bytes.find("\n\"Y\"\r\n");
    const std::size_t open = bytes.find("\n\"N\"\r\n");
    const std::size_t first = std::min(multipleChoice, open);
    if (first == std::string::npos) return std::nullopt;
    return at + first;
}

// One part of a bank scanned on a thread of its own: the records that begin
// in [start, limit), where `start` is the first record found after the
// part's first byte.
struct Part {
    std::uint64_t begin = 0;
    std::uint64_t limit = 0;
    bool last = false;
    std::optional<std::uint64_t> start;
    RecordOffsets offsets;
    PartScan scan;
    // Where the part's records end: the first record of the next part, as
    // far as this one knows.
    std::uint64_t end = 0;
    bool failed = false;
};

void scanOnePart(const std::string& hostPath, std::uint64_t size, Part& part) {
    try {
        part.start = part.begin == 0 ? std::optional<std::uint64_t>(0)
                                     : firstRecordFrom(hostPath, part.begin);
        if (!part.start) return;
        // Enough beyond the limit for the record that crosses it.
        constexpr std::uint64_t kBeyond = std::uint64_t{1} << 20;
        const std::uint64_t to = part.last ? size : std::min(size, part.limit + kBeyond);
        part.scan = scanPart(hostPath, *part.start, to, part.last, part.offsets);
        part.end = part.scan.done;
        if (part.last) return;
        // The records from the limit on belong to the next part.
        std::size_t keep = part.offsets.size();
        while (keep > 0 && part.offsets[keep - 1] >= part.limit) --keep;
        if (keep < part.offsets.size()) {
            part.end = part.offsets[keep];
            part.offsets.truncate(keep);
            part.scan = {part.end, false, false};
        }
    } catch (const std::exception&) {
        part.failed = true;
    }
}

// The records in the program's own layout, from the start; where the
// first other bytes begin, or nothing when there are none. A large bank is
// shared out among threads; their parts are joined where each ends at the
// first record of the next, and scanned on from there where one does not.
std::optional<std::uint64_t> findPlainRecordsIn(const std::string& hostPath, RecordOffsets& offsets,
                                                const ScanPlan& plan) {
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0) return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    unsigned threads =
        plan.threads != 0 ? plan.threads : std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
    threads = static_cast<unsigned>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(threads, size / std::max<std::uint64_t>(plan.minPart, 1))));
    std::vector<Part> parts(threads);
    for (unsigned i = 0; i < threads; ++i) {
        parts[i].begin = size * i / threads;
        parts[i].limit = size * (i + 1) / threads;
        parts[i].last = i + 1 == threads;
    }
    {
        std::vector<std::thread> running;
        for (unsigned i = 1; i < threads; ++i) {
            try {
                running.emplace_back(scanOnePart, std::cref(hostPath), size, std::ref(parts[i]));
            } catch (const std::exception&) {
                // No thread for it: the parts before are scanned on.
                parts[i].failed = true;
            }
        }
        scanOnePart(hostPath, size, parts[0]);
        for (std::thread& t : running) t.join();
    }
    std::uint64_t pos = 0;
    for (Part& part : parts) {
        if (part.failed || !part.start || *part.start != pos) break;
        offsets.append(std::move(part.offsets));
        pos = part.end;
        if (part.scan.other) return pos;
        if (part.scan.ended) return std::nullopt;
        if (part.last) break;
    }
    const PartScan rest = scanPart(hostPath, pos, size, true, offsets);
    if (rest.ended) return std::nullopt;
    return rest.done;
}

}  // namespace

RecordOffsets findRecordOffsets(DeviceFiles& files, int n, const std::string& hostPath) {
    return findRecordOffsets(files, n, hostPath, ScanPlan{});
}

RecordOffsets findRecordOffsets(DeviceFiles& files, int n, const std::string& hostPath,
                                const ScanPlan& plan) {
    RecordOffsets offsets;
    const std::optional<std::uint64_t> other = findPlainRecordsIn(hostPath, offsets, plan);
    if (other) {
        readRecordsFrom(files, n, *other, [&offsets](std::uint64_t start, const QuestionRecord&) {
            offsets.push(start);
        });
    }
    return offsets;
}

void readEachRecord(DeviceFiles& files, int n,
                    const std::function<void(std::uint64_t, const QuestionRecord&)>& found) {
    readRecordsFrom(files, n, 0, found);
}

namespace {

// The questions in the program's own layout from the start, read a window
// at a time; where the first record of another layout begins, or nothing
// when the data ends.
std::optional<std::uint64_t> forEachPlainQuestion(const std::string& hostPath,
                                                  const KeyedRecord& found, bool keyed) {
    constexpr std::size_t kWindow = std::size_t{1} << 20;
    constexpr std::size_t kLongest = std::size_t{64} << 20;
    // Both lines of a record there: it is whole, in whatever layout.
    auto twoLines = [](std::string_view bytes) {
        const std::size_t first = bytes.find('\n');
        return first != std::string_view::npos &&
               bytes.find('\n', first + 1) != std::string_view::npos;
    };
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::string window(kWindow, '\0');
    std::size_t have = 0;
    std::size_t at = 0;
    std::uint64_t base = 0;
    bool ended = false;
    for (;;) {
        const std::optional<PlainRecord> record =
            readPlainRecord(std::string_view(window.data() + at, have - at), keyed);
        if (record) {
            found(base + at, record->key, record->question);
            at += record->size;
            continue;
        }
        if (ended || twoLines(std::string_view(window.data() + at, have - at))) break;
        // The record may go on beyond the window: move it to the front, read on.
        std::memmove(window.data(), window.data() + at, have - at);
        base += at;
        have -= at;
        at = 0;
        if (have == window.size()) {
            // Lines this long are left to the item reader.
            if (window.size() >= kLongest) break;
            window.resize(window.size() * 2);
        }
        const ssize_t got = ::read(fd, window.data() + have, window.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) ended = true;
        if (got > 0) have += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (at == have) return std::nullopt;
    return base + at;
}

}  // namespace

void forEachQuestion(DeviceFiles& files, int n, const std::string& hostPath,
                     const KeyedRecord& found, bool keyed) {
    const std::optional<std::uint64_t> other = forEachPlainQuestion(hostPath, found, keyed);
    if (!other) return;
    readRecordsFrom(files, n, *other, [&](std::uint64_t start, const QuestionRecord& record) {
        if (record.type == "Y" || record.type == "N") {
            found(start, keyed ? questionKey(record) : 0, record.question);
        }
    });
}

RecordOffsets selectRecords(DeviceFiles& files, int n,
                            const std::function<bool(const QuestionRecord&)>& keep) {
    RecordOffsets offsets;
    readRecordsFrom(files, n, 0, [&](std::uint64_t start, const QuestionRecord& record) {
        if (keep(record)) offsets.push(start);
    });
    return offsets;
}

}  // namespace questioneer
