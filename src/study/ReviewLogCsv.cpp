/*
 * Turns the text of a CSV review log into graded, timed reviews. readReviewLogCsv takes the first
 * row that is not empty as the header, maps the known column names to positions, then checks the
 * later rows against that map. A bad row is noted with its line and passed over, so one reading
 * can report several problems, while a missing or doubled column or an unclosed quote ends it.
 * Good rows get a card number in order of first appearance, and their times become UTC
 * milliseconds through parseReviewTime.
 */
#include "study/ReviewLogCsv.h"

#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <istream>
#include <unordered_map>

#include "base/PrintableName.h"

namespace questioneer {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Reads a text left to right, one piece at a time.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool done() const { return at_ == text_.size(); }
    // A mismatch leaves the position alone, so a caller can try alternatives in turn, as
    // parseOffset does.
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool takeAny(std::string_view chars, char& taken) {
        if (at_ < text_.size() && chars.find(text_[at_]) != std::string_view::npos) {
            taken = text_[at_++];
            return true;
        }
        return false;
    }
    // Exactly `count` decimal digits.
    std::optional<int> digits(std::size_t count) {
        // at_ never passes the end of the text, so this subtraction cannot wrap round.
        if (text_.size() - at_ < count) return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[at_ + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at_ += count;
        return value;
    }
    // Milliseconds from the digits of a decimal fraction (beyond the third
    // dropped); at least one digit.
    std::optional<int> fractionMs() {
        int ms = 0;
        std::size_t count = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            // ".25" gathers 25 and is padded below to 250; ".1239" stops gathering at 123 and
            // still consumes the 9.
            if (count < 3) ms = ms * 10 + (text_[at_] - '0');
            ++count;
            ++at_;
        }
        if (count == 0) return std::nullopt;
        for (; count < 3; ++count) ms *= 10;
        return ms;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int ms = 0;
};

std::optional<ClockTime> parseClock(Cursor& c) {
    ClockTime t;
    const auto hour = c.digits(2);
    if (!hour || !c.take(':')) return std::nullopt;
    const auto minute = c.digits(2);
    if (!minute) return std::nullopt;
    t.hour = *hour;
    t.minute = *minute;
    if (c.take(':')) {
        const auto second = c.digits(2);
        if (!second) return std::nullopt;
        t.second = *second;
        char mark = 0;
        if (c.takeAny(".,", mark)) {
            const auto ms = c.fractionMs();
            if (!ms) return std::nullopt;
            t.ms = *ms;
        }
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    return t;
}

// The offset from UTC in minutes: Z, +HH, +HHMM or +HH:MM (or -).
std::optional<int> parseOffset(Cursor& c) {
    if (c.take('Z') || c.take('z')) return 0;
    char sign = 0;
    if (!c.takeAny("+-", sign)) return std::nullopt;
    const auto hours = c.digits(2);
    if (!hours) return std::nullopt;
    int minutes = 0;
    if (!c.done()) {
        // The colon is optional, so the result is ignored: "+0530" and "+05:30" both give 330.
        // After "+05:" the digits are missing and the parse fails.
        c.take(':');
        const auto m = c.digits(2);
        if (!m) return std::nullopt;
        minutes = *m;
    }
    if (*hours > 23 || minutes > 59) return std::nullopt;
    const int offset = *hours * 60 + minutes;
    return sign == '-' ? -offset : offset;
}

// The moment of a date and clock time in the local time zone. tm counts years from 1900 and months
// from 0, so March 2024 becomes 124 and 2.
std::optional<std::int64_t> localMs(int year, int month, int day, const ClockTime& t) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    // A negative value makes mktime work out whether daylight saving time held at that moment; 0
    // would read summer times as standard time.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && local.tm_year != 69) return std::nullopt;
    return static_cast<std::int64_t>(seconds) * 1000 + t.ms;
}

std::optional<std::int64_t> parseIsoTime(std::string_view text) {
    Cursor c(text);
    const auto year = c.digits(4);
    if (!year || !c.take('-')) return std::nullopt;
    const auto month = c.digits(2);
    if (!month || !c.take('-')) return std::nullopt;
    const auto day = c.digits(2);
    if (!day) return std::nullopt;
    // The digits alone would let 2023-02-29 or month 13 through. The check has to come before
    // localMs, as mktime would quietly carry such a date over into another month.
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok()) return std::nullopt;
    ClockTime clock;
    // A date alone keeps the clock at zero and so means local midnight; an offset can follow only
    // a clock time.
    if (!c.done()) {
        if (!c.take('T') && !c.take('t') && !c.take(' ')) return std::nullopt;
        const auto parsed = parseClock(c);
        if (!parsed) return std::nullopt;
        clock = *parsed;
    }
    if (c.done()) return localMs(*year, *month, *day, clock);
    const auto offset = parseOffset(c);
    if (!offset || !c.done()) return std::nullopt;
    const std::int64_t days =
        dayOf(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // Local time is UTC plus the offset, so the offset is taken away: 20:32 at +02:00 is 1232 -
    // 120 = 1112 minutes, 18:32 UTC. The result may be negative, as for 01:00 at +02:00, which
    // gives -60 and lands on the day before.
    const std::int64_t minutes = std::int64_t{clock.hour} * 60 + clock.minute - *offset;
    return days * kMsPerDay + minutes * 60'000 + std::int64_t{clock.second} * 1000 + clock.ms;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isWholeNumber(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The rows of a CSV text, one at a time; a quoted field may hold commas,
// doubled quotes and line ends.
class CsvRows {
public:
    explicit CsvRows(std::istream& in) : in_(in) {}

    // The next row that is not empty, or false at the end. `unterminated`
    // is set when the input ends inside a quoted field.
    bool next(std::vector<std::string>& fields, std::uint64_t& line, bool& unterminated);

private:
    std::istream& in_;
    std::uint64_t lines_ = 0;
};

bool CsvRows::next(std::vector<std::string>& fields, std::uint64_t& line, bool& unterminated) {
    std::string text;
    unterminated = false;
    do {
        if (!std::getline(in_, text)) return false;
        ++lines_;
        if (lines_ == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        if (!text.empty() && text.back() == '\r') text.pop_back();
    } while (trimmed(text).empty());
    line = lines_;
    fields.assign(1, std::string());
    bool quoted = false;
    // Stays true from the opening quote to the next comma outside quotes: it keeps the field's own
    // blanks from being trimmed and a second quoted part from opening in the same field.
    bool wasQuoted = false;
    for (std::size_t i = 0;; ++i) {
        if (i == text.size()) {
            // The end of the text ends the row only outside quotes. Inside them the next physical
            // line is appended and the loop goes on at the same i, which now stands on the added
            // line end.
            if (!quoted) break;
            std::string more;
            if (!std::getline(in_, more)) {
                unterminated = true;
                break;
            }
            ++lines_;
            if (!more.empty() && more.back() == '\r') more.pop_back();
            text += '\n';
            text += more;
        }
        const char c = text[i];
        std::string& field = fields.back();
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                // A doubled quote stands for one: "a""b" gives a"b. The extra step of i keeps the
                // second from closing the field.
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == ',') {
            if (!wasQuoted) field = std::string(trimmed(field));
            fields.emplace_back();
            wasQuoted = false;
        } else if (c == '"' && trimmed(field).empty() && !wasQuoted) {
            // A quote opens a field only when nothing but blanks precedes it, and those are
            // dropped; in a"b it is an ordinary character.
            field.clear();
            quoted = wasQuoted = true;
        } else {
            field += c;
        }
    }
    if (!wasQuoted) fields.back() = std::string(trimmed(fields.back()));
    return true;
}

// The order must match kColumnNames, and kDuration must stay last before the count: findColumns
// demands the columns before it and treats it as optional.
enum Column { kCard, kRating, kTime, kDuration, kColumns };
constexpr std::array<std::string_view, kColumns> kColumnNames{"card_id", "review_rating",
                                                              "review_time", "review_duration"};
constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

// Where each known column is in the header; problems for a missing one.
std::array<std::size_t, kColumns> findColumns(const std::vector<std::string>& header,
                                              std::vector<ReviewLogProblem>& problems) {
    std::array<std::size_t, kColumns> at{};
    at.fill(kAbsent);
    for (std::size_t i = 0; i < header.size(); ++i) {
        for (std::size_t k = 0; k < kColumns; ++k) {
            if (header[i] != kColumnNames[k]) continue;
            if (at[k] != kAbsent)
                problems.push_back({1, "the header names the column " + header[i] + " twice"});
            at[k] = i;
        }
    }
    for (std::size_t k = 0; k < kDuration; ++k) {
        if (at[k] == kAbsent) {
            problems.push_back({1, "the header names no column " + std::string(kColumnNames[k]) +
                                       " (it needs card_id, review_rating and review_time)"});
        }
    }
    return at;
}

// A field's text in a message: no byte of it can steer a terminal.
std::string quotedText(std::string_view s) {
    return "\"" + printableName(s) + "\"";
}

// The problem of one row, or empty when the row is a good review.
std::string readRow(const std::vector<std::string>& fields,
                    const std::array<std::size_t, kColumns>& at, std::size_t width,
                    TimedReview& review, std::string_view& card) {
    // Checked first, because the positions in `at` come from the header and could run past the end
    // of a shorter row.
    if (fields.size() != width) {
        return std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
               " where the header names " + std::to_string(width);
    }
    // A view into `fields`, which the next row overwrites; the caller copies it before reading on.
    card = fields[at[kCard]];
    if (card.empty()) return "no card_id";
    const std::string& rating = fields[at[kRating]];
    if (rating.size() != 1 || rating[0] < '1' || rating[0] > '4')
        return "review_rating " + quotedText(rating) + " is not 1, 2, 3 or 4";
    review.grade = static_cast<fsrs::Grade>(rating[0] - '0');
    const std::string& time = fields[at[kTime]];
    const auto ms = parseReviewTime(time);
    if (!ms) {
        return "review_time " + quotedText(time) +
               " is neither an ISO 8601 time (2024-03-29T20:32:32Z) nor milliseconds since 1970";
    }
    review.timeMs = *ms;
    if (at[kDuration] != kAbsent) {
        const std::string& duration = fields[at[kDuration]];
        // Checked but not stored in the review; an empty duration is accepted.
        if (!duration.empty() && !isWholeNumber(duration))
            return "review_duration " + quotedText(duration) + " is not a number of milliseconds";
    }
    return {};
}

}  // namespace

std::optional<std::int64_t> parseReviewTime(std::string_view text) {
    text = trimmed(text);
    // Numbers come first, so "20240329" is read as milliseconds and not as a date without dashes.
    if (isWholeNumber(text)) {
        std::int64_t ms = 0;
        const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), ms);
        // A number above 9223372036854775807 does not fit and is refused rather than wrapped.
        if (err != std::errc{} || end != text.data() + text.size()) return std::nullopt;
        return ms;
    }
    return parseIsoTime(text);
}

