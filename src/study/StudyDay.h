#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace questioneer {

// A calendar day: the number of days since 1970-01-01.
using Day = std::int32_t;

Day dayOf(int year, unsigned month, unsigned day);
// Today in the local time zone.
Day localToday();
// "2026-12-25".
std::string dayText(Day day);
// A day written as dayText writes it; nothing for any other text.
std::optional<Day> parseDay(std::string_view text);

}  // namespace questioneer
