#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace questioneer {

// A number that carries its derivatives by N variables along with its value
// (forward-mode automatic differentiation): running a formula on Duals gives
// the formula's value and its gradient in one pass, exactly, with no step
// size to choose. The optimiser runs the memory model's recurrences on it.
template <std::size_t N>
struct Dual {
    double value = 0.0;
    std::array<double, N> grad{};

    Dual() = default;
    // A constant: every derivative is 0.
    Dual(double v) : value(v) {}  // NOLINT(google-explicit-constructor): constants mix freely
    // The variable number `index` at this value.
    static Dual variable(double v, std::size_t index) {
        Dual x(v);
        x.grad[index] = 1.0;
        return x;
    }

    Dual& operator+=(const Dual& b) {
        value += b.value;
        for (std::size_t i = 0; i < N; ++i) grad[i] += b.grad[i];
        return *this;
    }
    Dual& operator-=(const Dual& b) {
        value -= b.value;
        for (std::size_t i = 0; i < N; ++i) grad[i] -= b.grad[i];
        return *this;
    }
    Dual& operator*=(const Dual& b) {
        for (std::size_t i = 0; i < N; ++i) grad[i] = grad[i] * b.value + value * b.grad[i];
        value *= b.value;
        return *this;
    }
    Dual& operator/=(const Dual& b) {
        const double inverse = 1.0 / b.value;
        const double quotient = value * inverse;
        for (std::size_t i = 0; i < N; ++i) grad[i] = (grad[i] - quotient * b.grad[i]) * inverse;
        value = quotient;
        return *this;
    }
};

// f(a) with f' = slope, by the chain rule.
template <std::size_t N>
Dual<N> chain(const Dual<N>& a, double value, double slope) {
    Dual<N> r(value);
    for (std::size_t i = 0; i < N; ++i) r.grad[i] = slope * a.grad[i];
    return r;
}

template <std::size_t N>
Dual<N> operator-(const Dual<N>& a) {
    return chain(a, -a.value, -1.0);
}
template <std::size_t N>
Dual<N> operator+(Dual<N> a, const Dual<N>& b) {
    return a += b;
}
template <std::size_t N>
Dual<N> operator-(Dual<N> a, const Dual<N>& b) {
    return a -= b;
}
template <std::size_t N>
Dual<N> operator*(Dual<N> a, const Dual<N>& b) {
    return a *= b;
}
template <std::size_t N>
Dual<N> operator/(Dual<N> a, const Dual<N>& b) {
    return a /= b;
}
// With a plain number on one side, the cheaper forms.
template <std::size_t N>
Dual<N> operator+(Dual<N> a, double b) {
    a.value += b;
    return a;
}
template <std::size_t N>
Dual<N> operator+(double a, Dual<N> b) {
    return b + a;
}
template <std::size_t N>
Dual<N> operator-(Dual<N> a, double b) {
    a.value -= b;
    return a;
}
template <std::size_t N>
Dual<N> operator-(double a, const Dual<N>& b) {
    return chain(b, a - b.value, -1.0);
}
template <std::size_t N>
Dual<N> operator*(const Dual<N>& a, double b) {
    return chain(a, a.value * b, b);
}
template <std::size_t N>
Dual<N> operator*(double a, const Dual<N>& b) {
    return b * a;
}
template <std::size_t N>
Dual<N> operator/(const Dual<N>& a, double b) {
    return a * (1.0 / b);
}
template <std::size_t N>
Dual<N> operator/(double a, const Dual<N>& b) {
    const double q = a / b.value;
    return chain(b, q, -q / b.value);
}

template <std::size_t N>
bool operator<(const Dual<N>& a, const Dual<N>& b) {
    return a.value < b.value;
}
template <std::size_t N>
bool operator<(const Dual<N>& a, double b) {
    return a.value < b;
}
template <std::size_t N>
bool operator>(const Dual<N>& a, double b) {
    return a.value > b;
}

template <std::size_t N>
Dual<N> exp(const Dual<N>& a) {
    const double e = std::exp(a.value);
    return chain(a, e, e);
}
template <std::size_t N>
Dual<N> log(const Dual<N>& a) {
    return chain(a, std::log(a.value), 1.0 / a.value);
}
template <std::size_t N>
Dual<N> pow(const Dual<N>& a, double b) {
    const double p = std::pow(a.value, b);
    return chain(a, p, b * p / a.value);
}
// a^b = e^(b ln a), for a > 0.
template <std::size_t N>
Dual<N> pow(const Dual<N>& a, const Dual<N>& b) {
    const double lnA = std::log(a.value);
    const double p = std::pow(a.value, b.value);
    Dual<N> r(p);
    const double byA = b.value * p / a.value;
    const double byB = p * lnA;
    for (std::size_t i = 0; i < N; ++i) r.grad[i] = byA * a.grad[i] + byB * b.grad[i];
    return r;
}

}  // namespace questioneer
