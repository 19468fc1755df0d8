#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "devices/DeviceFiles.h"
#include "study/History.h"
#include "study/RecordOffsets.h"
#include "study/Scheduler.h"
#include "study/StudyDay.h"

namespace questioneer {

// What a review asks of a bank, by its history: the questions due today in
// bank order, then as many never judged as the day still brings in (the
// first ones in bank order, or a random choice of them when shuffled). A
// question the bank holds more than once is taken once.
struct ReviewChoice {
    Day today = 0;
    SchedulerKind kind = SchedulerKind::fsrs;
    std::size_t newQuestions = 0;              // at most this many never judged
    std::optional<std::uint64_t> shuffleSeed;  // the new ones chosen at random
};

struct ReviewPlan {
    RecordOffsets asked;         // where the records asked begin, the due ones first
    std::optional<Day> nextDue;  // when none is due: the first day one is
};

// `files` holds the bank open for input under n, `hostPath` is where it
// lies; `history` may be null (every question new). The questions are
// found and keyed by keyEachQuestion, each key looked up in an index of the
// history's keys on the thread that found it. With no question judged and
// the new ones in bank order, the bank is read only as far as the new ones
// asked. A failure to read the bank is thrown as a DeviceError.
ReviewPlan planReview(DeviceFiles& files, int n, const std::string& hostPath,
                      const History* history, const ReviewChoice& choice);

}  // namespace questioneer
