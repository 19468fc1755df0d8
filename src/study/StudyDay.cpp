/*
 * Converts between calendar dates, their text and a plain day count, with dates in between held as
 * chrono types.
 */
#include "study/StudyDay.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace questioneer {

namespace chr = std::chrono;

// Does not check the date, so callers pass a real one; 1970-01-02 gives 1.
Day dayOf(int year, unsigned month, unsigned day) {
    const chr::sys_days days{chr::year{year} / chr::month{month} / chr::day{day}};
    return static_cast<Day>(days.time_since_epoch().count());
}

Day localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Falls back to UTC if the local time cannot be worked out.
    if (localtime_r(&now, &local) == nullptr) gmtime_r(&now, &local);
    return dayOf(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                 static_cast<unsigned>(local.tm_mday));
}

std::string dayText(Day day) {
    const chr::year_month_day date{chr::sys_days{chr::days{day}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<Day> parseDay(std::string_view text) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    char end = 0;
    // The %c catches leftovers: "2026-12-5x" has ten characters but fills four fields, not three.
    if (text.size() != 10 ||
        std::sscanf(std::string(text).c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &end) != 3) {
        return std::nullopt;
    }
    const chr::year_month_day date{chr::year{year}, chr::month{month}, chr::day{day}};
    // Refuses well-formed dates that do not exist, such as 2026-02-30, before dayOf converts them.
    if (!date.ok()) return std::nullopt;
    return dayOf(year, month, day);
}

}  // namespace questioneer
