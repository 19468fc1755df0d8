// optimize and evaluate.
#include "banktool/FitCommands.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>

#include "study/FsrsFit.h"
#include "study/ModelEvaluation.h"
#include "study/ReviewLogCsv.h"

namespace questioneer::banktool {

namespace {

// Fitting on fewer scored reviews than this fits their noise.
constexpr std::size_t kMinScoredReviews = 400;

struct LoadedLog {
    std::vector<DatedReview> reviews;
    std::uint32_t cards = 0;
};

// The log in time order, or nothing after the messages that say why.
std::optional<LoadedLog> loadLog(const std::string& path, Output io, int& status) {
    std::ifstream file;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file.is_open()) {
            io.err << "questioneer-bank: cannot read " << path << ": " << std::strerror(errno)
                   << "\n";
            status = kFailed;
            return std::nullopt;
        }
    }
    std::istream& in = path == "-" ? std::cin : file;
    ReviewLogCsv csv = readReviewLogCsv(in);
    if (in.bad()) {
        io.err << "questioneer-bank: cannot read " << path << ": " << std::strerror(errno) << "\n";
        status = kFailed;
        return std::nullopt;
    }
    if (!csv.problems.empty()) {
        for (const ReviewLogProblem& p : csv.problems) {
            io.err << path;
            if (p.line > 0) io.err << ":" << p.line;
            io.err << ": " << p.what << "\n";
        }
        io.err << "questioneer-bank: " << path << " is not a review log this tool can read; "
               << "nothing was done\n";
        status = kProblems;
        return std::nullopt;
    }
    return LoadedLog{datedReviews(std::move(csv.reviews)), csv.cards};
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string parameterList(const fsrs::Parameters& w) {
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.4f", i == 0 ? "" : ", ", w[i]);
        out += number;
    }
    return out;
}

}  // namespace

int optimizeCommand(const FitArguments& args, Output io) {
    int status = kDone;
    const auto log = loadLog(args.log, io, status);
    if (!log) return status;
    const fsrs::ReviewSeries series(log->reviews);
    if (series.scored() < kMinScoredReviews) {
        io.err << "questioneer-bank: " << args.log << " has "
               << counted(series.scored(), "scored review", "scored reviews")
               << " (reviews a day or more after the question's previous one); fitting needs at "
                  "least "
               << kMinScoredReviews << "\n";
        return kProblems;
    }
    const fsrs::Parameters fitted = fsrs::fitParameters(series);
    char losses[128];
    std::snprintf(losses, sizeof losses,
                  "log loss %.4f with the default parameters, %.4f with the fitted ones\n",
                  fsrs::logLoss(series, fsrs::kDefaultParameters), fsrs::logLoss(series, fitted));
    io.out << "Fitted to " << counted(series.scored(), "scored review", "scored reviews") << " ("
           << counted(series.reviews(), "review", "reviews") << " of "
           << counted(series.cards(), "question", "questions") << "): " << losses
           << "w0 to w20: " << parameterList(fitted) << "\n";
    return kDone;
}

int evaluateCommand(const FitArguments& args, Output io) {
    int status = kDone;
    const auto log = loadLog(args.log, io, status);
    if (!log) return status;
    const fsrs::ReviewSeries series(log->reviews);
    if (series.scored() < fsrs::kEvaluationParts) {
        io.err << "questioneer-bank: " << args.log << " has "
               << counted(series.scored(), "scored review", "scored reviews")
               << " (reviews a day or more after the question's previous one); an evaluation "
                  "needs at least "
               << fsrs::kEvaluationParts << "\n";
        return kProblems;
    }
    const fsrs::Evaluation e = fsrs::evaluateModels(log->reviews, kMinScoredReviews);
    io.out << counted(e.reviews, "review", "reviews") << " of "
           << counted(series.cards(), "question", "questions") << ", "
           << counted(e.scored, "scored review", "scored reviews") << " in time order, cut into "
           << fsrs::kEvaluationParts << " parts; parts 2 to 5 scored, each fitted to the reviews "
           << "before it:\n"
           << fsrs::evaluationTable(e);
    if (!e.partsOnDefaults.empty()) {
        io.out << "(fitted: part";
        if (e.partsOnDefaults.size() > 1) io.out << "s";
        for (std::size_t i = 0; i < e.partsOnDefaults.size(); ++i)
            io.out << (i == 0 ? " " : ", ") << e.partsOnDefaults[i];
        io.out << " with the default parameters, as fewer than " << kMinScoredReviews
               << " scored reviews come before them)\n";
    }
    return kDone;
}

FitCommandLine::FitCommandLine(CLI::App& app)
    : optimize_(app.add_subcommand(
          "optimize",
          "Fit the memory model's 21 parameters to a review log and show them, with the log "
          "loss before and after")),
      evaluate_(app.add_subcommand(
          "evaluate",
          "Show how well the default and the fitted parameters predict a review log: log "
          "loss, RMSE(bins) and AUC on the later four fifths")) {
    for (CLI::App* command : {optimize_, evaluate_}) {
        command
            ->add_option("--log", args_.log,
                         "a review log as CSV (card_id, review_rating, review_time; - for "
                         "standard input)")
            ->required();
    }
}

bool FitCommandLine::parsed() const {
    return optimize_->parsed() || evaluate_->parsed();
}

int FitCommandLine::run(Output io) const {
    return optimize_->parsed() ? optimizeCommand(args_, io) : evaluateCommand(args_, io);
}

}  // namespace questioneer::banktool
