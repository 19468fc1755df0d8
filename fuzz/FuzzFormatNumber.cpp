// The number text of every finite float: at most seven significant digits,
// a leading blank or minus sign, and it reads back as the value it shows.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Check.h"
#include "console/FormatNumber.h"

using namespace questioneer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(float)) return 0;
    float value;
    std::memcpy(&value, data, sizeof value);
    if (!std::isfinite(value)) return 0;
    const std::string text = formatNumber(value);
    FUZZ_CHECK(!text.empty() && text.size() <= 14);
    FUZZ_CHECK(text[0] == (std::signbit(value) && value != 0 ? '-' : ' '));
    int digits = 0;
    bool exponent = false;
    for (char c : text.substr(1)) {
        if (c == 'E') exponent = true;
        if (!exponent && c >= '0' && c <= '9') ++digits;
        FUZZ_CHECK(std::strchr("0123456789.E+-", c) != nullptr);
    }
    FUZZ_CHECK(digits >= 1 && digits <= 7);
    const double shown = std::strtod(text.c_str(), nullptr);
    const double exact = value;
    FUZZ_CHECK(std::fabs(shown - exact) <= std::fabs(exact) * 5.000001e-7);
    return 0;
}
