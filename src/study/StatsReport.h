#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "devices/DeviceFiles.h"
#include "study/History.h"
#include "study/StudyDay.h"

namespace questioneer {

// The statistics of every question of a bank from its history, hardest
// first (the lowest share right at the first guess, then the most guesses
// on average), the questions never asked last in bank order; then a summary
// of the bank as the game's statistics give it. `files` holds the bank open
// for input under n. A failure to read the bank is thrown as a DeviceError.
void writeStatsReport(std::ostream& out, DeviceFiles& files, int n, const History& history,
                      Day today);

// The command: the report of the bank at `bankPath` (absolute) with its
// history in `historyDirectory`. Returns the exit status: 0, or 2 with a
// message on `err` when the bank cannot be read, each message under the
// name of the program that runs the command.
int runStatsCommand(const std::string& bankPath, const std::string& historyDirectory, Day today,
                    std::ostream& out, std::ostream& err, std::string_view program = "questioneer");

}  // namespace questioneer
