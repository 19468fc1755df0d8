#include "study/FsrsFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>

#include "study/Dual.h"

namespace questioneer::fsrs {

namespace {

using Number = Dual<kParameterCount>;

// Predictions this close to 0 or 1 are taken as that bound, so that one
// sure and wrong prediction cannot make the loss infinite.
constexpr double kSureRecall = 1e-6;

// Runs the recurrences over one card's reviews, calling `onScored(step, R)`
// with the predicted recall of each scored review before it is applied.
template <class T, class OnScored>
void replayCard(const Weights<T>& w, std::span<const ReviewStep> steps, OnScored&& onScored) {
    MemoryState<T> state = firstState(w, steps.front().grade);
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const ReviewStep& step = steps[i];
        if (isScored(step)) onScored(step, retrievability(w, step.days, state.stability));
        state = nextState(w, state, step.days, step.grade);
    }
}

template <class T>
T reviewLoss(const T& recall, bool pass) {
    using std::log;
    T r = recall;
    if (r < kSureRecall) r = T(kSureRecall);
    if (r > 1.0 - kSureRecall) r = T(1.0 - kSureRecall);
    return pass ? -log(r) : -log(1.0 - r);
}

Weights<Number> variables(const Parameters& w) {
    Weights<Number> x;
    for (std::size_t i = 0; i < kParameterCount; ++i) x[i] = Number::variable(w[i], i);
    return x;
}

Parameters clampedToBounds(Parameters w) {
    for (std::size_t i = 0; i < kParameterCount; ++i)
        w[i] = std::clamp(w[i], kLowerBounds[i], kUpperBounds[i]);
    return w;
}

}  // namespace

ReviewSeries::ReviewSeries(std::span<const DatedReview> reviews) {
    // Each card's reviews keep their time order: a counting sort by card.
    std::uint32_t cardCount = 0;
    for (const DatedReview& r : reviews) cardCount = std::max(cardCount, r.card + 1);
    std::vector<std::uint32_t> count(cardCount, 0);
    for (const DatedReview& r : reviews) ++count[r.card];
    // Cards the reviews do not name are left out.
    std::vector<std::uint32_t> slot(cardCount, 0);
    starts_.push_back(0);
    std::uint32_t next = 0;
    for (std::uint32_t c = 0; c < cardCount; ++c) {
        slot[c] = next;
        next += count[c];
        if (count[c] > 0) starts_.push_back(next);
    }
    steps_.resize(reviews.size());
    std::vector<Day> lastDay(cardCount, 0);
    std::vector<bool> seen(cardCount, false);
    for (std::size_t i = 0; i < reviews.size(); ++i) {
        const DatedReview& r = reviews[i];
        const float days =
            seen[r.card] ? static_cast<float>(std::max(r.day - lastDay[r.card], 0)) : 0.0F;
        steps_[slot[r.card]++] = {days, r.grade, static_cast<std::uint32_t>(i)};
        lastDay[r.card] = r.day;
        seen[r.card] = true;
    }
    scoredOf_.resize(cards());
    for (std::size_t c = 0; c < cards(); ++c) {
        const auto steps = card(c);
        scoredOf_[c] =
            static_cast<std::uint32_t>(std::count_if(steps.begin() + 1, steps.end(), isScored));
        scored_ += scoredOf_[c];
    }
}

double logLoss(const ReviewSeries& series, const Parameters& w) {
    double total = 0;
    for (std::size_t c = 0; c < series.cards(); ++c) {
        replayCard(w, series.card(c), [&total](const ReviewStep& step, double recall) {
            total += reviewLoss(recall, passed(step.grade));
        });
    }
    return series.scored() == 0 ? 0.0 : total / static_cast<double>(series.scored());
}

LossGradient logLossGradient(const ReviewSeries& series, const Parameters& w,
                             std::span<const std::uint32_t> cards) {
    const Weights<Number> x = variables(w);
    Number total;
    std::size_t scored = 0;
    const auto addCard = [&](std::size_t c) {
        replayCard(x, series.card(c), [&total](const ReviewStep& step, const Number& recall) {
            total += reviewLoss(recall, passed(step.grade));
        });
        scored += series.scoredOf(c);
    };
    if (cards.empty()) {
        for (std::size_t c = 0; c < series.cards(); ++c) addCard(c);
    } else {
        for (const std::uint32_t c : cards) addCard(c);
    }
    LossGradient result;
    if (scored == 0) return result;
    const double n = static_cast<double>(scored);
    result.loss = total.value / n;
    for (std::size_t i = 0; i < kParameterCount; ++i) result.gradient[i] = total.grad[i] / n;
    return result;
}

std::vector<Prediction> predictions(const ReviewSeries& series, const Parameters& w) {
    std::vector<Prediction> out;
    out.reserve(series.scored());
    for (std::size_t c = 0; c < series.cards(); ++c) {
        replayCard(w, series.card(c), [&out](const ReviewStep& step, double recall) {
            out.push_back({recall, passed(step.grade), step.review});
        });
    }
    std::sort(out.begin(), out.end(),
              [](const Prediction& a, const Prediction& b) { return a.review < b.review; });
    return out;
}

