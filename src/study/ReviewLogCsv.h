#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "study/DatedReview.h"

namespace questioneer {

// A review log as CSV, the form FSRS's own tools read and write: a header
// row naming the columns card_id, review_rating (1 to 4), review_time (ISO
// 8601, or milliseconds since 1970) and optionally review_duration
// (milliseconds), in any order; other columns are passed over. Fields may be
// quoted (RFC 4180); a leading byte order mark, CR LF line ends and empty
// lines are accepted.
struct ReviewLogProblem {
    std::uint64_t line = 0;  // from 1; 0 for the file as a whole
    std::string what;
};

struct ReviewLogCsv {
    std::vector<TimedReview> reviews;  // in the file's order
    std::uint32_t cards = 0;
    std::vector<ReviewLogProblem> problems;  // at most the number asked for
};

// Reads the whole log; any problem means the reviews are not to be used.
ReviewLogCsv readReviewLogCsv(std::istream& in, std::size_t maxProblems = 20);

// The moment a review_time names, in milliseconds since 1970: a whole
// number, or an ISO 8601 date and time ("2024-03-29T20:32:32.25+00:00"; "T"
// or a blank between them; seconds and their fraction optional; "Z", +HH,
// +HHMM or +HH:MM, or local time when no offset is given).
std::optional<std::int64_t> parseReviewTime(std::string_view text);

}  // namespace questioneer
