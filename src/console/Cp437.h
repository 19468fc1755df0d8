#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace questioneer {

// The Unicode code point of a code page 437 byte (0 is shown as a blank; 1-31
// and 127 have their glyphs).
char32_t cp437ToUnicode(std::uint8_t byte);
// The code page 437 byte of a code point, or -1 when it has none.
int unicodeToCp437(char32_t cp);
// UTF-8 text of a string of code page 437 bytes.
std::string cp437ToUtf8(std::string_view bytes);
// Code page 437 bytes of UTF-8 text; characters without a byte are dropped.
std::string utf8ToCp437(std::string_view utf8);

}  // namespace questioneer
