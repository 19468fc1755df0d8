// optimize and evaluate.
#include "banktool/FitCommands.h"

#include <dirent.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include "base/PrintableName.h"
#include "devices/DurableWrite.h"
#include "study/FittedParameters.h"
#include "study/FsrsFit.h"
#include "study/History.h"
#include "study/ModelEvaluation.h"
#include "study/ReviewLogCsv.h"
#include "study/StudyArguments.h"

namespace questioneer::banktool {

namespace {

// Matched against the end of a file name in historyFiles, so the dot belongs to the text: a file
// named "oldhistory" is passed over.
constexpr std::string_view kHistoryEnding = ".history";

// A log from any of the three sources, in one shape for the commands. The words are kept beside
// the reviews because tooFew puts them at the front of a sentence, and "the histories in ..."
// needs "have" where the other names need "has".
struct LoadedLog {
    std::vector<DatedReview> reviews;  // in time order
    std::string name;                  // what the messages call it
    const char* has = "has";           // and its verb
};

// Reads the CSV file at `path`, or the standard input for "-". A file that cannot be opened or
// read sets `status` to kFailed, one with faulty contents to kProblems. On success `status` is
// left as the caller set it, so the caller has to start from kDone.
std::optional<LoadedLog> fromCsv(const std::string& path, Output io, int& status) {
    std::ifstream file;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file.is_open()) {
            io.err << "questioneer-bank: cannot read " << printableName(path) << ": "
                   << std::strerror(errno) << "\n";
            status = kFailed;
            return std::nullopt;
        }
    }
    std::istream& in = path == "-" ? std::cin : file;
    ReviewLogCsv csv = readReviewLogCsv(in);
    // Tested before the problems, since a read that broke off can leave a cut line that would be
    // blamed on the log. Only bad() counts: reaching the end of the input may set the stream's
    // other flags.
    if (in.bad()) {
        io.err << "questioneer-bank: cannot read " << printableName(path) << ": "
               << std::strerror(errno) << "\n";
        status = kFailed;
        return std::nullopt;
    }
    if (!csv.problems.empty()) {
        for (const ReviewLogProblem& p : csv.problems) {
            io.err << printableName(path);
            if (p.line > 0) io.err << ":" << p.line;
            io.err << ": " << p.what << "\n";
        }
        io.err << "questioneer-bank: " << printableName(path)
               << " is not a review log this tool can read; nothing was done\n";
        status = kProblems;
        return std::nullopt;
    }
    return LoadedLog{datedReviews(std::move(csv.reviews)),
                     path == "-" ? "the standard input" : printableName(path)};
}

// The judgements of one history, each question a card numbered from
// `cards` on; false after a message when the history cannot be read.
bool addHistory(const std::string& file, std::vector<std::pair<std::int64_t, DatedReview>>& out,
                std::uint32_t& cards, Output io) {
    std::string error;
    const std::vector<ReviewRecord> records = readReviewLog(file, error);
    if (!error.empty()) {
        io.err << "questioneer-bank: " << printableName(error) << "\n";
        return false;
    }
    // The map lasts for one history while `cards` runs on through all of them, so the same key in
    // two histories makes two cards. If the first history holds three different keys, they become
    // 0, 1 and 2, and the next history starts at 3.
    std::map<std::uint64_t, std::uint32_t> card;
    for (const ReviewRecord& r : records) {
        // Skipped before a number is given out, so a question with no judgement from 1 to 4 takes
        // up no card. The cast to fsrs::Grade below relies on this range.
        if (r.grade < 1 || r.grade > 4) continue;
        // try_emplace leaves a key that is already there alone, so a later review of a question
        // gets the number of its first one.
        const auto [it, added] = card.try_emplace(r.key, cards);
        if (added) ++cards;
        out.push_back({r.timeMs, {it->second, r.day, static_cast<fsrs::Grade>(r.grade)}});
    }
    return true;
}

// In time order; those of one moment in the order the histories hold them.
std::vector<DatedReview> inTimeOrder(std::vector<std::pair<std::int64_t, DatedReview>> timed) {
    // Sorting has to happen while the times are still at hand: the loop below copies the reviews
    // alone and leaves the milliseconds behind.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DatedReview> reviews;
    reviews.reserve(timed.size());
    for (const auto& t : timed) reviews.push_back(t.second);
    return reviews;
}

// The paths of the histories in `directory`. One that cannot be opened counts as holding none, so
// --all then ends in the message about too few reviews.
std::vector<std::string> historyFiles(const std::string& directory) {
    std::vector<std::string> files;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return files;
    while (const dirent* entry = ::readdir(dir)) {
        // This view points into the directory entry, which the next readdir may overwrite; the
        // path pushed below is a copy.
        const std::string_view name = entry->d_name;
        if (name.ends_with(kHistoryEnding) && !name.starts_with("."))
            files.push_back(directory + "/" + std::string(name));
    }
    ::closedir(dir);
    // readdir promises no order. Sorting the paths gives the cards the same numbers, and reviews
    // of the same moment the same order, from one run to the next.
    std::sort(files.begin(), files.end());
    return files;
}

