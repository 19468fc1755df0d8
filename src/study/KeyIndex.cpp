/*
 * Builds a lookup over a history sorted by key: a bit filter and a table of bucket starts, both
 * addressed by a key's top bits. The constructor sizes the arrays, splits the buckets into parts
 * and has fill write each one, on several threads for a large history. The parts need no lock,
 * because no two write the same element. Keys and days are copied, so later changes to the entries
 * don't show here.
 */
#include "study/KeyIndex.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace questioneer {

namespace {

// The filter's slots: 2^(bits + kFilterBits), 16 for each bucket; 4
// buckets' bits share a word.
constexpr int kFilterBits = 4;
constexpr std::size_t kBucketsAWord = 64 >> kFilterBits;
// Histories smaller than this are indexed on the calling thread alone.
constexpr std::size_t kOnOneThread = std::size_t{1} << 16;

}  // namespace

KeyIndex::KeyIndex(const std::vector<QuestionHistory>& entries, std::optional<SchedulerKind> dueBy)
    : size_(entries.size()) {
    while ((std::size_t{1} << bits_) < size_ && bits_ < 30) ++bits_;
    // 5 entries give bits_ 3: 8 buckets and 128 filter slots in 2 words.
    filterShift_ = shift() - kFilterBits;
    const std::size_t buckets = std::size_t{1} << bits_;
    keys_.reset(new std::uint64_t[size_]);
    if (dueBy) dueDays_.reset(new Day[size_]);
    starts_.reset(new std::uint32_t[buckets + 1]);
    const std::size_t words = std::max<std::size_t>(1, buckets / kBucketsAWord);
    filter_.reset(new std::uint64_t[words]);
    // With 2 buckets the one word is only half used; the split below would count 4 buckets for it
    // and run past starts_.
    if (buckets < kBucketsAWord) {
        filter_[0] = 0;
        fill(entries, dueBy, 0, buckets);
        return;
    }
    // Each thread fills whole words of the filter.
    const std::size_t threads =
        size_ < kOnOneThread ? 1 : std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
    auto part = [&](std::size_t t) {
        const std::size_t words0 = words * t / threads;
        const std::size_t words1 = words * (t + 1) / threads;
        std::fill(&filter_[words0], &filter_[words0] + (words1 - words0), 0);
        fill(entries, dueBy, words0 * kBucketsAWord, words1 * kBucketsAWord);
    };
    std::vector<std::thread> running;
    std::size_t t = 1;
    for (; t < threads; ++t) {
        try {
            running.emplace_back(part, t);
        } catch (const std::exception&) {
            // A thread that cannot be started is no failure: its part and those after it run on
            // this thread.
            break;
        }
    }
    // The parts no thread took, here.
    for (std::size_t rest = t; rest < threads; ++rest) part(rest);
    part(0);
    for (std::thread& thread : running) thread.join();
}

void KeyIndex::fill(const std::vector<QuestionHistory>& entries, std::optional<SchedulerKind> dueBy,
                    std::size_t from, std::size_t to) {
    const int s = shift();
    const auto bucketOf = [s](std::uint64_t key) { return static_cast<std::size_t>(key >> s); };
    const auto first = std::partition_point(
        entries.begin(), entries.end(),
        [&](const QuestionHistory& entry) { return bucketOf(entry.key) < from; });
    auto i = static_cast<std::size_t>(first - entries.begin());
    for (std::size_t b = from; b < to; ++b) {
        // An empty bucket gets the same start as the next one, so find's loop over it ends at
        // once.
        starts_[b] = static_cast<std::uint32_t>(i);
        for (; i < size_ && bucketOf(entries[i].key) == b; ++i) {
            const std::uint64_t key = entries[i].key;
            keys_[i] = key;
            if (dueBy) dueDays_[i] = questioneer::dueDay(entries[i], *dueBy);
            const std::uint64_t slot = key >> filterShift_;
            filter_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        }
    }
    // Only the last part writes the closing bound; elsewhere starts_[to] belongs to the next part.
    if (to == std::size_t{1} << bits_) starts_[to] = static_cast<std::uint32_t>(size_);
}

}  // namespace questioneer
