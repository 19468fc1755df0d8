#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "study/DatedReview.h"
#include "study/Fsrs.h"

namespace questioneer::fsrs {

// Fitting the memory model's 21 parameters to one learner's review log.
//
// A review is scored when it comes at least one whole day after the
// question's previous review: the recall the model predicts for it, from
// the question's reviews before it, against whether it passed (any grade
// but Again). Reviews on the same day as the previous one change the state
// as the recurrences say but are not scored. The loss is the mean log loss
// of the scored reviews.

// FSRS's bounds, which every fitted parameter stays within.
inline constexpr Parameters kLowerBounds{0.001, 0.001, 0.001, 0.001, 1.0,   0.001, 0.001,
                                         0.001, 0.0,   0.0,   0.001, 0.001, 0.001, 0.001,
                                         0.0,   0.0,   1.0,   0.0,   0.0,   0.0,   0.1};
inline constexpr Parameters kUpperBounds{100.0, 100.0, 100.0, 100.0, 10.0, 4.0,  4.0,
                                         0.75,  4.5,   0.8,   3.5,   5.0,  0.25, 0.9,
                                         4.0,   1.0,   6.0,   2.0,   2.0,  0.8,  0.8};

// One review as the model sees it.
struct ReviewStep {
    float days = 0;  // whole days since the question's previous review
    Grade grade = Grade::good;
    std::uint32_t review = 0;  // its place in the log, in time order
};

// A log arranged for the model: question after question, each one's reviews
// in time order.
class ReviewSeries {
public:
    // `reviews` in time order, as datedReviews gives them.
    explicit ReviewSeries(std::span<const DatedReview> reviews);

    std::size_t cards() const { return starts_.size() - 1; }
    std::span<const ReviewStep> card(std::size_t i) const {
        return {steps_.data() + starts_[i], steps_.data() + starts_[i + 1]};
    }
    std::size_t reviews() const { return steps_.size(); }
    std::size_t scored() const { return scored_; }
    std::size_t scoredOf(std::size_t card) const { return scoredOf_[card]; }

private:
    std::vector<ReviewStep> steps_;
    std::vector<std::uint32_t> starts_;    // cards() + 1 offsets into steps_
    std::vector<std::uint32_t> scoredOf_;  // scored reviews of each card
    std::size_t scored_ = 0;
};

inline bool isScored(const ReviewStep& step) {
    return step.days >= 1.0F;
}
inline bool passed(Grade g) {
    return g != Grade::again;
}

// The mean log loss over the scored reviews (0 when none is).
double logLoss(const ReviewSeries& series, const Parameters& w);

struct LossGradient {
    double loss = 0;
    Parameters gradient{};
};
// The loss and its gradient by every parameter, over the scored reviews of
// the cards named (all of them when `cards` is empty).
LossGradient logLossGradient(const ReviewSeries& series, const Parameters& w,
                             std::span<const std::uint32_t> cards = {});

// The predicted recall of each scored review.
struct Prediction {
    double recall = 0;
    bool pass = false;
    std::uint32_t review = 0;  // its place in the log, in time order
};
// In time order.
std::vector<Prediction> predictions(const ReviewSeries& series, const Parameters& w);

struct FitOptions {
    // Passes over the log: as many as make about `steps` steps, at least
    // one and at most `epochs`, so that a large log costs a pass or two.
    int epochs = 100;
    std::size_t steps = 1200;
    std::size_t batchReviews = 512;  // scored reviews in one step, about
    double learningRate = 0.02;
    std::uint64_t seed = 2023;
    // w0..w3 first set from the pass rates of second reviews
    bool initialStabilities = true;
};

// Parameters fitted to the log, starting from the defaults, within the
// bounds. The same log and options give the same parameters.
Parameters fitParameters(const ReviewSeries& series, const FitOptions& options = {});

// The initial stabilities w0..w3 estimated from how often a question's
// second review passed, by the grade of its first and the days between
// them; the others are kept.
Parameters withInitialStabilities(const ReviewSeries& series, Parameters w);

}  // namespace questioneer::fsrs
