// The scores of predictions and the time-series split they are taken on.
#include <gtest/gtest.h>

#include <cmath>

#include "study/ModelEvaluation.h"

namespace questioneer::fsrs {
namespace {

TEST(ModelEvaluation, ScoresByHand) {
    const Prediction p[] = {{0.9, true}, {0.8, false}, {0.8, true}, {0.3, false}};
    const Scores s = scorePredictions(p);
    EXPECT_EQ(s.reviews, 4U);
    EXPECT_NEAR(s.logLoss, -(std::log(0.9) + std::log(0.2) + std::log(0.8) + std::log(0.7)) / 4,
                1e-12);
    // Bins 18 (0.9 against 1), 16 (0.8 twice against 1/2), 6 (0.3 against 0):
    // (0.1^2 + 2 * 0.3^2 + 0.3^2) / 4.
    EXPECT_NEAR(s.rmseBins, std::sqrt(0.28 / 4), 1e-12);
    // Of the four pairs of a pass and a fail, three are ordered and one tied.
    EXPECT_NEAR(s.auc, 3.5 / 4, 1e-12);

    const Prediction allPassed[] = {{0.5, true}, {0.7, true}};
    EXPECT_TRUE(std::isnan(scorePredictions(allPassed).auc));
}

TEST(ModelEvaluation, FourFifthsScoredInTimeOrderOnTheSameReviews) {
    // 12 questions, each reviewed on days 0 and 2 (one scored review each):
    // the fifths by count cut at 2, 4, 7 and 9, so 10 are scored.
    std::vector<DatedReview> log;
    for (std::uint32_t c = 0; c < 12; ++c) log.push_back({c, 0, Grade::good});
    for (std::uint32_t c = 0; c < 12; ++c)
        log.push_back({c, 2, c % 3 == 0 ? Grade::again : Grade::good});
    // Fewer scored reviews before each part than asked: fitted is the defaults.
    const Evaluation e = evaluateModels(log, 1000);
    EXPECT_EQ(e.reviews, 24U);
    EXPECT_EQ(e.scored, 12U);
    EXPECT_EQ(e.defaults.reviews, 10U);
    EXPECT_EQ(e.fitted.reviews, 10U);
    EXPECT_EQ(e.mean.reviews, 10U);
    EXPECT_EQ(e.fitted.logLoss, e.defaults.logLoss);
    EXPECT_EQ(e.partsOnDefaults, (std::vector<int>{2, 3, 4, 5}));
    // The mean is the whole log's pass rate, 8 of 12, on questions 2 to 11.
    const double mean = 8.0 / 12;
    const double expected = -(7 * std::log(mean) + 3 * std::log(1 - mean)) / 10;
    EXPECT_NEAR(e.mean.logLoss, expected, 1e-12);
    EXPECT_NEAR(e.mean.rmseBins, std::abs(mean - 0.7), 1e-12);
}

}  // namespace
}  // namespace questioneer::fsrs
