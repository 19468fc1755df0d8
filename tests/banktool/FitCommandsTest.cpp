// optimize and evaluate on an external review log, as the program itself:
// what they print, what they refuse and with which exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ToolRun.h"
#include "fakes/TestSupport.h"
#include "study/FittedParameters.h"
#include "study/History.h"
#include "study/Scheduler.h"

namespace questioneer {
namespace {

using support::TempDirTest;

// Runs the bank tool as a separate process on review logs that the tests build themselves, and
// checks its printed text and exit code. The logs come in two kinds: CSV text from logOf, passed
// with --log, and histories that playedHistory saves where the tool looks for its state. Both use
// the same five days and the same pattern of misses, so the counts in the expected texts follow
// from the number of questions. The last test carries one state directory through fitting, keeping
// and evaluating, so its commands depend on their order.
class FitCommandsTest : public TempDirTest {
protected:
    // Days counted in UTC.
    static std::pair<std::string, int> run(const std::string& arguments) {
        // The second argument sets the tool's environment. The arguments may hold shell syntax, as
        // one test redirects standard input in them, and their file names are relative to the
        // test's directory.
        return runBankTool(arguments, "TZ=UTC");
    }

    // `cards` questions, each reviewed on days 0, 2, 5, 9 and 14: four
    // scored reviews each, every third one a miss.
    static std::string logOf(int cards) {
        std::string csv = "review_time,card_id,review_rating\n";
        const long long day = 86'400'000;
        for (const int d : {0, 2, 5, 9, 14}) {
            for (int c = 0; c < cards; ++c) {
                // Card 0 is rated 1 on days 0 and 9, card 1 on days 2, 5 and 14, and card 2 never,
                // so a fit sees hits and misses at different intervals.
                const int rating = (c + d) % 3 == 0 ? 1 : 3;
                // Adding c milliseconds gives each review of a day its own time and keeps the rows
                // in time order.
                csv += std::to_string(1711744352250 + d * day + c) + "," + std::to_string(c) + "," +
                       std::to_string(rating) + "\n";
            }
        }
        return csv;
    }
};

TEST_F(FitCommandsTest, OptimizeShowsTheFittedParameters) {
    writeFile(dir() / "LOG.CSV", logOf(100));
    const auto [out, code] = run("optimize --log LOG.CSV");
    EXPECT_EQ(code, 0) << out;
    EXPECT_TRUE(
        out.starts_with("Fitted to 400 scored reviews (500 reviews of 100 questions): "
                        "log loss "))
        << out;
    const auto list = out.find("w0 to w20: ");
    ASSERT_NE(list, std::string::npos) << out;
    // The 21 values w0 to w20 are parted by 20 commas. The count runs to the end of the output, so
    // a comma printed after the list would fail it too.
    EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(list), out.end(), ','), 20);
    // The same log, the same parameters.
    EXPECT_EQ(run("optimize --log - < LOG.CSV").first, out);
}