// The log the arguments name, or nothing after a message.
std::optional<LoadedLog> loadLog(const FitArguments& args, std::string& bankPath, Output io,
                                 int& status) {
    // Counts the sources named, as the command line itself lets them be combined: a BANK together
    // with --log makes 2 and is refused, just as 0 is.
    const int given = (args.bank.empty() ? 0 : 1) + (args.all ? 1 : 0) + (args.log.empty() ? 0 : 1);
    if (given != 1) {
        io.err << "questioneer-bank: name one review log: a BANK (its history), --all (every "
                  "history) or --log FILE\n";
        status = kFailed;
        return std::nullopt;
    }
    // Leaves before the state directory is looked at, so a CSV log can be read where neither
    // variable is set.
    if (!args.log.empty()) return fromCsv(args.log, io, status);
    // Set ahead for the plain failures below, which just return. The successful ends put kDone
    // back, and a bank without a history sets kProblems.
    status = kFailed;
    if (args.stateDirectory.empty()) {
        io.err << "questioneer-bank: no state directory: neither XDG_STATE_HOME nor HOME is set\n";
        return std::nullopt;
    }
    std::vector<std::pair<std::int64_t, DatedReview>> timed;
    std::uint32_t cards = 0;
    if (args.all) {
        for (const std::string& file : historyFiles(args.stateDirectory))
            if (!addHistory(file, timed, cards, io)) return std::nullopt;
        status = kDone;
        return LoadedLog{inTimeOrder(std::move(timed)),
                         "the histories in " + printableName(args.stateDirectory), "have"};
    }
    const BankPath checked = checkBankPath(args.bank);
    if (!checked.error.empty()) {
        io.err << "questioneer-bank: " << checked.error << "\n";
        return std::nullopt;
    }
    // Filled for a single bank only. keepFitted later derives the place of the bank's parameters
    // from it, so it has to be the checked path and not the argument as typed.
    bankPath = checked.path;
    const std::string history = args.stateDirectory + "/" + History::fileNameFor(bankPath);
    // Only a file that does not exist gets the advice to study first. Where access fails for
    // another reason, the reading in addHistory is left to report it.
    if (::access(history.c_str(), F_OK) != 0 && errno == ENOENT) {
        io.err << "questioneer-bank: " << printableName(args.bank) << " has no history in "
               << printableName(args.stateDirectory) << ": the study modes keep one (questioneer "
               << printableName(args.bank) << ")\n";
        status = kProblems;
        return std::nullopt;
    }
    if (!addHistory(history, timed, cards, io)) return std::nullopt;
    status = kDone;
    return LoadedLog{inTimeOrder(std::move(timed)), "the history of " + printableName(args.bank)};
}

// The singular is for exactly 1, so none at all reads "0 reviews".
std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Builds one sentence from the log's words and the task, such as "the histories in DIR have 12
// scored reviews (...); fitting needs at least 400".
void tooFew(const LoadedLog& log, std::size_t scored, const char* task, std::size_t needed,
            Output io) {
    io.err << "questioneer-bank: " << log.name << " " << log.has << " "
           << counted(scored, "scored review", "scored reviews")
           << " (reviews a day or more after the question's previous one); " << task
           << " needs at least " << needed << "\n";
}

// Four decimals each, parted by commas: 0.5 and 1.25 become "0.5000, 1.2500". The separator goes
// before each number but the first, so none is left at the end.
std::string parameterList(const fsrs::Parameters& w) {
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.4f", i == 0 ? "" : ", ", w[i]);
        out += number;
    }
    return out;
}

// Keeps the parameters for the study modes; false after a message.
bool keepFitted(const FitArguments& args, const std::string& bankPath,
                const FittedParameters& fitted, Output io) {
    // Parameters fitted to all histories go to the learner's file, those of one history to the
    // bank's own. A CSV log has neither, and optimizeCommand returns before it gets here.
    const std::string path = args.all ? learnerParametersPath(args.stateDirectory)
                                      : bankParametersPath(args.stateDirectory, bankPath);
    // Only a failed write is turned into a message and false; another exception passes on to the
    // caller.
    try {
        keepParameters(path, fitted);
    } catch (const durable::WriteFailure& e) {
        io.err << "questioneer-bank: " << e.what() << "\n";
        return false;
    }
    io.out << "Kept in " << printableName(path) << ": the study modes of "
           << (args.all ? "every bank without parameters of its own"
                        : printableName(args.bank).c_str())
           << " use them from now on (questioneer --params default leaves them aside).\n";
    return true;
}

// What both commands start from. The reviews stay beside the series made from them because
// evaluateModels takes the reviews, while the counts and the fit come from the series.
struct ReadyLog {
    LoadedLog log;
    fsrs::ReviewSeries series;
    std::string bankPath;  // the bank's absolute path, for a bank's history
};

