/*
 * Checks the text made from single-precision numbers: a blank or a minus sign, then at most seven
 * significant digits, with no zero before a leading decimal point. The tables run from ordinary
 * values through rounding and the switch to exponent form to values outside normal arithmetic. One
 * helper compares them all and names the failing row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console/FormatNumber.h"

namespace questioneer {
namespace {

struct Case {
    const char* name;
    float value;
    const char* text;
};

void expectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatNumber(c.value), c.text);
    }
}

TEST(FormatNumber, EverydayNumbers) {
    expectAll({
        {"0", 0.0f, " 0"},
        {"3", 3.0f, " 3"},
        {"-2", -2.0f, "-2"},
        {"0.5", 0.5f, " .5"},
        {"1.5", 1.5f, " 1.5"},
        {"10/3", 10.0f / 3.0f, " 3.333333"},
        {"200/3", 200.0f / 3.0f, " 66.66666"},
        {"1234567", 1234567.0f, " 1234567"},
        {"12345678", 12345678.0f, " 1.234568E+07"},
        {"10000000", 10000000.0f, " 1E+07"},
        {"0.0000001", 0.0000001f, " .0000001"},
        {"0.00000015", 0.00000015f, " 1.5E-07"},
        {"1/3", 1.0f / 3.0f, " .3333333"},
        {"100", 100.0f, " 100"},
        {"-0.25", -0.25f, "-.25"},
    });
}

// Literals become the nearest float before they are formatted, and the digits come from that
// float: 99999.995f arrives as 99999.9921875 and prints as 99999.99. Halves just above a million
// are exact in a float, so 1234568.5 is a true tie; rounding to even would give 1234568, not
// 1234569.
TEST(FormatNumber, RoundingToSevenDigits) {
    expectAll({
        {"9999999", 9999999.0f, " 9999999"},
        {"9999999.5 is the float 1E+07", 9999999.5f, " 1E+07"},
        {"carry into a new digit", 0.99999997f, " .9999999"},
        {"0.999999999 is the float 1", 0.999999999f, " 1"},
        {"12345.67 (float 12345.669921875)", 12345.67f, " 12345.67"},
        {"99999.995 (float 99999.9921875)", 99999.995f, " 99999.99"},
        {"a dropped 5 rounds up, not to even", 1234568.5f, " 1234569"},
        {"1000000.5 rounds up", 1000000.5f, " 1000001"},
        {"1234567.5 rounds up", 1234567.5f, " 1234568"},
        {"0.000001 (float just below)", 0.000001f, " .000001"},
        {"123456789 (float 123456792)", 123456789.0f, " 1.234568E+08"},
        {"16777217 is 16777216", 16777217.0f, " 1.677722E+07"},
        {"0.1", 0.1f, " .1"},
        {"65.5", 65.5f, " 65.5"},
        {"-66.66666", -200.0f / 3.0f, "-66.66666"},
    });
}

// Here the value is read as an integer of n digits times ten to the power e, without trailing
// zeros. Fixed form needs n+e of at most 7 and e of at least -7. So 0.1234567 is 1234567 with e =
// -7 and stays fixed, while 0.01234567 has the same digits with e = -8 and takes an exponent.
TEST(FormatNumber, FixedOrExponentBoundaries) {
    expectAll({
        {"n+e = 7 fixed", 1000000.0f, " 1000000"},
        {"n+e = 8 exponent", 20000000.0f, " 2E+07"},
        {"e = -7 fixed", 0.0000001f, " .0000001"},
        {"e = -7, n = 7", 0.1234567f, " .1234567"},
        {"e = -7, n = 6", 0.0123456f, " .0123456"},
        {"e = -8 exponent although n+e = -1", 0.01234567f, " 1.234567E-02"},
        {"e = -8", 0.00000001f, " 1E-08"},
        {"1e-8", 1e-8f, " 1E-08"},
        {"1.1e-7", 1.1e-7f, " 1.1E-07"},
        {"5e-8", 5e-8f, " 5E-08"},
        {"-1e38", -1e38f, "-1E+38"},
        {"1e38", 1e38f, " 1E+38"},
        {"largest float", std::numeric_limits<float>::max(), " 3.402823E+38"},
        {"smallest normal", std::numeric_limits<float>::min(), " 1.175494E-38"},
        {"smallest subnormal", std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
        {"negative exponent form", -12345678.0f, "-1.234568E+07"},
    });
}

TEST(FormatNumber, ValuesThatCannotComeFromTheProgram) {
    expectAll({
        {"negative zero is zero", -0.0f, " 0"},
        {"infinity shown as the largest float", std::numeric_limits<float>::infinity(),
         " 3.402823E+38"},
        {"minus infinity", -std::numeric_limits<float>::infinity(), "-3.402823E+38"},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), " NAN"},
    });
}

}  // namespace
}  // namespace questioneer
