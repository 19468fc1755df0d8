#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "devices/DeviceFiles.h"
#include "study/History.h"
#include "study/Scheduler.h"
#include "study/StudyDay.h"

namespace questioneer {

// The statistics of every question of a bank from its history, hardest
// first (the lowest share right at the first guess, then the most guesses
// on average), with its chance of recall today, stability, difficulty and
// due day; the questions never asked last, in bank order; then a summary
// of the bank as the game's statistics give it and how many questions are
// due today, tomorrow and in the next 7 days. `files` holds the bank at
// `hostPath` open for input under n. Written as it is found: memory grows
// with the history, not with the bank. A question's text shows its bytes as the game's glyphs
// (UTF-8), so that none of them can steer a terminal. A failure to read the
// bank is thrown as a DeviceError.
void writeStatsReport(std::ostream& out, DeviceFiles& files, int n, const std::string& hostPath,
                      const History& history, Day today);

// The command: the report of the bank at `bankPath` (absolute) with its
// history in `historyDirectory`. Returns the exit status: 0, or 2 with a
// message on `err` when the bank cannot be read, each message under the
// name of the program that runs the command.
int runStatsCommand(const std::string& bankPath, const std::string& historyDirectory, Day today,
                    std::ostream& out, std::ostream& err, const SchedulerSettings& settings = {},
                    std::string_view program = "questioneer");

// The review log of the bank's history as CSV, the columns FSRS's optimiser
// reads: card_id,review_time,review_rating,review_duration (the time and
// the duration in milliseconds, the rating 1 or 3). Returns 0, or 2 with a
// message on `err` when the history cannot be read.
int runReviewLogCommand(const std::string& bankPath, const std::string& historyDirectory,
                        std::ostream& out, std::ostream& err,
                        std::string_view program = "questioneer");

// A question's card_id in the CSV: its key in 53 bits, so that tools that
// read numbers as doubles keep it exact.
std::uint64_t cardId(std::uint64_t key);

}  // namespace questioneer