// The log the arguments name, with at least `needed` scored reviews for
// `task`; nothing, with `status` set, after a message.
std::optional<ReadyLog> readyLog(const FitArguments& args, std::size_t needed, const char* task,
                                 Output io, int& status) {
    std::string bankPath;
    auto log = loadLog(args, bankPath, io, status);
    if (!log) return std::nullopt;
    fsrs::ReviewSeries series(log->reviews);
    // Scored reviews are fewer than the reviews read, since a question's first review has no
    // previous one to be scored against. loadLog has left kDone in `status` by now, so it must be
    // replaced here.
    if (series.scored() < needed) {
        tooFew(*log, series.scored(), task, needed, io);
        status = kProblems;
        return std::nullopt;
    }
    return ReadyLog{std::move(*log), std::move(series), std::move(bankPath)};
}

}  // namespace

// Both losses are taken on the same reviews the parameters were fitted to, so they show the fit
// and not how well it predicts new reviews; evaluateCommand is for that. The result is printed
// before it is kept, so it is still shown when the write fails.
int optimizeCommand(const FitArguments& args, Output io) {
    int status = kDone;
    const auto ready = readyLog(args, kMinScoredReviews, "fitting", io, status);
    if (!ready) return status;
    const fsrs::ReviewSeries& series = ready->series;
    const fsrs::Parameters fitted = fsrs::fitParameters(series);
    char losses[128];
    std::snprintf(losses, sizeof losses,
                  "log loss %.4f with the default parameters, %.4f with the fitted ones\n",
                  fsrs::logLoss(series, fsrs::kDefaultParameters), fsrs::logLoss(series, fitted));
    io.out << "Fitted to " << counted(series.scored(), "scored review", "scored reviews") << " ("
           << counted(series.reviews(), "review", "reviews") << " of "
           << counted(series.cards(), "question", "questions") << "): " << losses
           << "w0 to w20: " << parameterList(fitted) << "\n";
    // A CSV log belongs to no bank, and `bankPath` is empty for it, so its parameters are only
    // shown.
    if (!args.log.empty()) return kDone;
    return keepFitted(args, ready->bankPath, {fitted, series.scored(), args.today}, io) ? kDone
                                                                                        : kFailed;
}

// Asks for no more scored reviews than there are parts, far below what a fit needs. A shorter log
// can thus still be evaluated, with the default parameters standing in where too few reviews come
// before a part.
int evaluateCommand(const FitArguments& args, Output io) {
    int status = kDone;
    const auto ready = readyLog(args, fsrs::kEvaluationParts, "an evaluation", io, status);
    if (!ready) return status;
    const fsrs::ReviewSeries& series = ready->series;
    const fsrs::Evaluation e = fsrs::evaluateModels(ready->log.reviews, kMinScoredReviews);
    io.out << counted(e.reviews, "review", "reviews") << " of "
           << counted(series.cards(), "question", "questions") << ", " << e.scored
           << " scored (a day or more after the question's previous review).\n"
           << "Scored on parts 2 to 5 of the scored reviews in time order, cut into "
           << fsrs::kEvaluationParts << " by count; fitted on every review before each part:\n"
           << fsrs::evaluationTable(e);
    // Names the parts that had no fit of their own. With 1000 scored reviews in five parts, 200
    // come before part 2 and 400 before part 3, so only part 2 falls short of the 400 needed.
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

// The options of both subcommands write into the same `args_`, which works because one run uses
// one command. CLI11 keeps references to these fields, so this object must stay where it is until
// the command line has been parsed.
FitCommandLine::FitCommandLine(CLI::App& app)
    : optimize_(app.add_subcommand(
          "optimize",
          "Fit the memory model's 21 parameters to a review log and show them; those of a "
          "bank's history (or of all, --all) are kept for the study modes")),
      evaluate_(app.add_subcommand(
          "evaluate",
          "Show how well the default and the fitted parameters predict a review log: log "
          "loss, RMSE(bins) and AUC on the later four fifths")) {
    for (CLI::App* command : {optimize_, evaluate_}) {
        command->add_option("BANK", args_.bank, "the question bank whose history to read");
        command->add_flag("--all", args_.all, "every history in the state directory");
        command->add_option(
            "--log", args_.log,
            "a review log as CSV (card_id, review_rating, review_time; - for standard input)");
    }
}

// To be asked before run, which takes the command to be evaluate whenever optimize was not given.
bool FitCommandLine::parsed() const {
    return optimize_->parsed() || evaluate_->parsed();
}

int FitCommandLine::run(const std::string& stateDirectory, Day today, Output io) const {
    // A copy, as run is const: the state directory and the day come from the caller and not from
    // the command line.
    FitArguments args = args_;
    args.stateDirectory = stateDirectory;
    args.today = today;
    return optimize_->parsed() ? optimizeCommand(args, io) : evaluateCommand(args, io);
}

}  // namespace questioneer::banktool
