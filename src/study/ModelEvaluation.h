#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "study/FsrsFit.h"

namespace questioneer::fsrs {

// How well predicted recall matches what happened.
struct Scores {
    std::size_t reviews = 0;
    double logLoss = 0;
    // 20 equal-width bins of the prediction: the root of the count-weighted
    // mean squared difference between each bin's mean prediction and its
    // pass rate.
    double rmseBins = 0;
    // The chance that a passed review was predicted higher than a failed
    // one (ties count half); not a number when either kind is missing.
    double auc = 0;
};
Scores scorePredictions(std::span<const Prediction> predictions);

// The defaults, fitted parameters and the log's mean pass rate, each scored
// on the same reviews: the scored reviews in time order cut into 5 parts by
// count, parts 2 to 5 scored. `fitted` scores each part with parameters
// fitted to every review before that part's first one; a part with fewer
// than `minimumScored` scored reviews before it is scored with the
// defaults, as the study modes would schedule it.
struct Evaluation {
    std::size_t reviews = 0;
    std::size_t scored = 0;
    Scores defaults;
    Scores fitted;
    Scores mean;
    std::vector<int> partsOnDefaults;  // 2 to 5
};
inline constexpr int kEvaluationParts = 5;

// `log` in time order; it needs at least kEvaluationParts scored reviews.
Evaluation evaluateModels(std::span<const DatedReview> log, std::size_t minimumScored,
                          const FitOptions& options = {});

// The table of the three rows, aligned.
std::string evaluationTable(const Evaluation& e);

}  // namespace questioneer::fsrs
