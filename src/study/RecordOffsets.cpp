#include "study/RecordOffsets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/DeviceError.h"

namespace questioneer {

void RecordOffsets::push(std::uint64_t offset) {
    if (size_ % kBlock == 0) blocks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(kBlock));
    blocks_.back()[size_ % kBlock] = offset;
    ++size_;
}

namespace {

constexpr std::size_t kChunk = std::size_t{256} * 1024;
constexpr char kCtrlZ = 26;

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

// The field line of a record of `items` fields in the program's layout,
// without its line feed: each field quoted, one comma between two, the
// line ending in a carriage return. A field may then hold anything but a
// double quote (a Ctrl+Z is ruled out before).
bool isPlainFieldLine(const char* line, std::size_t length, int items) {
    if (length < 3 || line[0] != '"' || line[length - 1] != '\r' || line[length - 2] != '"') {
        return false;
    }
    const char* last = line + length - 2;  // the closing quote of the last field
    const char* open = line;
    for (int i = 1; i < items; ++i) {
        const auto* close =
            static_cast<const char*>(std::memchr(open + 1, '"', static_cast<std::size_t>(last - open - 1)));
        if (close == nullptr || close[1] != ',' || close[2] != '"') return false;
        open = close + 2;
        if (open >= last) return false;
    }
    return std::memchr(open + 1, '"', static_cast<std::size_t>(last - open - 1)) == nullptr;
}

// The type line of a record in the program's layout, and its field count;
// 0 when the bytes are not one.
int plainTypeLine(const char* p) {
    if (p[0] != '"' || p[2] != '"' || p[3] != '\r' || p[4] != '\n') return 0;
    return p[1] == 'Y' ? 7 : p[1] == 'N' ? 2 : 0;
}

class FastScan {
public:
    explicit FastScan(int fd) : fd_(fd), buffer_(kChunk) {}

    // Adds the offsets of the records in the program's layout from the
    // start on; returns where the first other bytes begin, or nothing when
    // all the data was read that way.
    std::optional<std::uint64_t> scan(RecordOffsets& offsets) {
        for (;;) {
            if (!fill()) return start_;
            std::size_t pos = 0;
            const std::optional<std::size_t> other = parse(offsets, pos);
            if (other) return start_ + *other;
            if (ended_ && pos == have_) return std::nullopt;
            // A line longer than the whole buffer.
            if (pos == 0 && have_ == buffer_.size()) return start_;
            std::memmove(buffer_.data(), buffer_.data() + pos, have_ - pos);
            start_ += pos;
            have_ -= pos;
        }
    }

private:
    // Reads on after what the buffer holds; false on a read error.
    bool fill() {
        while (!ended_ && have_ < buffer_.size()) {
            const ssize_t got = ::read(fd_, buffer_.data() + have_, buffer_.size() - have_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) {
                ended_ = true;
                break;
            }
            const auto* fresh = buffer_.data() + have_;
            // A Ctrl+Z ends the data.
            if (const void* z = std::memchr(fresh, kCtrlZ, static_cast<std::size_t>(got))) {
                have_ += static_cast<std::size_t>(static_cast<const char*>(z) - fresh);
                ended_ = true;
                break;
            }
            have_ += static_cast<std::size_t>(got);
        }
        return true;
    }

    // The whole records of the buffer from pos on; pos ends after the last
    // one. Returns where bytes in another layout begin.
    std::optional<std::size_t> parse(RecordOffsets& offsets, std::size_t& pos) {
        const char* data = buffer_.data();
        while (pos < have_) {
            const std::size_t left = have_ - pos;
            if (left < 5) return ended_ ? std::optional(pos) : std::nullopt;
            const int items = plainTypeLine(data + pos);
            if (items == 0) return pos;
            const std::size_t fields = pos + 5;
            const auto* lineFeed = static_cast<const char*>(std::memchr(data + fields, '\n', have_ - fields));
            if (lineFeed == nullptr) return ended_ ? std::optional(pos) : std::nullopt;
            const auto length = static_cast<std::size_t>(lineFeed - data) - fields;
            if (!isPlainFieldLine(data + fields, length, items)) return pos;
            offsets.push(start_ + pos);
            pos = fields + length + 1;
        }
        return std::nullopt;
    }

    int fd_;
    std::vector<char> buffer_;
    std::uint64_t start_ = 0;  // the file offset of the buffer's first byte
    std::size_t have_ = 0;
    bool ended_ = false;
};

}  // namespace

RecordOffsets findRecordOffsets(DeviceFiles& files, int n, const std::string& hostPath) {
    RecordOffsets offsets;
    std::optional<std::uint64_t> other = 0;
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        other = FastScan(fd).scan(offsets);
        ::close(fd);
    }
    if (other) {
        readRecordsFrom(files, n, *other,
                        [&offsets](std::uint64_t start, const QuestionRecord&) { offsets.push(start); });
    }
    return offsets;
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
