#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace questioneer::banktool {

// Code page 437 and UTF-8 through iconv, in either direction. Code page 437
// is one byte a character, so text converts piece by piece as well as whole.
class Cp437Text {
public:
    enum Direction { ToUtf8, FromUtf8 };
    explicit Cp437Text(Direction direction);
    ~Cp437Text();
    Cp437Text(const Cp437Text&) = delete;
    Cp437Text& operator=(const Cp437Text&) = delete;

    // Appends the conversion of `in` to `out`. Returns npos, or the index in
    // `in` of the first character that has no form in the other code (or is
    // not UTF-8); `out` then holds what came before it.
    std::size_t convert(std::string_view in, std::string& out);

private:
    iconv_t cd_;
};

// The code point of the UTF-8 character at `at` ("U+20AC"), for a message.
std::string codePointName(std::string_view utf8, std::size_t at);

}  // namespace questioneer::banktool