TEST_F(FitCommandsTest, EvaluatePrintsTheTable) {
    writeFile(dir() / "LOG.CSV", logOf(100));
    const auto [out, code] = run("evaluate --log LOG.CSV");
    EXPECT_EQ(code, 0) << out;
    EXPECT_TRUE(out.starts_with(
        "500 reviews of 100 questions, 400 scored (a day or more after the question's previous "
        "review).\nScored on parts 2 to 5 of the scored reviews in time order, cut into 5 by "
        "count; fitted on every review before each part:\n"))
        << out;
    // 400 scored reviews cut into 5 parts give 80 each, so parts 2 to 5 make the 320 shown. The
    // blanks are matched exactly: a changed column width fails here.
    EXPECT_NE(out.find("            reviews  log loss  RMSE(bins)     AUC\ndefaults        320  "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nfitted          320  "), std::string::npos) << out;
    // Even part 5 has only 4 x 80 = 320 scored reviews before it, under the 400 a fit needs, so
    // the note expected next names all four parts.
    EXPECT_NE(out.find("\nmean            320  "), std::string::npos) << out;
    // Too few reviews come before any part for a fit of its own.
    EXPECT_NE(out.find("(fitted: parts 2, 3, 4, 5 with the default parameters, as fewer than 400 "
                       "scored reviews come before them)"),
              std::string::npos)
        << out;
}

TEST_F(FitCommandsTest, Refusals) {
    // 99 cards with four scored reviews each make 396, just below the limit of 400.
    writeFile(dir() / "SMALL.CSV", logOf(99));
    writeFile(dir() / "BAD.CSV", "card_id,review_rating,review_time\n1,3,0\n2,7,0\n");
    // One card reviewed twice, exactly 86,400,000 ms apart: a full day is enough for one scored
    // review, which the message must count in the singular.
    writeFile(dir() / "TINY.CSV", "card_id,review_rating,review_time\n1,3,0\n1,3,86400000\n");
    const struct {
        const char* arguments;
        int code;
        const char* says;
    } cases[] = {
        {"optimize --log SMALL.CSV", 1,
         "questioneer-bank: SMALL.CSV has 396 scored reviews (reviews a day or more after the "
         "question's previous one); fitting needs at least 400\n"},
        {"evaluate --log TINY.CSV", 1,
         "questioneer-bank: TINY.CSV has 1 scored review (reviews a day or more after the "
         "question's previous one); an evaluation needs at least 5\n"},
        {"optimize --log BAD.CSV", 1,
         "BAD.CSV:3: review_rating \"7\" is not 1, 2, 3 or 4\n"
         "questioneer-bank: BAD.CSV is not a review log this tool can read; nothing was done\n"},
        {"evaluate --log MISSING.CSV", 2,
         "questioneer-bank: cannot read MISSING.CSV: No such file or directory\n"},
        {"optimize", 2,
         "questioneer-bank: name one review log: a BANK (its history), --all (every history) or "
         "--log FILE\n"},
        {"evaluate --all --log BAD.CSV", 2, "name one review log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto [out, code] = run(c.arguments);
        // A log that is read but cannot be used gives 1; a missing file or a wrong choice of logs
        // gives 2. BAD.CSV gives 1 alone but 2 together with --all.
        EXPECT_EQ(code, c.code);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

// A bank's history with `questions` questions, each judged on days 0, 2,
// 5, 9 and 14 from 2027-01-01 (four scored reviews each).
void playedHistory(const std::string& state, const std::string& bank, int questions) {
    History history(state, bank);
    ASSERT_TRUE(history.load());
    const Day first = dayOf(2027, 1, 1);
    for (const int d : {0, 2, 5, 9, 14}) {
        for (int q = 0; q < questions; ++q) {
            // The misses fall as in logOf, told here as false. Counting from q + 1 keeps the first
            // question's key from being 0.
            ReviewRecord r =
                judgement(static_cast<std::uint64_t>(q + 1) << 20, (q + d) % 3 != 0, 1, first + d);
            // The day is widened before it is multiplied, as the product would pass a signed
            // 32-bit integer from day 25 on.
            r.timeMs = (std::int64_t{first} + d) * 86'400'000 + q;
            history.remember(r);
        }
    }
    // A failed assertion leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(history.save()) << history.error();
}

TEST_F(FitCommandsTest, OptimizeABankKeepsItsParametersForTheStudyModes) {
    // This must be the directory the tool derives from XDG_STATE_HOME, which is set below to the
    // parent of "questioneer"; otherwise it would find no history.
    const std::string state = (dir() / "questioneer").string();
    const std::string bank = (dir() / "QUIZ.DAT").string();
    const std::string other = (dir() / "OTHER.DAT").string();
    // Each bank holds one question while its history tells of 100 or 60, so the counts printed
    // below come from the history and not from the bank.
    writeFile(bank, "\"N\"\r\n\"Q?\",\"A\"\r\n");
    writeFile(other, "\"N\"\r\n\"Q?\",\"A\"\r\n");
    playedHistory(state, bank, 100);
    playedHistory(state, other, 60);
    const std::string env = "XDG_STATE_HOME=" + dir().string();
    const auto stats = [&] { return runBankTool("stats QUIZ.DAT", env).first; };
    EXPECT_NE(stats().find("\nParameters in use: FSRS-6's defaults\n"), std::string::npos);

    const auto [out, code] = runBankTool("optimize QUIZ.DAT", env);
    EXPECT_EQ(code, 0) << out;
    EXPECT_TRUE(out.starts_with("Fitted to 400 scored reviews (500 reviews of 100 questions): "))
        << out;
    EXPECT_NE(out.find("\nKept in " + bankParametersPath(state, bank) +
                       ": the study modes of QUIZ.DAT use them from now on (questioneer "
                       "--params default leaves them aside).\n"),
              std::string::npos)
        << out;
    const auto kept = parseParameters(readFile(bankParametersPath(state, bank)));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->scored, 400U);
    EXPECT_EQ(kept->day, localToday());
    // Parameters equal to the defaults would mean that nothing was really fitted.
    EXPECT_NE(kept->w, fsrs::kDefaultParameters);
    EXPECT_NE(stats().find("\nParameters in use: fitted to this bank's 400 scored reviews on " +
                           dayText(localToday()) + "\n"),
              std::string::npos);

    // The other bank alone is too small; with it, all are enough.
    EXPECT_NE(runBankTool("optimize OTHER.DAT", env)
                  .first.find("questioneer-bank: the history of OTHER.DAT has 240 scored "
                              "reviews (reviews a day or more after the question's previous "
                              "one); fitting needs at least 400\n"),
              std::string::npos);
    // 400 + 240 scored reviews make 640. The two histories use the same keys for their first 60
    // questions, yet 160 are expected: questions of different banks are counted apart.
    const auto [all, allCode] = runBankTool("optimize --all", env);
    EXPECT_EQ(allCode, 0) << all;
    EXPECT_TRUE(all.starts_with("Fitted to 640 scored reviews (800 reviews of 160 questions)"))
        << all;
    // A fit over every history is kept in a file of its own, not in that of a single bank.
    EXPECT_TRUE(parseParameters(readFile(learnerParametersPath(state))).has_value());

    const auto [table, tableCode] = runBankTool("evaluate QUIZ.DAT", env);
    EXPECT_EQ(tableCode, 0) << table;
    EXPECT_TRUE(table.starts_with("500 reviews of 100 questions, 400 scored")) << table;
    // The history's log written as CSV reads back as the same log.
    ASSERT_EQ(runBankTool("stats --log QUIZ.DAT > LOG.CSV", env).second, 0);
    // playedHistory sets its times just after midnight UTC, so the log's days are counted in UTC
    // to match the days in the history.
    EXPECT_EQ(runBankTool("evaluate --log LOG.CSV", env + " TZ=UTC").first, table);
    EXPECT_NE(runBankTool("optimize NEVER.DAT", env)
                  .first.find("questioneer-bank: NEVER.DAT has no history in " + dir().string() +
                              "/questioneer: the study modes keep one "
                              "(questioneer NEVER.DAT)\n"),
              std::string::npos);
}

}  // namespace
}  // namespace questioneer
