#include "study/RecordOffsets.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// What a scan of part of a bank found.
struct PartScan {
    std::uint64_t done = 0;  // where the records taken end
    bool other = false;      // bytes in another layout begin at `done`
    bool ended = false;      // the data ends at `done`
};

// What a part of a bank keeps of the records it finds: those that begin
// before its limit (the first record of the next part, at the latest).
// Each is written by the thread scanning its part, as every record is
// found: the gathers of the parts are made side by side, so each begins a
// cache line of its own, lest the threads write to one line.
class Gather {
public:
    virtual ~Gather() = default;
    // The records of the bytes (see findPlainRecords).
    virtual PlainScan scan(PlainWindow& window, const char* data, std::size_t size, bool last,
                           std::uint64_t base) = 0;
    // Drops the records from the limit on: where the first of them begins,
    // or nothing when none was found.
    virtual std::optional<std::uint64_t> cut() = 0;
    // Whether the part need be scanned no further.
    virtual bool full() const { return false; }
    // Whether the records wanted are all there: no part after this one is
    // wanted either.
    virtual bool enough() const { return false; }
};
using MakeGather = std::function<std::unique_ptr<Gather>(std::uint64_t limit)>;

// The offsets of the records.
class alignas(64) OffsetsGather final : public Gather {
public:
    explicit OffsetsGather(std::uint64_t limit) : limit_(limit) {}
    PlainScan scan(PlainWindow& window, const char* data, std::size_t size, bool last,
                   std::uint64_t base) override {
        return findPlainRecords(window, data, size, last, base, offsets);
    }
    bool full() const override { return !offsets.empty() && offsets[offsets.size() - 1] >= limit_; }
    std::optional<std::uint64_t> cut() override {
        std::size_t keep = offsets.size();
        while (keep > 0 && offsets[keep - 1] >= limit_) --keep;
        if (keep == offsets.size()) return std::nullopt;
        const std::uint64_t first = offsets[keep];
        offsets.truncate(keep);
        return first;
    }

    RecordOffsets offsets;

private:
    std::uint64_t limit_;
};

// The questions keyed from their bytes, given to a sink as they are found.
class alignas(64) KeysGather final : public Gather {
public:
    KeysGather(std::unique_ptr<KeyedSink> sink, std::uint64_t limit)
        : sink_(std::move(sink)), limit_(limit) {}
    PlainScan scan(PlainWindow& window, const char* data, std::size_t size, bool last,
                   std::uint64_t base) override {
        found_.clear();
        const PlainScan scan = findPlainRecords(window, data, size, last, base, found_);
        const auto beyond = std::find_if(found_.begin(), found_.end(), [this](const PlainFound& f) {
            return f.offset >= limit_;
        });
        if (beyond != found_.end()) beyond_ = beyond->offset;
        keyPlainRecords(std::span(found_.begin(), beyond), keyed_);
        if (!keyed_.empty()) sink_->take(keyed_);
        return scan;
    }
    std::optional<std::uint64_t> cut() override { return beyond_; }
    bool full() const override { return beyond_ || sink_->enough(); }
    bool enough() const override { return sink_->enough(); }
    std::unique_ptr<KeyedSink> release() { return std::move(sink_); }

private:
    std::unique_ptr<KeyedSink> sink_;
    std::uint64_t limit_;
    std::optional<std::uint64_t> beyond_;
    std::vector<PlainFound> found_;
    std::vector<KeyedOffset> keyed_;
};

// What a thread scans with: the bytes read, and their masks. Made once for
// all the parts the thread scans.
struct Scratch {
    // The texts of the records found may be read a few bytes beyond the
    // bytes scanned (see questionKeys): zeros there.
    static constexpr std::size_t kReadBeyond = 8;
    std::vector<char> buffer = std::vector<char>(kPlainScanBuffer + kReadBeyond);
    std::unique_ptr<PlainWindow> window = std::make_unique<PlainWindow>();
};

