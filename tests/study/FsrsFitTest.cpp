// The loss the optimiser fits, its gradient, and the fit itself: bounds,
// determinism, and a better fit than the defaults on a log that the
// defaults do not describe.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "study/FsrsFit.h"

namespace questioneer::fsrs {
namespace {

using G = Grade;

std::vector<DatedReview> reviewsOf(std::initializer_list<DatedReview> reviews) {
    return reviews;
}

// Two questions: the first passes after 3 days, is missed again that day
// (applied, not scored) and missed a week later; the second, missed at
// first, passes the next day. The expected figures are worked out from the
// formulas by a separate calculation:
//   R(3 days, S = w2)             = 0.88094795576594187
//   after Good at 3, Again same day: S = 4.1299317810154443, D = 7.392238132342694
//   R(7 days, S = 4.12993...)     = 0.85988858781036037 (a fail)
//   R(1 day, S = w0)              = 0.76619573022841425
// and the mean of -ln 0.88095, -ln (1 - 0.85989) and -ln 0.76620.
TEST(FsrsLoss, SmallLogByHand) {
    const auto log = reviewsOf({{0, 0, G::good},
                                {1, 0, G::again},
                                {1, 1, G::good},
                                {0, 3, G::good},
                                {0, 3, G::again},
                                {0, 10, G::again}});
    const ReviewSeries series(log);
    EXPECT_EQ(series.reviews(), 6U);
    EXPECT_EQ(series.scored(), 3U);
    EXPECT_NEAR(logLoss(series, kDefaultParameters), 0.78613057324236346, 1e-12);

    const std::vector<Prediction> p = predictions(series, kDefaultParameters);
    ASSERT_EQ(p.size(), 3U);
    // In the log's time order: the review at place 2 first.
    EXPECT_EQ(p[0].review, 2U);
    EXPECT_NEAR(p[0].recall, 0.76619573022841425, 1e-12);
    EXPECT_TRUE(p[0].pass);
    EXPECT_NEAR(p[1].recall, 0.88094795576594187, 1e-12);
    EXPECT_NEAR(p[2].recall, 0.85988858781036037, 1e-12);
    EXPECT_FALSE(p[2].pass);
}

// One scored review, 3 days after a first Good: loss = -ln R with
// R = (1 + F t / w2)^d, d = -w20, F = 0.9^(1/d) - 1, so only w2 and w20
// move it. By hand:
//   d loss / d w2  = d F t / (w2^2 (1 + F t / w2))
//   d loss / d w20 = ln(1 + F t / w2) - d (t / w2) F' / (1 + F t / w2),
//                    F' = 0.9^(1/d) ln 0.9 / d^2
TEST(FsrsLoss, GradientOfOneReviewByHand) {
    const auto log = reviewsOf({{0, 0, G::good}, {0, 3, G::good}});
    const LossGradient g = logLossGradient(ReviewSeries(log), kDefaultParameters);
    EXPECT_NEAR(g.loss, 0.12675672883636663, 1e-12);
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        SCOPED_TRACE(i);
        const double expected = i == 2    ? -0.037469340983898869
                                : i == 20 ? 0.048456971130320659
                                          : 0.0;
        EXPECT_NEAR(g.gradient[i], expected, 1e-12);
    }
}

// A log that reaches every branch of the recurrences: all four grades,
// first judgements of each, same-day reviews right and wrong, lapses.
std::vector<DatedReview> everyBranch() {
    return reviewsOf({{0, 0, G::again},  {1, 0, G::hard},  {2, 0, G::good},  {3, 0, G::easy},
                      {0, 0, G::good},   {1, 2, G::easy},  {2, 3, G::again}, {3, 5, G::hard},
                      {0, 2, G::good},   {2, 3, G::good},  {1, 9, G::again}, {0, 9, G::hard},
                      {3, 20, G::good},  {2, 30, G::good}, {1, 30, G::good}, {0, 40, G::again},
                      {3, 41, G::again}, {2, 70, G::easy}, {1, 71, G::hard}, {0, 72, G::good}});
}

TEST(FsrsLoss, GradientAgreesWithFiniteDifferences) {
    const ReviewSeries series(everyBranch());
    Parameters elsewhere = kDefaultParameters;
    for (std::size_t i = 0; i < kParameterCount; ++i)
        elsewhere[i] = kLowerBounds[i] + 0.37 * (kUpperBounds[i] - kLowerBounds[i]);
    for (const Parameters& w : {kDefaultParameters, elsewhere}) {
        const LossGradient g = logLossGradient(series, w);
        EXPECT_DOUBLE_EQ(g.loss, logLoss(series, w));
        for (std::size_t i = 0; i < kParameterCount; ++i) {
            SCOPED_TRACE(i);
            const double h = 1e-6 * std::max(1.0, std::abs(w[i]));
            Parameters up = w;
            Parameters down = w;
            up[i] += h;
            down[i] -= h;
            const double numeric = (logLoss(series, up) - logLoss(series, down)) / (2 * h);
            EXPECT_NEAR(g.gradient[i], numeric, 1e-6 + 1e-5 * std::abs(numeric));
        }
    }
}

// Reviews drawn from a learner whose memory follows other parameters than
// the defaults (far more stable first judgements, a slower decay).
std::vector<DatedReview> simulatedLearner(std::uint64_t seed, int cards) {
    Parameters truth = kDefaultParameters;
    truth[0] = 2.0;
    truth[2] = 12.0;
    truth[8] = 2.4;
    truth[20] = 0.45;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<DatedReview> log;
    for (int c = 0; c < cards; ++c) {
        const auto card = static_cast<std::uint32_t>(c);
        Day day = c % 30;
        Grade g = chance(random) < 0.6 ? G::good : G::again;
        log.push_back({card, day, g});
        MemoryState<double> s = firstState(truth, g);
        for (int k = 0; k < 8; ++k) {
            const int gap = 1 + static_cast<int>(chance(random) * 2.0 * s.stability);
            const double r = retrievability(truth, gap, s.stability);
            g = chance(random) < r ? G::good : G::again;
            day += gap;
            log.push_back({card, day, g});
            s = nextState(truth, s, gap, g);
        }
    }
    std::stable_sort(log.begin(), log.end(),
                     [](const DatedReview& a, const DatedReview& b) { return a.day < b.day; });
    return log;
}

TEST(FsrsFit, LowersTheLossStaysWithinBoundsAndRepeatsItself) {
    const ReviewSeries series(simulatedLearner(7, 300));
    const Parameters fitted = fitParameters(series);
    EXPECT_LT(logLoss(series, fitted), 0.97 * logLoss(series, kDefaultParameters));
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(fitted[i], kLowerBounds[i]);
        EXPECT_LE(fitted[i], kUpperBounds[i]);
    }
    EXPECT_EQ(fitParameters(series), fitted);
}

