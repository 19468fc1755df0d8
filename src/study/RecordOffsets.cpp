#include "study/RecordOffsets.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/DeviceError.h"
#include "study/PlainRecords.h"

namespace questioneer {

void RecordOffsets::grow(std::uint64_t base) {
    constexpr std::size_t kBytes = kBlock * sizeof(std::uint32_t);
    void* block = std::aligned_alloc(kBytes, kBytes);
    if (block == nullptr) throw std::bad_alloc();
    madvise(block, kBytes, MADV_HUGEPAGE);
    bases_.reserve(bases_.size() + 1);
    blocks_.emplace_back(static_cast<std::uint32_t*>(block));
    bases_.push_back(base);
}

void RecordOffsets::Free::operator()(std::uint32_t* block) const {
    std::free(block);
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

// The records in the program's own layout, from the start; where the
// first other bytes begin, or nothing when there are none. Read a buffer
// at a time, so that memory stays flat however large the bank.
std::optional<std::uint64_t> findPlainRecordsIn(const std::string& hostPath,
                                                RecordOffsets& offsets) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(kPlainScanBuffer);
    auto window = std::make_unique<PlainWindow>();
    std::uint64_t base = 0;
    std::size_t have = 0;
    bool ended = false;
    std::optional<std::uint64_t> other;
    for (;;) {
        while (!ended && have < buffer.size()) {
            const ssize_t got = ::read(fd, buffer.data() + have, buffer.size() - have);
            if (got < 0 && errno == EINTR) continue;
            // A read error: the item reader meets it again and reports it.
            if (got < 0) {
                other = base;
                break;
            }
            if (got == 0) ended = true;
            have += static_cast<std::size_t>(got);
        }
        if (other) break;
        const PlainScan scan = findPlainRecords(*window, buffer.data(), have, ended, base, offsets);
        if (scan.ended) break;
        // Another layout, or a line longer than the whole buffer.
        if (scan.other || scan.done == 0) {
            other = base + scan.done;
            break;
        }
        std::memmove(buffer.data(), buffer.data() + scan.done, have - scan.done);
        base += scan.done;
        have -= scan.done;
    }
    ::close(fd);
    return other;
}

}  // namespace

RecordOffsets findRecordOffsets(DeviceFiles& files, int n, const std::string& hostPath) {
    RecordOffsets offsets;
    const std::optional<std::uint64_t> other = findPlainRecordsIn(hostPath, offsets);
    if (other) {
        readRecordsFrom(files, n, *other, [&offsets](std::uint64_t start, const QuestionRecord&) {
            offsets.push(start);
        });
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
