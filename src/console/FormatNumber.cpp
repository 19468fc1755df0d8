#include "console/FormatNumber.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "console/FormatNumber.h"

namespace questioneer {

namespace {

constexpr int kSignificant = 7;

// Enough digits to hold the exact decimal expansion of every float (the
// smallest subnormal has 105 significant digits), so that the first dropped
// digit is seen exactly and not already rounded by printf.
constexpr int kExactDigits = 120;

struct Decimal {
    std::string digits;  // d1 ... dn, no trailing zeros, d1 != 0 unless the value is 0
    int exponent = 0;    // the power of ten of dn
};

Decimal roundToSignificant(double magnitude) {
    if (magnitude == 0) return Decimal{"0", 0};
    char buffer[kExactDigits + 16];
    std::snprintf(buffer, sizeof buffer, "%.*e", kExactDigits, magnitude);
    // buffer: d.ddd...e+XX
    std::string mantissa;
    const char* p = buffer;
    for (; *p != 'e'; ++p) {
        if (*p != '.') mantissa.push_back(*p);
    }
    int leadPower = std::atoi(p + 1);

    std::string digits = mantissa.substr(0, kSignificant);
    if (mantissa[kSignificant] >= '5') {
        int i = kSignificant - 1;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
            digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits[static_cast<std::size_t>(i)];
        } else {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++leadPower;
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int n = static_cast<int>(digits.size());
    return Decimal{digits, leadPower - (n - 1)};
}

std::string exponentForm(const Decimal& d) {
    const int n = static_cast<int>(d.digits.size());
    std::string text(1, d.digits[0]);
    if (n > 1) {
        text += '.';
        text.append(d.digits, 1, std::string::npos);
    }
    const int power = n + d.exponent - 1;
    text += 'E';
    text += power < 0 ? '-' : '+';
    const std::string powerDigits = std::to_string(std::abs(power));
    if (powerDigits.size() < 2) text += '0';
    text += powerDigits;
    return text;
}

std::string fixedForm(const Decimal& d) {
    const int n = static_cast<int>(d.digits.size());
    const int integerDigits = n + d.exponent;
    if (integerDigits <= 0) {
        return "." + std::string(static_cast<std::size_t>(-integerDigits), '0') + d.digits;
    }
    if (integerDigits >= n) {
        return d.digits + std::string(static_cast<std::size_t>(integerDigits - n), '0');
    }
    const auto split = static_cast<std::size_t>(integerDigits);
    return d.digits.substr(0, split) + "." + d.digits.substr(split);
}

}  // namespace

std::string formatNumber(float value) {
    if (std::isnan(value)) return " NAN";
    // Cannot come from the program's own arithmetic; shown as the largest value.
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<float>::max(), value);

    // Negative zero is zero, and zero takes the blank.
    const std::string sign = value < 0 ? "-" : " ";
    const Decimal d = roundToSignificant(std::fabs(static_cast<double>(value)));
    const int n = static_cast<int>(d.digits.size());
    const bool exponent =
        d.exponent > kSignificant || d.exponent < -kSignificant || n + d.exponent > kSignificant;
    return sign + (exponent ? exponentForm(d) : fixedForm(d));
}

}  // namespace questioneer
