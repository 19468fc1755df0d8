// Reading a review log as CSV: the columns in any order, the forms of
// time, and a clear message for each bad row.
#include <gtest/gtest.h>

#include <sstream>

#include "study/ReviewLogCsv.h"

namespace questioneer {
namespace {

// Feeds the text to the reader through a string stream, so no file is needed. The reader's second
// argument, the limit of problems, is left at its default here; the test of that limit builds its
// own stream.
ReviewLogCsv readText(const std::string& text) {
    std::istringstream in(text);
    return readReviewLogCsv(in);
}

TEST(ReviewLogCsv, ColumnsInAnyOrderAndQuotedFields) {
    // The header opens with a UTF-8 byte order mark, which must not become part of the name
    // review_time. In the first record the quoted field holds a comma, doubled quotes and a line
    // feed, so that record spans two lines. The blank line after it gives neither a review nor a
    // problem.
    const ReviewLogCsv log = readText(
        "\xEF\xBB\xBFreview_time,extra,review_rating,card_id,review_duration\r\n"
        "2024-03-29T20:32:32.250000+00:00,\"x, \"\"y\"\"\nz\",3,17,2506\r\n"
        "\r\n"
        "1711744352250, ,1,\"card two\",\r\n"
        "2024-03-30 10:00:00Z,,4,17,0\n");
    // The message after << is evaluated only when the assertion fails, so problems[0] is not
    // touched on an empty list.
    ASSERT_TRUE(log.problems.empty()) << log.problems[0].what;
    ASSERT_EQ(log.reviews.size(), 3U);
    EXPECT_EQ(log.cards, 2U);
    // Cards are numbered from 0 in the order their ids first appear: "17" becomes 0, "card two"
    // becomes 1, and the third review, of "17" again, gets 0.
    EXPECT_EQ(log.reviews[0].card, 0U);
    EXPECT_EQ(log.reviews[0].timeMs, 1711744352250);
    EXPECT_EQ(log.reviews[0].grade, fsrs::Grade::good);
    EXPECT_EQ(log.reviews[1].card, 1U);
    EXPECT_EQ(log.reviews[1].timeMs, 1711744352250);
    EXPECT_EQ(log.reviews[1].grade, fsrs::Grade::again);
    EXPECT_EQ(log.reviews[2].card, 0U);
    EXPECT_EQ(log.reviews[2].grade, fsrs::Grade::easy);
}

TEST(ReviewLogCsv, TimeForms) {
    const struct {
        const char* text;
        // An offset is subtracted to reach UTC: 22:32:32,25+02:00 and 15:32:32.250-0500 are both
        // 20:32:32.250. Without seconds, 21:32+01 is 20:32:00, which is 32250 ms less.
        std::int64_t ms;  // -1: refused
    } cases[] = {
        {"1711744352250", 1711744352250},
        {"2024-03-29T20:32:32.250000+00:00", 1711744352250},
        {"2024-03-29T20:32:32.25Z", 1711744352250},
        {"2024-03-29T22:32:32,25+02:00", 1711744352250},
        {"2024-03-29T15:32:32.250-0500", 1711744352250},
        {"2024-03-29T21:32+01", 1711744320000},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-30T00:00:00Z", -1},
        {"2024-03-29T24:00:00Z", -1},
        {"2024-03-29T20:32:32+0", -1},
        {"2024-03-29X20:32Z", -1},
        {"29/03/2024", -1},
        {"", -1},
        {"-5", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ms = parseReviewTime(c.text);
        if (c.ms < 0) {
            EXPECT_FALSE(ms.has_value());
        } else {
            // Stops the test before an empty result is dereferenced below.
            ASSERT_TRUE(ms.has_value());
            EXPECT_EQ(*ms, c.ms);
        }
    }
}

TEST(ReviewLogCsv, LocalTimeWithoutAnOffset) {
    // No offset is the time zone's local time: here UTC+02:00.
    setenv("TZ", "XXX-2", 1);
    tzset();
    EXPECT_EQ(parseReviewTime("2024-03-29T22:32:32.25"), 1711744352250);
    // The instant is 22:00 UTC on 29 March, so a day taken in UTC would be one too early.
    EXPECT_EQ(localDayOf(1711749600000), dayOf(2024, 3, 30));  // 00:00 there
    // TZ belongs to the whole process, so it is removed, and tzset called again, to keep this zone
    // out of later tests.
    unsetenv("TZ");
    tzset();
}

TEST(ReviewLogCsv, EachBadRowIsNamedByItsLine) {
    const ReviewLogCsv log = readText(
        "card_id,review_rating,review_time\n"
        "1,3,1711744352250\n"
        "2,5,1711744352250\n"
        "3,3,yesterday\n"
        ",3,1711744352250\n"
        "4,3\n"
        "5,0,1711744352250\n"
        "6,1,1711744352250\n"
        "7,\x1b]0;X\x07,1711744352250\n"
        "8,\"3,1711744352250\n");
    const std::pair<std::uint64_t, std::string> expected[] = {
        {3, "review_rating \"5\" is not 1, 2, 3 or 4"},
        {4,
         "review_time \"yesterday\" is neither an ISO 8601 time (2024-03-29T20:32:32Z) nor "
         "milliseconds since 1970"},
        {5, "no card_id"},
        {6, "2 fields where the header names 3"},
        {7, "review_rating \"0\" is not 1, 2, 3 or 4"},
        {9, "review_rating \"\\x1B]0;X\\x07\" is not 1, 2, 3 or 4"},
        {10, "a quoted field that is never closed"},
    };
    ASSERT_EQ(log.problems.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log.problems[i].line, expected[i].first);
        EXPECT_EQ(log.problems[i].what, expected[i].second);
    }
}

TEST(ReviewLogCsv, HeaderProblems) {
    // When several columns are missing, as in the last case, the first problem names card_id.
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"", "the file is empty: it has no header row"},
        {"card_id,review_time\n1,0\n",
         "the header names no column review_rating (it needs card_id, review_rating and "
         "review_time)"},
        {"card_id,review_rating,review_time,card_id\n",
         "the header names the column card_id twice"},
        {"cid,rating,time\n",
         "the header names no column card_id (it needs card_id, "
         "review_rating and review_time)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReviewLogCsv log = readText(c.text);
        ASSERT_FALSE(log.problems.empty());
        EXPECT_EQ(log.problems[0].what, c.problem);
        EXPECT_TRUE(log.reviews.empty());
    }
}

TEST(ReviewLogCsv, StopsAtTheLimitOfProblems) {
    std::string text = "card_id,review_rating,review_time\n";
    for (int i = 0; i < 100; ++i) text += "1,9,0\n";
    std::istringstream in(text);
    EXPECT_EQ(readReviewLogCsv(in, 20).problems.size(), 20U);
}

TEST(DatedReview, InTimeOrderKeepingTies) {
    // The expected days hold only in UTC: in a zone to the west, 5 * day would fall on day 4.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::int64_t day = 86'400'000;
    // The time -1 is the last millisecond before 1970 and must give day -1, so days round down,
    // not towards zero. Cards 1 and 2 share one time and must keep their input order.
    const auto dated = datedReviews({{0, 5 * day, fsrs::Grade::good},
                                     {1, 2 * day + 1, fsrs::Grade::again},
                                     {2, 2 * day + 1, fsrs::Grade::easy},
                                     {3, -1, fsrs::Grade::hard}});
    ASSERT_EQ(dated.size(), 4U);
    EXPECT_EQ(dated[0].card, 3U);
    EXPECT_EQ(dated[0].day, -1);
    EXPECT_EQ(dated[1].card, 1U);
    EXPECT_EQ(dated[1].day, 2);
    EXPECT_EQ(dated[2].card, 2U);
    EXPECT_EQ(dated[3].day, 5);
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace questioneer
