/*
 * Hands out offsets one at a time as next_ walks forward; when seeded, a random position not yet
 * passed is swapped in first. The swaps live in moved_ alone and are read through standing, so
 * offsets_ itself is not rearranged.
 */
#include "study/PlayOrder.h"

#include <utility>

namespace questioneer {

PlayOrder::PlayOrder(RecordOffsets offsets) : offsets_(std::move(offsets)) {}

PlayOrder::PlayOrder(RecordOffsets offsets, std::uint64_t seed)
    : offsets_(std::move(offsets)), shuffled_(true), random_(seed) {}

std::size_t PlayOrder::standing(std::size_t i) const {
    const auto it = moved_.find(i);
    return it == moved_.end() ? i : it->second;
}

std::optional<std::uint64_t> PlayOrder::next() {
    if (next_ >= offsets_.size()) return std::nullopt;
    if (!shuffled_) return offsets_[next_++];
    // With four records and a first pick of 2, record 2 is asked and moved_[2] becomes 0, so a
    // later pick of 2 asks record 0.
    const std::size_t pick = next_ + static_cast<std::size_t>(below(offsets_.size() - next_));
    const std::size_t chosen = standing(pick);
    // The record at next_ takes the place of the one chosen; next_ is done with.
    if (pick != next_) moved_[pick] = standing(next_);
    moved_.erase(next_);
    ++next_;
    return offsets_[chosen];
}

// Lemire's multiply-and-reject: a uniform number in [0, n).
std::uint64_t PlayOrder::below(std::uint64_t n) {
    __extension__ using Wide = unsigned __int128;
    Wide product = static_cast<Wide>(random_()) * n;
    auto low = static_cast<std::uint64_t>(product);
    // The threshold, 2^64 mod n, is below n, so the costly division is skipped unless low is too;
    // without the redraw some numbers would come up more often.
    if (low < n) {
        const std::uint64_t threshold = (0 - n) % n;
        while (low < threshold) {
            product = static_cast<Wide>(random_()) * n;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t randomSeed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace questioneer
