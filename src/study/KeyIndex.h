#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "study/Scheduler.h"
#include "study/StudyDay.h"

namespace questioneer {

// The keys of a history's entries (sorted by key), looked up by their top
// bits first: the keys are hashes, spread evenly, so a bucket holds about
// one. Kept apart from the entries, so that the keys of a large history
// stay in the cache while a bank of many more questions is looked up. Most
// keys looked up are in no entry: a bit for each of 16 times as many slots
// as buckets (by the keys' top bits) tells most of those at one read,
// without the buckets. A large history's index is made on several threads.
class KeyIndex {
public:
    // `dueBy`: the day each entry is due by this rule is kept beside its
    // key, for dueDay.
    explicit KeyIndex(const std::vector<QuestionHistory>& entries,
                      std::optional<SchedulerKind> dueBy = std::nullopt);

    // Whether the key may be in an entry: false when it is in none.
    bool mayHold(std::uint64_t key) const {
        const std::uint64_t slot = key >> filterShift_;
        return (filter_[slot / 64] >> (slot % 64) & 1) != 0;
    }

    // The index of the key's entry, or -1.
    std::ptrdiff_t find(std::uint64_t key) const {
        if (size_ == 0) return -1;
        const std::size_t bucket = key >> shift();
        for (std::size_t i = starts_[bucket]; i < starts_[bucket + 1]; ++i) {
            if (keys_[i] == key) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }

    // The day entry i is due (see dueDay of an entry), when the index was
    // made with a rule.
    Day dueDay(std::size_t i) const { return dueDays_[i]; }

    // Lookups of many keys at once go faster when the places each will read
    // are asked for ahead: first its bit, then its bucket, then (the bucket
    // read) its keys, then (the key found) its day.
    void prefetchFilter(std::uint64_t key) const {
        __builtin_prefetch(&filter_[(key >> filterShift_) / 64]);
    }
    void prefetchBucket(std::uint64_t key) const {
        if (size_ != 0) __builtin_prefetch(&starts_[key >> shift()]);
    }
    void prefetchKeys(std::uint64_t key) const {
        if (size_ != 0) __builtin_prefetch(&keys_[starts_[key >> shift()]]);
    }
    void prefetchDueDay(std::size_t i) const {
        if (dueDays_) __builtin_prefetch(&dueDays_[i]);
    }

private:
    int shift() const { return 64 - bits_; }
    // Buckets [from, to) and their keys, bits and days.
    void fill(const std::vector<QuestionHistory>& entries, std::optional<SchedulerKind> dueBy,
              std::size_t from, std::size_t to);

    // Not zeroed when made: each part is written by the thread that fills it.
    std::size_t size_ = 0;
    std::unique_ptr<std::uint64_t[]> keys_;
    std::unique_ptr<Day[]> dueDays_;
    std::unique_ptr<std::uint32_t[]> starts_;
    std::unique_ptr<std::uint64_t[]> filter_;
    int bits_ = 1;
    int filterShift_ = 60;
};

}  // namespace questioneer
