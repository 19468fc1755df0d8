#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "study/PlainRecords.h"
#include "study/RecordOffsets.h"

namespace questioneer {

// A record in the very layout the program writes (see PlainRecords.h), read
// from its bytes without the item reader: its questionKey, its question and
// its length.
struct PlainRecord {
    std::uint64_t key;
    std::string_view question;
    std::size_t size;
};

// The record that begins `bytes`; nothing when a record of another layout
// begins there, or the bytes end before it does. Without `keyed` its key is
// left 0 (it costs more than the rest).
std::optional<PlainRecord> readPlainRecord(std::string_view bytes, bool keyed = true);

// The records the scan found with their texts, keyed many at once (see
// questionKeys) into `keyed`, one for each in the same order. The bytes
// scanned must have 7 more after them that may be read.
void keyPlainRecords(std::span<const PlainFound> found, std::vector<KeyedOffset>& keyed);

}  // namespace questioneer
