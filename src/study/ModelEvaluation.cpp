/*
 * Measures how well predicted recall matches the reviews' real outcomes, for default parameters,
 * fitted ones and a constant mean. evaluateModels cuts the predictions into consecutive parts,
 * fits on the log before each part and scores that part, so fitted parameters never see the
 * reviews they are scored on. The first part serves only as training, and all three rows cover the
 * same later predictions. evaluationTable prints the result as text.
 */
#include "study/ModelEvaluation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace questioneer::fsrs {

namespace {

constexpr std::size_t kBins = 20;
// Keeps the logarithm finite: a sure but wrong prediction costs about 13.8, not infinity.
constexpr double kSure = 1e-6;

// Weights each bin's squared gap between mean recall and pass rate by its count. The input must
// not be empty, which scorePredictions sees to.
double rmseOverBins(std::span<const Prediction> predictions) {
    struct Bin {
        double count = 0;
        double recall = 0;
        double passes = 0;
    };
    std::array<Bin, kBins> bins{};
    for (const Prediction& p : predictions) {
        // A recall of 0.93 goes to bin 18; 1.0 would give 20 and is held to the last bin, 19.
        const auto at =
            std::min(static_cast<std::size_t>(std::max(p.recall, 0.0) * kBins), kBins - 1);
        bins[at].count += 1;
        bins[at].recall += p.recall;
        bins[at].passes += p.pass ? 1 : 0;
    }
    double sum = 0;
    for (const Bin& b : bins) {
        if (b.count == 0) continue;
        const double gap = (b.recall - b.passes) / b.count;
        sum += b.count * gap * gap;
    }
    return std::sqrt(sum / static_cast<double>(predictions.size()));
}

// The Mann-Whitney form: the passed reviews' mean rank among all, ties
// sharing the mean of their ranks.
double areaUnderCurve(std::span<const Prediction> predictions) {
    std::vector<Prediction> sorted(predictions.begin(), predictions.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const Prediction& a, const Prediction& b) { return a.recall < b.recall; });
    double passRanks = 0;
    double passes = 0;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        double tiedPasses = 0;
        while (j < sorted.size() && sorted[j].recall == sorted[i].recall)
            tiedPasses += sorted[j++].pass;
        // Ranks i + 1 to j: their mean for each.
        passRanks += tiedPasses * (static_cast<double>(i + 1 + j) / 2.0);
        passes += tiedPasses;
        i = j;
    }
    const double fails = static_cast<double>(sorted.size()) - passes;
    // With passes only or fails only there is no pair to compare, and the division would be by
    // zero.
    if (passes == 0 || fails == 0) return std::numeric_limits<double>::quiet_NaN();
    // Recalls 0.5 (fail), 0.8 (pass), 0.8 (fail) and 0.9 (pass) rank 1, 2.5, 2.5 and 4. The passes
    // sum to 6.5, less 3 is 3.5, over 4 pairs is 0.875.
    return (passRanks - passes * (passes + 1) / 2.0) / (passes * fails);
}

}  // namespace

Scores scorePredictions(std::span<const Prediction> predictions) {
    Scores s;
    s.reviews = predictions.size();
    if (predictions.empty()) return s;
    double loss = 0;
    for (const Prediction& p : predictions) {
        const double r = std::clamp(p.recall, kSure, 1.0 - kSure);
        loss -= p.pass ? std::log(r) : std::log(1.0 - r);
    }
    s.logLoss = loss / static_cast<double>(predictions.size());
    s.rmseBins = rmseOverBins(predictions);
    s.auc = areaUnderCurve(predictions);
    return s;
}

Evaluation evaluateModels(std::span<const DatedReview> log, std::size_t minimumScored,
                          const FitOptions& options) {
    Evaluation e;
    e.reviews = log.size();
    const ReviewSeries whole(log);
    const std::vector<Prediction> byDefaults = predictions(whole, kDefaultParameters);
    const std::size_t n = byDefaults.size();
    e.scored = n;
    // Multiplying before dividing spreads the remainder: 10 predictions in 4 parts would be cut at
    // 0, 2, 5, 7 and 10.
    const auto cut = [n](int part) {
        return n * static_cast<std::size_t>(part) / kEvaluationParts;
    };
    const std::span<const Prediction> scoredParts(
        byDefaults.begin() + static_cast<std::ptrdiff_t>(cut(1)), byDefaults.end());
    e.defaults = scorePredictions(scoredParts);

    double passes = 0;
    for (const Prediction& p : byDefaults) passes += p.pass;
    std::vector<Prediction> byMean(scoredParts.begin(), scoredParts.end());
    // One recall for all makes every rank tied, so this row's AUC is 0.5, or NaN when the outcomes
    // are all alike.
    for (Prediction& p : byMean) p.recall = n == 0 ? 0.0 : passes / static_cast<double>(n);
    e.mean = scorePredictions(byMean);

    std::vector<Prediction> byFitted;
    for (int part = 1; part < kEvaluationParts; ++part) {
        // Fewer predictions than parts leave some parts empty; skipping them avoids a needless fit
        // and, with no predictions at all, a read past the end of byDefaults.
        if (cut(part) == cut(part + 1)) continue;
        // Trained on every review before the part's first scored one.
        const std::uint32_t first = byDefaults[cut(part)].review;
        // The review's index serves as a count, so the training log stops just before it.
        const ReviewSeries training(log.first(first));
        Parameters w = kDefaultParameters;
        if (training.scored() >= minimumScored) {
            w = fitParameters(training, options);
        } else {
            e.partsOnDefaults.push_back(part + 1);
        }
        // Predicted over the whole log, so that the part's reviews keep their earlier history;
        // only the part's slice is kept. The cuts come from byDefaults, so this relies on the same
        // predictions in the same order for any parameters.
        const std::vector<Prediction> all = predictions(whole, w);
        byFitted.insert(byFitted.end(), all.begin() + static_cast<std::ptrdiff_t>(cut(part)),
                        all.begin() + static_cast<std::ptrdiff_t>(cut(part + 1)));
    }
    e.fitted = scorePredictions(byFitted);
    return e;
}

std::string evaluationTable(const Evaluation& e) {
    std::string out = "            reviews  log loss  RMSE(bins)     AUC\n";
    const auto row = [&out](const char* name, const Scores& s) {
        char auc[16];
        if (std::isnan(s.auc)) {
            // A dash padded to the width of a number keeps the column aligned when there is no
            // AUC.
            std::snprintf(auc, sizeof auc, "%7s", "-");
        } else {
            std::snprintf(auc, sizeof auc, "%7.4f", s.auc);
        }
        char line[96];
        std::snprintf(line, sizeof line, "%-10s %8zu  %8.4f  %10.4f  %s\n", name, s.reviews,
                      s.logLoss, s.rmseBins, auc);
        out += line;
    };
    row("defaults", e.defaults);
    row("fitted", e.fitted);
    row("mean", e.mean);
    return out;
}

}  // namespace questioneer::fsrs
