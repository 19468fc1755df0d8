/*
 * Folds each judged question into its counters and box; the due day is worked out from box and
 * last day when needed, not stored.
 */
#include "study/Leitner.h"

#include <algorithm>

namespace questioneer {

void recordAnswer(QuestionHistory& entry, bool right, int guesses, Day today) {
    const bool rightAtFirst = right && guesses == 1;
    entry.asked += 1;
    entry.guesses += static_cast<std::uint32_t>(std::max(guesses, 0));
    if (right) entry.right += 1;
    if (rightAtFirst) entry.firstRight += 1;
    const int box = std::clamp<int>(entry.box, 1, kLeitnerBoxes);
    entry.box = static_cast<std::uint8_t>(rightAtFirst ? std::min(box + 1, kLeitnerBoxes) : 1);
    entry.lastDay = today;
}

Day dueDay(const QuestionHistory& entry) {
    if (entry.asked == 0) return entry.lastDay;
    const int box = std::clamp<int>(entry.box, 1, kLeitnerBoxes);
    // The clamp keeps the shift between 0 and 4 whatever box holds: box 3 last asked on day 100 is
    // due on day 104.
    return entry.lastDay + (Day{1} << (box - 1));
}

bool isDue(const QuestionHistory* entry, Day today) {
    return entry == nullptr || dueDay(*entry) <= today;
}

}  // namespace questioneer
