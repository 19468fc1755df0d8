#include "banktool/Cp437Text.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace questioneer::banktool {

Cp437Text::Cp437Text(Direction direction)
    : cd_(direction == ToUtf8 ? iconv_open("UTF-8", "CP437") : iconv_open("CP437", "UTF-8")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv has no conversion between CP437 and UTF-8");
    }
}

Cp437Text::~Cp437Text() {
    iconv_close(cd_);
}

std::size_t Cp437Text::convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    while (inLeft > 0) {
        const std::size_t had = out.size();
        // At most three UTF-8 bytes a code page 437 character, one the other way.
        out.resize(had + 3 * inLeft + 16);
        char* outPtr = out.data() + had;
        std::size_t outLeft = out.size() - had;
        const std::size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        out.resize(out.size() - outLeft);
        if (r == static_cast<std::size_t>(-1) && err != E2BIG) {
            return static_cast<std::size_t>(inPtr - in.data());
        }
    }
    return std::string_view::npos;
}

std::string codePointName(std::string_view utf8, std::size_t at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    int length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > utf8.size()) {
        return "a byte that is not UTF-8";
    }
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) return "a byte that is not UTF-8";
        cp = (cp << 6) | (next & 0x3F);
    }
    char name[32];
    std::snprintf(name, sizeof name, "U+%04X \"%.*s\"", static_cast<unsigned>(cp), length,
                  utf8.data() + at);
    return name;
}

}  // namespace questioneer::banktool
