#pragma once

// Takes the fuzzer's bytes apart: numbers and texts one after another, so
// that one input drives a sequence of operations.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace questioneer::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : bytes_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return pos_ >= bytes_.size(); }
    std::uint8_t byte() { return empty() ? 0 : static_cast<std::uint8_t>(bytes_[pos_++]); }
    // A text of up to `longest` bytes: its length first, then its bytes.
    std::string text(std::size_t longest = 255) {
        std::size_t length = byte();
        if (longest > 255) length = length << 8 | byte();
        length = std::min({length, longest, bytes_.size() - std::min(pos_, bytes_.size())});
        std::string out(bytes_.substr(pos_, length));
        pos_ += length;
        return out;
    }
    std::string_view rest() {
        std::string_view out = empty() ? std::string_view{} : bytes_.substr(pos_);
        pos_ = bytes_.size();
        return out;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace questioneer::fuzz
