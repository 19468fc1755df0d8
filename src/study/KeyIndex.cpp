#include "study/KeyIndex.h"

namespace questioneer {

KeyIndex::KeyIndex(const std::vector<QuestionHistory>& entries) {
    keys_.reserve(entries.size());
    for (const QuestionHistory& entry : entries) keys_.push_back(entry.key);
    while ((std::size_t{1} << bits_) < keys_.size() && bits_ < 30) ++bits_;
    const std::size_t buckets = std::size_t{1} << bits_;
    starts_.resize(buckets + 1);
    std::size_t i = 0;
    for (std::size_t b = 0; b <= buckets; ++b) {
        while (i < keys_.size() && (keys_[i] >> shift()) < b) ++i;
        starts_[b] = static_cast<std::uint32_t>(i);
    }
}

}  // namespace questioneer