ReviewLogCsv readReviewLogCsv(std::istream& in, std::size_t maxProblems) {
    ReviewLogCsv log;
    CsvRows rows(in);
    std::vector<std::string> fields;
    std::uint64_t line = 0;
    bool unterminated = false;
    if (!rows.next(fields, line, unterminated)) {
        log.problems.push_back({0, "the file is empty: it has no header row"});
        return log;
    }
    const std::size_t width = fields.size();
    const auto at = findColumns(fields, log.problems);
    if (!log.problems.empty()) return log;
    std::unordered_map<std::string, std::uint32_t> cards;
    while (log.problems.size() < maxProblems && rows.next(fields, line, unterminated)) {
        if (unterminated) {
            log.problems.push_back({line, "a quoted field that is never closed"});
            break;
        }
        TimedReview review;
        std::string_view card;
        std::string problem = readRow(fields, at, width, review, card);
        if (!problem.empty()) {
            log.problems.push_back({line, std::move(problem)});
            // A bad row yields neither a card number nor a review, so `cards` counts those with at
            // least one good row.
            continue;
        }
        // The new number is used only when the card is not there yet: ids b, a, b get 0, 1, 0 and
        // leave cards at 2.
        const auto [it, added] = cards.try_emplace(std::string(card), log.cards);
        if (added) ++log.cards;
        review.card = it->second;
        log.reviews.push_back(review);
    }
    return log;
}

}  // namespace questioneer
