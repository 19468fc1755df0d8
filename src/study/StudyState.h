#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "study/History.h"
#include "study/PlayOrder.h"
#include "study/Scheduler.h"
#include "study/StudyDay.h"

namespace questioneer {

// How the program was asked to play, from the command line. All off, the
// game is the one of old: every record in bank order, nothing kept.
struct StudyOptions {
    bool shuffle = false;
    std::optional<std::uint64_t> seed;  // a repeatable shuffle
    bool review = false;                // the questions due today, and new ones
    bool keepHistory = false;           // record every judged question
    // A bank or a study option was given: the study keys, blanks not counted.
    bool studying = false;
    std::size_t newPerDay = 20;  // questions never judged that a review brings in a day
    SchedulerSettings scheduler;
    // Parameters fitted to the learner's reviews, where there are, instead
    // of the defaults (--params default: never).
    bool fittedParameters = true;
    std::string historyDirectory;
    std::function<Day()> today = localToday;

    // The game asks by an order of its own rather than reading on.
    bool ordered() const { return shuffle || review; }
};

// A question judged and waiting for the key that leaves its screen, which
// may say "I was right" (F4).
struct PendingReview {
    ReviewRecord review;
    std::uint64_t offset = 0;  // where its record begins, to ask it again
};

// The study modes' part of the program-wide state. The options hold for
// the whole run; the order and the history are those of the game played.
struct StudyState {
    StudyOptions options;
    // A bank named on the command line (an absolute host path), taken once
    // by the data file entry screen as if it had been typed there.
    std::string startBank;
    std::optional<PlayOrder> order;
    std::unique_ptr<History> history;
    // The questions of this pass asked already, and those missed, asked
    // again after the others (by where their records begin).
    std::unordered_set<std::uint64_t> askedKeys;
    std::deque<std::uint64_t> again;
    bool askingAgain = false;
    std::uint64_t currentOffset = 0;
    std::int64_t shownAtMs = 0;  // when the current question was first shown
    std::optional<PendingReview> pending;
    // A review with nothing due: when the next question is.
    std::optional<Day> reviewNextDue;
};

}  // namespace questioneer
