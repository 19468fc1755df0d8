#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"

namespace questioneer {

// The offsets where records begin, eight bytes a record, kept in blocks so
// that growing never copies them (nor needs room for a second copy).
class RecordOffsets {
public:
    void push(std::uint64_t offset) {
        if (size_ % kBlock == 0) grow();
        blocks_.back()[size_ % kBlock] = offset;
        ++size_;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint64_t& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    std::uint64_t operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }

private:
    void grow();
    static constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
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

// Each record read whole, from the start: the offsets of those `keep` takes.
RecordOffsets selectRecords(DeviceFiles& files, int n,
                            const std::function<bool(const QuestionRecord&)>& keep);

}  // namespace questioneer
