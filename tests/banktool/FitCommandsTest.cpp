// optimize and evaluate on an external review log, as the program itself:
// what they print, what they refuse and with which exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ToolRun.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

using support::TempDirTest;

class FitCommandsTest : public TempDirTest {
protected:
    // Days counted in UTC.
    static std::pair<std::string, int> run(const std::string& arguments) {
        return runBankTool(arguments, "TZ=UTC");
    }

    // `cards` questions, each reviewed on days 0, 2, 5, 9 and 14: four
    // scored reviews each, every third one a miss.
    static std::string logOf(int cards) {
        std::string csv = "review_time,card_id,review_rating\n";
        const long long day = 86'400'000;
        for (const int d : {0, 2, 5, 9, 14}) {
            for (int c = 0; c < cards; ++c) {
                const int rating = (c + d) % 3 == 0 ? 1 : 3;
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
    EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(list), out.end(), ','), 20);
    // The same log, the same parameters.
    EXPECT_EQ(run("optimize --log - < LOG.CSV").first, out);
}

TEST_F(FitCommandsTest, EvaluatePrintsTheTable) {
    writeFile(dir() / "LOG.CSV", logOf(100));
    const auto [out, code] = run("evaluate --log LOG.CSV");
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("500 reviews of 100 questions, 400 scored reviews in time order"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("            reviews  log loss  RMSE(bins)     AUC\ndefaults        320  "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nfitted          320  "), std::string::npos) << out;
    EXPECT_NE(out.find("\nmean            320  "), std::string::npos) << out;
    // Too few reviews come before any part for a fit of its own.
    EXPECT_NE(out.find("(fitted: parts 2, 3, 4, 5 with the default parameters, as fewer than 400 "
                       "scored reviews come before them)"),
              std::string::npos)
        << out;
}

TEST_F(FitCommandsTest, Refusals) {
    writeFile(dir() / "SMALL.CSV", logOf(99));
    writeFile(dir() / "BAD.CSV", "card_id,review_rating,review_time\n1,3,0\n2,7,0\n");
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
        {"optimize", 2, "--log is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto [out, code] = run(c.arguments);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace questioneer
