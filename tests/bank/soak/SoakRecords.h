#pragma once

// The records of the kill test: each one made from its number alone, from
// 100 bytes to 300 KiB on the disk, so that a checker can tell from a bank's
// bytes which records it holds and whether each is whole.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "bank/QuestionFile.h"

namespace questioneer::soak {

inline constexpr std::size_t kSmallest = 100;
inline constexpr std::size_t kLargest = 300 * 1024;
inline constexpr std::size_t kLongestField = 60000;  // below the 65,535-byte item cap

inline QuestionRecord soakRecord(std::uint64_t id) {
    std::mt19937_64 random(id * 0x9E3779B97F4A7C15ULL + 1);
    // Sizes spread evenly on a log scale: as many small records as large ones.
    std::uniform_real_distribution<double> logSize(std::log(double(kSmallest)),
                                                   std::log(double(kLargest)));
    const auto size = static_cast<std::size_t>(std::exp(logSize(random)));
    QuestionRecord r;
    const std::string tag = "Q" + std::to_string(id) + ":";
    auto fill = [&](std::size_t length) {
        std::string text;
        text.reserve(length);
        const char base = static_cast<char>('A' + random() % 26);
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(base + i % 7 % 26);
        return text;
    };
    if (size < 2 * kLongestField && random() % 2 == 0) {
        r.type = "N";
        const std::size_t half = (size - tag.size()) / 2;
        r.question = tag + fill(std::min(half, kLongestField - tag.size()));
        r.correct = fill(std::min(size - tag.size() - half, kLongestField));
    } else {
        r.type = "Y";
        const std::size_t part = (size - tag.size()) / 6;
        r.question = tag + fill(std::min(part, kLongestField - tag.size()));
        for (auto& answer : r.answers) answer = fill(std::min(part, kLongestField));
        r.correct = std::string(1, static_cast<char>('A' + random() % 5));
    }
    return r;
}

// The bytes a save writes for the record.
inline std::string soakBytes(const QuestionRecord& r) {
    std::string bytes = "\"" + r.type + "\"\r\n\"" + r.question + "\"";
    if (r.type == "Y") {
        for (const auto& a : r.answers) bytes += ",\"" + a + "\"";
    }
    return bytes + ",\"" + r.correct + "\"\r\n";
}

}  // namespace questioneer::soak
