/*
 * Turns a log of timestamped reviews into day-stamped ones in time order, with localDayOf doing
 * the conversion for each review.
 */
#include "study/DatedReview.h"

#include <algorithm>
#include <ctime>

namespace questioneer {

Day localDayOf(std::int64_t timeMs) {
    // Floor division, so that a moment before 1970 falls on its own day.
    std::int64_t seconds = timeMs / 1000;
    // Division truncates toward zero: -1 ms gives 0 seconds with remainder -1, so this makes it
    // second -1, not the first second of 1970.
    if (timeMs % 1000 < 0) --seconds;
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) gmtime_r(&moment, &local);
    return dayOf(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                 static_cast<unsigned>(local.tm_mday));
}

std::vector<DatedReview> datedReviews(std::vector<TimedReview> reviews) {
    std::stable_sort(
        reviews.begin(), reviews.end(),
        [](const TimedReview& a, const TimedReview& b) { return a.timeMs < b.timeMs; });
    std::vector<DatedReview> dated;
    dated.reserve(reviews.size());
    for (const TimedReview& r : reviews) dated.push_back({r.card, localDayOf(r.timeMs), r.grade});
    return dated;
}

}  // namespace questioneer