TEST(FsrsFit, StaysWithinBoundsWhereTheLossPullsPastThem) {
    // Every review passes however long the wait: the stabilities and the
    // growth want to go beyond any bound.
    std::vector<DatedReview> log;
    for (std::uint32_t c = 0; c < 200; ++c) {
        Day day = 0;
        for (int k = 0; k < 6; ++k, day += 1 + 40 * k) log.push_back({c, day, G::good});
    }
    std::stable_sort(log.begin(), log.end(),
                     [](const DatedReview& a, const DatedReview& b) { return a.day < b.day; });
    const Parameters fitted = fitParameters(ReviewSeries(log));
    bool reachedOne = false;
    for (std::size_t i = 0; i < kParameterCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(fitted[i], kLowerBounds[i]);
        EXPECT_LE(fitted[i], kUpperBounds[i]);
        reachedOne = reachedOne || fitted[i] == kLowerBounds[i] || fitted[i] == kUpperBounds[i];
    }
    EXPECT_TRUE(reachedOne);
}

TEST(FsrsFit, InitialStabilitiesFromSecondReviews) {
    // Questions first judged Good, seen once more 10 days later: 90 % pass,
    // so the first stability is about 10 days. Again has too few to say.
    std::vector<DatedReview> log;
    for (std::uint32_t c = 0; c < 100; ++c) {
        log.push_back({c, 0, G::good});
        log.push_back({c, 10, c % 10 == 0 ? G::again : G::good});
    }
    log.push_back({100, 0, G::again});
    log.push_back({100, 1, G::good});
    const Parameters w = withInitialStabilities(ReviewSeries(log), kDefaultParameters);
    EXPECT_NEAR(w[2], 10.0, 0.01);
    EXPECT_EQ(w[0], kDefaultParameters[0]);
    EXPECT_EQ(w[1], kDefaultParameters[1]);
    // Easy never starts below Good.
    EXPECT_GE(w[3], w[2]);
}

}  // namespace
}  // namespace questioneer::fsrs