// The records in the program's own layout in the bytes [from, to) of the
// bank, the first beginning at `from`; `to` is the end of the file or of
// what this part looks at. Read a buffer at a time, so that memory stays
// flat however large the bank.
PartScan scanPart(const std::string& hostPath, std::uint64_t from, std::uint64_t to, bool toTheEnd,
                  Gather& gather, Scratch& scratch) {
    if (gather.full()) return {from, false, false};
    PartScan result{from, true, false};
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return result;
    posix_fadvise(fd, static_cast<off_t>(from), 0, POSIX_FADV_SEQUENTIAL);
    char* const buffer = scratch.buffer.data();
    constexpr std::size_t kCapacity = kPlainScanBuffer;
    std::uint64_t base = from;
    std::uint64_t read = from;
    std::size_t have = 0;
    bool ended = false;
    for (;;) {
        while (!ended && have < kCapacity) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kCapacity - have, to - read));
            const ssize_t got =
                want == 0 ? 0 : ::pread(fd, buffer + have, want, static_cast<off_t>(read));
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
        // What lies after the bytes read, should the texts be read there.
        std::fill(buffer + have, buffer + have + Scratch::kReadBeyond, 0);
        const bool last = ended && (toTheEnd || read < to);
        const PlainScan scan = gather.scan(*scratch.window, buffer, have, last, base);
        base += scan.done;
        result = {base, scan.other, scan.ended};
        // Another layout, the end, or a line longer than the whole buffer.
        if (scan.ended || scan.other || scan.done == 0 || gather.full()) break;
        std::memmove(buffer, buffer + scan.done, have - scan.done);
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

// One part of a bank, scanned by whichever thread takes it: the records
// that begin in [start, limit), where `start` is the first record found
// after the part's first byte.
struct Part {
    std::uint64_t begin = 0;
    std::uint64_t limit = 0;
    bool last = false;
    std::optional<std::uint64_t> start;
    std::unique_ptr<Gather> gather;
    PartScan scan;
    // Where the part's records end: the first record of the next part, as
    // far as this one knows.
    std::uint64_t end = 0;
    bool scanned = false;
};

void scanOnePart(const std::string& hostPath, std::uint64_t size, Part& part, Scratch& scratch) {
    try {
        part.start = part.begin == 0 ? std::optional<std::uint64_t>(0)
                                     : firstRecordFrom(hostPath, part.begin);
        if (!part.start) return;
        // Enough beyond the limit for the record that crosses it.
        constexpr std::uint64_t kBeyond = std::uint64_t{1} << 20;
        const std::uint64_t to = part.last ? size : std::min(size, part.limit + kBeyond);
        part.scan = scanPart(hostPath, *part.start, to, part.last, *part.gather, scratch);
        part.end = part.scan.done;
        // The records from the limit on belong to the next part.
        if (const std::optional<std::uint64_t> next =
                part.last ? std::nullopt : part.gather->cut()) {
            part.end = *next;
            part.scan = {part.end, false, false};
        }
        part.scanned = true;
    } catch (const std::exception&) {
        // Not scanned: the parts before it are scanned on instead.
    }
}

// What the parts of a bank found: the gathers whose records count, in bank
// order, and where the first other bytes begin (nothing when there are none).
struct PlainParts {
    std::vector<std::unique_ptr<Gather>> gathers;
    std::optional<std::uint64_t> other;
};

// The records in the program's own layout, from the start. A large bank is
// cut into parts, up to `partsAThread` for each thread, each thread taking
// the next part as it finishes one (so that a thread the system holds back
// does not hold back the others where there are several a thread); the
// parts are joined where each ends at the first record of the next, and
// scanned on from there where one does not.
PlainParts findPlainRecordsIn(const std::string& hostPath, const ScanPlan& plan,
                              std::uint64_t partsAThread, const MakeGather& make) {
    PlainParts found;
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) != 0) {
        found.other = 0;
        return found;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const unsigned threads =
        plan.threads != 0 ? plan.threads : std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
    const std::uint64_t count =
        threads == 1
            ? 1
            : std::max<std::uint64_t>(
                  1, std::min<std::uint64_t>(threads * partsAThread,
                                             size / std::max<std::uint64_t>(plan.minPart, 1)));
    constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};
    std::vector<Part> parts(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i].begin = size * i / count;
        parts[i].limit = size * (i + 1) / count;
        parts[i].last = i + 1 == parts.size();
        parts[i].gather = make(parts[i].last ? kNoLimit : parts[i].limit);
    }
    {
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            try {
                Scratch scratch;
                for (std::size_t i = next++; i < parts.size(); i = next++) {
                    scanOnePart(hostPath, size, parts[i], scratch);
                }
            } catch (const std::exception&) {
                // No room to scan: the other threads take the parts.
            }
        };
        std::vector<std::thread> running;
        const std::size_t helpers = std::min<std::size_t>(threads, parts.size()) - 1;
        for (std::size_t t = 0; t < helpers; ++t) {
            try {
                running.emplace_back(work);
            } catch (const std::exception&) {
                break;
            }
        }
        work();
        for (std::thread& t : running) t.join();
    }
    std::uint64_t pos = 0;
    for (Part& part : parts) {
        if (!part.scanned || *part.start != pos) break;
        found.gathers.push_back(std::move(part.gather));
        pos = part.end;
        if (found.gathers.back()->enough() || part.scan.ended) return found;
        if (part.scan.other) {
            found.other = pos;
            return found;
        }
        if (part.last) break;
    }
    found.gathers.push_back(make(kNoLimit));
    Gather& rest = *found.gathers.back();
    Scratch scratch;
    const PartScan scan = scanPart(hostPath, pos, size, true, rest, scratch);
    if (!rest.enough() && !scan.ended) found.other = scan.done;
    return found;
}

