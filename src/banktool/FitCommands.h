#pragma once

#include <string>

#include "banktool/Commands.h"
#include "study/StudyDay.h"

namespace CLI {
class App;
}

namespace questioneer::banktool {

// optimize and evaluate: the memory model's parameters fitted to a review
// log, and how well they predict it. The log is a bank's history, every
// history in the state directory (--all), or a CSV file (--log).
struct FitArguments {
    std::string bank;
    bool all = false;
    std::string log;             // "-" for standard input
    std::string stateDirectory;  // where the histories are, and fitted parameters kept
    Day today = 0;
};

// Fits the parameters and shows them; those of a bank's history or of all
// histories are kept in the state directory for the study modes.
int optimizeCommand(const FitArguments& args, Output io);
int evaluateCommand(const FitArguments& args, Output io);

// Fitting on fewer scored reviews than this fits their noise.
inline constexpr std::size_t kMinScoredReviews = 400;

// The two commands on the bank tool's command line.
class FitCommandLine {
public:
    explicit FitCommandLine(CLI::App& app);
    bool parsed() const;
    int run(const std::string& stateDirectory, Day today, Output io) const;

private:
    CLI::App* optimize_;
    CLI::App* evaluate_;
    FitArguments args_;
};

}  // namespace questioneer::banktool
