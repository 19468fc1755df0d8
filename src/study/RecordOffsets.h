#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"

namespace questioneer {

// The offsets where records begin, in the order found: four bytes a record
// (the distance from the first record of its block), kept in blocks so
// that growing never copies them (nor needs room for a second copy). A
// block after the first is one huge page where the system has them: a bank
// of millions of records then costs a few page faults, not one every 1024
// records. The
// offsets found in parts of a bank at once are joined without a copy.
class RecordOffsets {
public:
    void push(std::uint64_t offset) {
        if (runs_.empty()) runs_.emplace_back();
        runs_.back().push(offset);
        ++size_;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint64_t operator[](std::size_t i) const;
    // The offsets of `more` after these.
    void append(RecordOffsets&& more);
    // Only the first `count`.
    void truncate(std::size_t count);

private:
    class Run {
    public:
        void push(std::uint64_t offset) {
            const std::size_t slot = size_ % kBlock;
            if (slot == 0) grow(offset);
            const std::uint64_t distance = offset - bases_.back();
            if (distance >= kFar) {
                far_[size_] = offset;
                blocks_.back()[slot] = kFar;
            } else {
                blocks_.back()[slot] = static_cast<std::uint32_t>(distance);
            }
            ++size_;
        }
        std::uint64_t operator[](std::size_t i) const {
            const std::uint32_t distance = blocks_[i / kBlock][i % kBlock];
            return distance == kFar ? far_.at(i) : bases_[i / kBlock] + distance;
        }
        std::size_t size() const { return size_; }
        void truncate(std::size_t count);

    private:
        void grow(std::uint64_t base);
        static constexpr std::size_t kBlock = std::size_t{1} << 19;  // 2 MiB
        // A record this far from the first of its block (a block of records
        // of 8 KiB each on average) is kept aside whole.
        static constexpr std::uint32_t kFar = 0xffffffff;
        struct Free {
            void operator()(std::uint32_t* block) const;
        };
        std::vector<std::unique_ptr<std::uint32_t[], Free>> blocks_;
        std::vector<std::uint64_t> bases_;
        std::unordered_map<std::size_t, std::uint64_t> far_;
        std::size_t size_ = 0;
    };
    std::vector<Run> runs_;
    std::size_t size_ = 0;
};

// Where each record of the bank begins, in file order, as the readers of
// the bank see its records: `files` holds the bank open for input under n,
// and `hostPath` is where it lies. Records in the very layout the program
// writes are found by their bytes, at about the speed of counting the
// file's lines; from the first record in another layout on (a bank edited
// by hand) the items are read one by one. A record cut short at the end is
// left out: it cannot be asked.
RecordOffsets findRecordOffsets(DeviceFiles& files, int n, const std::string& hostPath);

// How the bytes are shared out: a bank is cut into parts of at least
// `minPart` bytes, one for each thread (up to 8 for each where the records
// are keyed), which the threads scan at once, each taking the next part as
// it finishes one. One thread scans the bank whole, in one part.
struct ScanPlan {
    unsigned threads = 0;  // 0: as many as the processors, at most 8
    std::uint64_t minPart = std::uint64_t{4} << 20;
};
RecordOffsets findRecordOffsets(DeviceFiles& files, int n, const std::string& hostPath,
                                const ScanPlan& plan);

// Where a question begins, and its questionKey.
struct KeyedOffset {
    std::uint64_t offset;
    std::uint64_t key;
};

// What keyEachQuestion gives the questions it finds to: a sink for each
// part of the bank scanned at once.
class KeyedSink {
public:
    virtual ~KeyedSink() = default;
    // The next questions of the sink's part, in bank order.
    virtual void take(std::span<const KeyedOffset> questions) = 0;
    // Whether the questions wanted are all there: none after these is
    // given, to this sink or another. Asked after each take.
    virtual bool enough() const { return false; }
};
using MakeKeyedSink = std::function<std::unique_ptr<KeyedSink>()>;

// Each question of the bank (a record of type "Y" or "N") from the start,
// with its offset and questionKey, as the readers of the bank see them: the
// records in the program's own layout found by the parallel scan and keyed
// from their bytes on the scan's threads (many side by side), from the
// first record in another layout on read item by item. Each part's
// questions go to a sink of its own, made by `make` before the scan (on
// the calling thread, and used on the part's); the sinks returned are those
// whose questions count, in bank order. Where a sink has had enough, no
// question after its part's is given; with one part alone (plan.threads
// 1) the bank is read no further.
std::vector<std::unique_ptr<KeyedSink>> keyEachQuestion(DeviceFiles& files, int n,
                                                        const std::string& hostPath,
                                                        const MakeKeyedSink& make,
                                                        const ScanPlan& plan = {});

// Each record read whole, from the start, offered to `found` with the offset
// where it begins.
void readEachRecord(DeviceFiles& files, int n,
                    const std::function<void(std::uint64_t, const QuestionRecord&)>& found);
// Each question of the bank (a record of type "Y" or "N") from the start,
// offered to `found` with the offset where it begins, its questionKey and
// its question: read from the bytes a window at a time while the records
// are in the program's own layout, from the first in another layout on by
// the item reader. Memory stays flat however large the bank. Without
// `keyed` the key is left 0.
using KeyedRecord =
    std::function<void(std::uint64_t offset, std::uint64_t key, std::string_view question)>;
void forEachQuestion(DeviceFiles& files, int n, const std::string& hostPath,
                     const KeyedRecord& found, bool keyed = true);
// Each record read whole, from the start: the offsets of those `keep` takes.
RecordOffsets selectRecords(DeviceFiles& files, int n,
                            const std::function<bool(const QuestionRecord&)>& keep);

}  // namespace questioneer
