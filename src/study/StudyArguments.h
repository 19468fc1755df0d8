#pragma once

#include <string>

#include "study/StudyState.h"

namespace questioneer {

// The command line: questioneer [OPTIONS] [BANK].
struct Arguments {
    enum class Action { Play, Help, Version, Stats, Refuse };
    Action action = Action::Play;
    StudyOptions options;
    std::string bank;     // as given; empty when none
    std::string message;  // why the command line is refused
};
Arguments parseArguments(int argc, const char* const* argv);

// A bank named on the command line: its absolute path (symbolic links
// resolved), or why it cannot be opened. A missing file in a directory that
// exists is fine (the program offers to create it).
struct BankPath {
    std::string path;
    std::string error;
};
BankPath checkBankPath(const std::string& given);

}  // namespace questioneer