// Reads records from `offset` on, item by item, until the data ends or
// `found` (offered each record with the offset where it begins) says
// no more.
void readRecordsUntil(DeviceFiles& files, int n, std::uint64_t offset,
                      const std::function<bool(std::uint64_t, const QuestionRecord&)>& found) {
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
        if (!found(start, record)) return;
    }
}

// Each record from `offset` on.
void readRecordsFrom(DeviceFiles& files, int n, std::uint64_t offset,
                     const std::function<void(std::uint64_t, const QuestionRecord&)>& found) {
    readRecordsUntil(files, n, offset, [&found](std::uint64_t start, const QuestionRecord& record) {
        found(start, record);
        return true;
    });
}

}  // namespace

RecordOffsets findRecordOffsets(DeviceFiles& files, int n, const std::string& hostPath) {
    return findRecordOffsets(files, n, hostPath, ScanPlan{});
}

RecordOffsets findRecordOffsets(DeviceFiles& files, int n, const std::string& hostPath,
                                const ScanPlan& plan) {
    // One part a thread: each part's offsets begin a block of their own,
    // and the first block of each is in small pages.
    PlainParts parts = findPlainRecordsIn(hostPath, plan, 1, [](std::uint64_t limit) {
        return std::make_unique<OffsetsGather>(limit);
    });
    RecordOffsets offsets;
    for (const std::unique_ptr<Gather>& gather : parts.gathers) {
        offsets.append(std::move(static_cast<OffsetsGather&>(*gather).offsets));
    }
    if (parts.other) {
        readRecordsFrom(
            files, n, *parts.other,
            [&offsets](std::uint64_t start, const QuestionRecord&) { offsets.push(start); });
    }
    return offsets;
}

std::vector<std::unique_ptr<KeyedSink>> keyEachQuestion(DeviceFiles& files, int n,
                                                        const std::string& hostPath,
                                                        const MakeKeyedSink& make,
                                                        const ScanPlan& plan) {
    // Keying takes longer than finding offsets: parts small enough to be
    // shared out evenly however busy the processors are.
    constexpr std::uint64_t kPartsAThread = 8;
    PlainParts parts = findPlainRecordsIn(
        hostPath, plan, kPartsAThread,
        [&make](std::uint64_t limit) { return std::make_unique<KeysGather>(make(), limit); });
    std::vector<std::unique_ptr<KeyedSink>> sinks;
    for (const std::unique_ptr<Gather>& gather : parts.gathers) {
        sinks.push_back(static_cast<KeysGather&>(*gather).release());
    }
    if (!parts.other || (!sinks.empty() && sinks.back()->enough())) return sinks;
    if (sinks.empty()) sinks.push_back(make());
    KeyedSink& sink = *sinks.back();
    readRecordsUntil(files, n, *parts.other,
                     [&sink](std::uint64_t start, const QuestionRecord& record) {
                         if (record.type == "Y" || record.type == "N") {
                             const KeyedOffset keyed{start, questionKey(record)};
                             sink.take(std::span(&keyed, 1));
                         }
                         return !sink.enough();
                     });
    return sinks;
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
