#pragma once

#include <string>

#include "banktool/Commands.h"

namespace CLI {
class App;
}

namespace questioneer::banktool {

// optimize and evaluate: the memory model's parameters fitted to a review
// log, and how well they predict it.
struct FitArguments {
    std::string log;  // a review log as CSV ("-" for standard input)
};

int optimizeCommand(const FitArguments& args, Output io);
int evaluateCommand(const FitArguments& args, Output io);

// The two commands on the bank tool's command line.
class FitCommandLine {
public:
    explicit FitCommandLine(CLI::App& app);
    bool parsed() const;
    int run(Output io) const;

private:
    CLI::App* optimize_;
    CLI::App* evaluate_;
    FitArguments args_;
};

}  // namespace questioneer::banktool
