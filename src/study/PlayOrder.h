#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <unordered_map>

#include "study/RecordOffsets.h"

namespace questioneer {

// The order in which a game asks its records: in bank order, or shuffled,
// each record once. The shuffle picks the next record when it is asked
// (Fisher-Yates, one step a question), so the first question costs no more
// than the last; the records it moved are kept aside, so that its memory
// grows with the questions asked, not with the bank. The same seed gives
// the same order, on every build: the generator and the way a number below
// n is drawn from it are fixed here.
class PlayOrder {
public:
    explicit PlayOrder(RecordOffsets offsets);
    PlayOrder(RecordOffsets offsets, std::uint64_t seed);

    // The offset of the next record to ask; nothing once all were asked.
    std::optional<std::uint64_t> next();
    std::size_t size() const { return offsets_.size(); }

private:
    std::uint64_t below(std::uint64_t n);

    // Where record i of the shuffled order stands in the bank's order: i
    // itself unless the shuffle moved it.
    std::size_t standing(std::size_t i) const;

    RecordOffsets offsets_;
    std::unordered_map<std::size_t, std::size_t> moved_;
    std::size_t next_ = 0;
    bool shuffled_ = false;
    std::mt19937_64 random_;
};

// A seed for a game that was given none.
std::uint64_t randomSeed();

}  // namespace questioneer
