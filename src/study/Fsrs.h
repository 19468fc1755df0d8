#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace questioneer::fsrs {

// The FSRS-6 memory model: how stable a question is in the learner's memory
// (the days until the chance of recalling it falls to 90 %) and how hard it
// is (1 to 10), and how each judgement changes both.
//
// The formulas are templates over the number type, so that the optimiser
// can run them on numbers that carry their own derivatives; the scheduler
// runs them on double. A number type other than double brings exp, pow and
// log of its own (found by argument-dependent lookup), the arithmetic
// operators with double on either side, and < and > with double.

inline constexpr std::size_t kParameterCount = 21;
template <class T>
using Weights = std::array<T, kParameterCount>;
using Parameters = Weights<double>;

// The published defaults, fitted on many learners' reviews.
inline constexpr Parameters kDefaultParameters{
    0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001,  1.8722, 0.1666, 0.796,
    1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};

inline constexpr double kDefaultRetention = 0.9;
inline constexpr double kMinStability = 0.001;
inline constexpr int kMaxInterval = 36500;

// FSRS's grades: Again 1, Hard 2, Good 3, Easy 4. The study modes judge
// with Again and Good only; an external review log may hold all four.
enum class Grade { again = 1, hard = 2, good = 3, easy = 4 };

template <class T>
struct MemoryState {
    T stability;
    T difficulty;
};

namespace detail {

template <class T>
T clampTo(const T& x, double low, double high) {
    if (x < low) return T(low);
    if (x > high) return T(high);
    return x;
}

template <class T>
T atLeast(const T& x, double low) {
    return x < low ? T(low) : x;
}

inline double gradeValue(Grade g) {
    return static_cast<double>(static_cast<int>(g));
}

}  // namespace detail

// The forgetting curve's decay and factor: R(t) = (1 + factor t / S)^decay,
// with R = 0.9 at t = S.
template <class T>
T decay(const Weights<T>& w) {
    return -w[20];
}

template <class T>
T factor(const Weights<T>& w) {
    using std::pow;
    return pow(T(0.9), 1.0 / decay(w)) - 1.0;
}

// The chance of recalling a question of this stability `days` after it was
// last judged.
template <class T>
T retrievability(const Weights<T>& w, double days, const T& stability) {
    using std::pow;
    return pow(1.0 + factor(w) * days / stability, decay(w));
}

// The difficulty of a question first judged with grade g, unclamped.
template <class T>
T initialDifficultyUnclamped(const Weights<T>& w, double g) {
    using std::exp;
    return w[4] - exp(w[5] * (g - 1.0)) + 1.0;
}

template <class T>
MemoryState<T> firstState(const Weights<T>& w, Grade g) {
    const auto index = static_cast<std::size_t>(static_cast<int>(g) - 1);
    return {detail::atLeast(w[index], kMinStability),
            detail::clampTo(initialDifficultyUnclamped(w, detail::gradeValue(g)), 1.0, 10.0)};
}

template <class T>
T nextDifficulty(const Weights<T>& w, const T& difficulty, Grade g) {
    const double grade = detail::gradeValue(g);
    const T damped = difficulty - w[6] * (grade - 3.0) * (10.0 - difficulty) / 9.0;
    const T reverted = w[7] * initialDifficultyUnclamped(w, 4.0) + (1.0 - w[7]) * damped;
    return detail::clampTo(reverted, 1.0, 10.0);
}

// Stability after a judgement at least a day after the last one, which found
// the question at retrievability r.
template <class T>
T stabilityAfterRecall(const Weights<T>& w, const MemoryState<T>& s, const T& r, Grade g) {
    using std::exp;
    using std::pow;
    T growth = exp(w[8]) * (11.0 - s.difficulty) * pow(s.stability, -w[9]) *
               (exp(w[10] * (1.0 - r)) - 1.0);
    if (g == Grade::hard) growth = growth * w[15];
    if (g == Grade::easy) growth = growth * w[16];
    return s.stability * (1.0 + growth);
}

template <class T>
T stabilityAfterLapse(const Weights<T>& w, const MemoryState<T>& s, const T& r) {
    using std::exp;
    using std::pow;
    const T lapse = w[11] * pow(s.difficulty, -w[12]) * (pow(s.stability + 1.0, w[13]) - 1.0) *
                    exp(w[14] * (1.0 - r));
    const T ceiling = s.stability / exp(w[17] * w[18]);
    return lapse < ceiling ? lapse : ceiling;
}

// Stability after a second judgement on the same day: a right answer never
// lowers it, so answering a question many times in one sitting cannot
// inflate it either.
template <class T>
T stabilitySameDay(const Weights<T>& w, const T& stability, Grade g) {
    using std::exp;
    using std::pow;
    T change = exp(w[17] * (detail::gradeValue(g) - 3.0 + w[18])) * pow(stability, -w[19]);
    if (static_cast<int>(g) >= static_cast<int>(Grade::good) && change < 1.0) change = T(1.0);
    return stability * change;
}

// The state after a judgement `days` whole days after the previous one.
template <class T>
MemoryState<T> nextState(const Weights<T>& w, const MemoryState<T>& s, double days, Grade g) {
    T stability;
    if (days < 1.0) {
        stability = stabilitySameDay(w, s.stability, g);
    } else {
        const T r = retrievability(w, days, s.stability);
        stability =
            g == Grade::again ? stabilityAfterLapse(w, s, r) : stabilityAfterRecall(w, s, r, g);
    }
    return {detail::atLeast(stability, kMinStability), nextDifficulty(w, s.difficulty, g)};
}

// The whole days until a question of this stability is next due, for the
// desired retention: at least 1, at most kMaxInterval.
inline int nextInterval(const Parameters& w, double stability, double retention) {
    const double days = stability / factor(w) * (std::pow(retention, 1.0 / decay(w)) - 1.0);
    const double rounded = std::round(days);
    if (!(rounded >= 1.0)) return 1;
    if (rounded > kMaxInterval) return kMaxInterval;
    return static_cast<int>(rounded);
}

}  // namespace questioneer::fsrs
