// Fitting the memory model to a real review log (bench/data/fsrs-review-log:
// 12,580 reviews of 1,205 questions by one learner), printed, not judged:
//
// - the evaluation table of `questioneer-bank evaluate` on it, beside the
//   figures an independent evaluation of FSRS's reference implementation
//   gives with the default parameters (6,032 scored reviews; on parts 2 to
//   5, 4,826), and the target for the fitted row (a log loss at most 0.95x
//   the defaults');
// - how long fitting the whole log takes on one core (the target: 10 s),
//   the best of several runs.
//
// Days are counted in UTC, the day rule that gives the 6,032 scored reviews.
//
//   build/bench/bench_fsrs_fit [LOG.CSV]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "study/FsrsFit.h"
#include "study/ModelEvaluation.h"
#include "study/ReviewLogCsv.h"

namespace {

using namespace questioneer;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

struct Reference {
    const char* what;
    double logLoss, rmseBins, auc;
};

void printScores(const char* name, const fsrs::Scores& s, const Reference& ref) {
    std::printf("%-34s %6zu  %8.4f  %10.4f  %7.4f\n", name, s.reviews, s.logLoss, s.rmseBins,
                s.auc);
    std::printf("%-34s %6s  %8.3f  %10.3f  %7.3f   (gap %+.4f %+.4f %+.4f)\n", ref.what, "",
                ref.logLoss, ref.rmseBins, ref.auc, s.logLoss - ref.logLoss,
                s.rmseBins - ref.rmseBins, s.auc - ref.auc);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", "UTC", 1);
    tzset();
    const char* path =
        argc > 1 ? argv[1] : QUESTIONEER_BENCH_DATA "/fsrs-review-log/review_log.csv";
    std::ifstream in(path, std::ios::binary);
    ReviewLogCsv csv = readReviewLogCsv(in);
    if (!in.eof() || !csv.problems.empty()) {
        std::fprintf(stderr, "bench_fsrs_fit: cannot read %s\n", path);
        return 1;
    }
    const std::vector<DatedReview> log = datedReviews(std::move(csv.reviews));
    const fsrs::ReviewSeries series(log);
    std::printf("%s: %zu reviews of %zu questions, %zu scored (days in UTC)\n\n", path,
                series.reviews(), series.cards(), series.scored());

    std::printf("%-34s %6s  %8s  %10s  %7s\n", "", "reviews", "log loss", "RMSE(bins)", "AUC");
    printScores("defaults, all scored reviews",
                fsrs::scorePredictions(fsrs::predictions(series, fsrs::kDefaultParameters)),
                {"  reference", 0.483, 0.063, 0.709});
    const auto start = Clock::now();
    const fsrs::Evaluation e = fsrs::evaluateModels(log, 400);
    const double evaluating = std::chrono::duration<double>(Clock::now() - start).count();
    printScores("defaults, parts 2 to 5", e.defaults, {"  reference", 0.459, 0.082, 0.651});
    std::printf(
        "%-34s %6zu  %8.4f  %10.4f  %7.4f   (target: log loss <= %.4f, 0.95x defaults;"
        " <= 0.436 against the reference)\n",
        "fitted, parts 2 to 5", e.fitted.reviews, e.fitted.logLoss, e.fitted.rmseBins, e.fitted.auc,
        0.95 * e.defaults.logLoss);
    std::printf("%-34s %6zu  %8.4f  %10.4f  %7.4f   (reference log loss 0.471)\n",
                "mean, parts 2 to 5", e.mean.reviews, e.mean.logLoss, e.mean.rmseBins, e.mean.auc);
    std::printf("\nthe evaluation (4 fits) took %.2f s\n\n", evaluating);

    double best = 1e30;
    double cpu = 0;
    fsrs::Parameters fitted{};
    for (int i = 0; i < kRuns; ++i) {
        const std::clock_t cpuStart = std::clock();
        const auto wallStart = Clock::now();
        fitted = fsrs::fitParameters(fsrs::ReviewSeries(log));
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        if (wall < best) {
            best = wall;
            cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        }
    }
    std::printf(
        "fitting the whole log: %.3f s (%.3f s of processor time, one thread; target 10 s),"
        " best of %d\n",
        best, cpu, kRuns);
    std::printf("log loss on all scored reviews: %.4f with the defaults, %.4f fitted\n",
                fsrs::logLoss(series, fsrs::kDefaultParameters), fsrs::logLoss(series, fitted));
    std::printf("w0 to w20:");
    for (const double w : fitted) std::printf(" %.4f", w);
    std::printf("\n");
    return 0;
}