namespace {

// The cards in a shuffled order, cut into batches of about `reviews`
// scored reviews each. The shuffle is the project's own (Fisher-Yates on
// a fixed generator), so that every standard library gives the same one.
std::vector<std::vector<std::uint32_t>> batches(const ReviewSeries& series, std::size_t reviews,
                                                std::mt19937_64& random) {
    std::vector<std::uint32_t> order;
    for (std::size_t c = 0; c < series.cards(); ++c)
        if (series.scoredOf(c) > 0) order.push_back(static_cast<std::uint32_t>(c));
    for (std::size_t i = order.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(random() % i);
        std::swap(order[i - 1], order[j]);
    }
    std::vector<std::vector<std::uint32_t>> out(1);
    std::size_t inBatch = 0;
    for (const std::uint32_t c : order) {
        if (inBatch >= reviews) {
            out.emplace_back();
            inBatch = 0;
        }
        out.back().push_back(c);
        inBatch += series.scoredOf(c);
    }
    return out;
}

// Adam, each step followed by a projection back into the bounds.
class Adam {
public:
    explicit Adam(double rate) : rate_(rate) {}
    void step(Parameters& w, const Parameters& gradient, double rateScale) {
        constexpr double kBeta1 = 0.9;
        constexpr double kBeta2 = 0.999;
        constexpr double kEpsilon = 1e-8;
        ++t_;
        const double correction1 = 1.0 - std::pow(kBeta1, t_);
        const double correction2 = 1.0 - std::pow(kBeta2, t_);
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            m_[i] = kBeta1 * m_[i] + (1.0 - kBeta1) * gradient[i];
            v_[i] = kBeta2 * v_[i] + (1.0 - kBeta2) * gradient[i] * gradient[i];
            const double mHat = m_[i] / correction1;
            const double vHat = v_[i] / correction2;
            w[i] -= rate_ * rateScale * mHat / (std::sqrt(vHat) + kEpsilon);
        }
        w = clampedToBounds(w);
    }

private:
    double rate_;
    int t_ = 0;
    Parameters m_{};
    Parameters v_{};
};

}  // namespace

Parameters fitParameters(const ReviewSeries& series, const FitOptions& options) {
    Parameters w = kDefaultParameters;
    if (series.scored() == 0) return w;
    if (options.initialStabilities) w = withInitialStabilities(series, w);
    std::mt19937_64 random(options.seed);
    std::vector<std::vector<std::vector<std::uint32_t>>> plan;
    plan.push_back(batches(series, options.batchReviews, random));
    const std::size_t perEpoch = plan.back().size();
    const auto epochs = std::clamp<std::size_t>((options.steps + perEpoch - 1) / perEpoch, 1,
                                                static_cast<std::size_t>(options.epochs));
    std::size_t steps = perEpoch;
    while (plan.size() < epochs) {
        plan.push_back(batches(series, options.batchReviews, random));
        steps += plan.back().size();
    }
    // The rate falls from its start to 0 along half a cosine.
    Adam adam(options.learningRate);
    std::size_t done = 0;
    for (const auto& epoch : plan) {
        for (const auto& batch : epoch) {
            const double scale =
                0.5 * (1.0 + std::cos(std::numbers::pi * static_cast<double>(done) /
                                      static_cast<double>(steps)));
            adam.step(w, logLossGradient(series, w, batch).gradient, scale);
            ++done;
        }
    }
    return w;
}

namespace {

// Second reviews that came straight after a lone first one: how many there
// were and how many passed, by the days between.
using PassCounts = std::map<float, std::pair<double, double>>;

// The stability whose forgetting curve gives those second reviews the
// lowest log loss: a golden-section search over its logarithm.
double bestStability(const Parameters& w, const PassCounts& counts) {
    const auto loss = [&](double logStability) {
        const double stability = std::exp(logStability);
        double total = 0;
        for (const auto& [days, seen] : counts) {
            const double r =
                std::clamp(retrievability(w, days, stability), kSureRecall, 1.0 - kSureRecall);
            total -= seen.second * std::log(r) + (seen.first - seen.second) * std::log(1.0 - r);
        }
        return total;
    };
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double low = std::log(kLowerBounds[0]);
    double high = std::log(kUpperBounds[0]);
    for (int i = 0; i < 100; ++i) {
        const double a = high - golden * (high - low);
        const double b = low + golden * (high - low);
        if (loss(a) < loss(b)) {
            high = b;
        } else {
            low = a;
        }
    }
    return std::exp((low + high) / 2.0);
}

}  // namespace

Parameters withInitialStabilities(const ReviewSeries& series, Parameters w) {
    // Fewer second reviews than this say too little about a grade.
    constexpr double kEnough = 20;
    std::array<PassCounts, 4> byGrade;
    for (std::size_t c = 0; c < series.cards(); ++c) {
        const auto steps = series.card(c);
        // A first day with more reviews leaves the question in another state.
        if (steps.size() < 2 || !isScored(steps[1])) continue;
        auto& seen = byGrade[static_cast<std::size_t>(steps[0].grade) - 1][steps[1].days];
        seen.first += 1;
        seen.second += passed(steps[1].grade) ? 1 : 0;
    }
    for (std::size_t g = 0; g < byGrade.size(); ++g) {
        double total = 0;
        for (const auto& entry : byGrade[g]) total += entry.second.first;
        if (total >= kEnough) w[g] = bestStability(w, byGrade[g]);
    }
    // A better grade never starts a question less stable.
    for (std::size_t g = 1; g < byGrade.size(); ++g) w[g] = std::max(w[g], w[g - 1]);
    return clampedToBounds(w);
}

}  // namespace questioneer::fsrs
