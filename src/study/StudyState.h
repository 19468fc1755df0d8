#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "study/History.h"
#include "study/PlayOrder.h"
#include "study/StudyDay.h"

namespace questioneer {

// How the program was asked to play, from the command line. All off, the
// game is the one of old: every record in bank order, nothing kept.
struct StudyOptions {
    bool shuffle = false;
    std::optional<std::uint64_t> seed;  // a repeatable shuffle
    bool review = false;                // only the questions due today
    bool keepHistory = false;           // record every judged question
    std::string historyDirectory;
    std::function<Day()> today = localToday;

    // The game asks by an order of its own rather than reading on.
    bool ordered() const { return shuffle || review; }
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
    // A review with nothing due: when the next question is.
    std::optional<Day> reviewNextDue;
};

}  // namespace questioneer
