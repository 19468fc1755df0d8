#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "study/Scheduler.h"

namespace questioneer {

// The keys of a history's entries (sorted by key), looked up by their top
// bits first: the keys are hashes, spread evenly, so a bucket holds about
// one. Kept apart from the entries, so that the keys of a large history
// stay in the cache while a bank of many more questions is looked up.
class KeyIndex {
public:
    explicit KeyIndex(const std::vector<QuestionHistory>& entries);

    // The index of the key's entry, or -1.
    std::ptrdiff_t find(std::uint64_t key) const {
        if (keys_.empty()) return -1;
        const std::size_t bucket = key >> shift();
        for (std::size_t i = starts_[bucket]; i < starts_[bucket + 1]; ++i) {
            if (keys_[i] == key) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }

    // Lookups of many keys at once go faster when the places each will read
    // are asked for ahead: first its bucket, then (the bucket read) its keys.
    void prefetchBucket(std::uint64_t key) const {
        if (!keys_.empty()) __builtin_prefetch(&starts_[key >> shift()]);
    }
    void prefetchKeys(std::uint64_t key) const {
        if (!keys_.empty()) __builtin_prefetch(&keys_[starts_[key >> shift()]]);
    }

private:
    int shift() const { return 64 - bits_; }

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> starts_;
    int bits_ = 1;
};

}  // namespace questioneer
