#pragma once

#include <cstdint>
#include <vector>

#include "study/Fsrs.h"
#include "study/StudyDay.h"

namespace questioneer {

// A review log: every judgement of every question, which the memory model
// is fitted to and measured on. A card is a question, numbered from 0 in the
// order the log first names it.
struct TimedReview {
    std::uint32_t card = 0;
    std::int64_t timeMs = 0;  // since 1970-01-01 00:00 UTC
    fsrs::Grade grade = fsrs::Grade::good;
};

// The same judgement on its calendar day, as the model counts time.
struct DatedReview {
    std::uint32_t card = 0;
    Day day = 0;
    fsrs::Grade grade = fsrs::Grade::good;
};

// The local day (in the time zone TZ names) of a moment.
Day localDayOf(std::int64_t timeMs);

// The reviews in time order (those of the same moment in the log's order),
// each on its local day.
std::vector<DatedReview> datedReviews(std::vector<TimedReview> reviews);

}  // namespace questioneer
