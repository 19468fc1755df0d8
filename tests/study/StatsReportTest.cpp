// The statistics of a bank: each question, hardest first, and the summary.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bank/QuestionFile.h"
#include "fakes/TempDir.h"
#include "study/History.h"
#include "study/QuestionKey.h"
#include "study/StatsReport.h"

namespace questioneer {
namespace {

using fakes::TempDir;

// A line end at the close of the text adds no empty last line, so the size is the number of lines
// printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

const QuestionRecord kEasy{"N", "EASY", {}, "A"};
const QuestionRecord kHard{"N", "HARD", {}, "B"};
const QuestionRecord kChoice{"Y", "CHOICE", {"1", "2", "3", "4", "5"}, "C"};
const QuestionRecord kNever{"N", "NEVER ASKED", {}, "D"};

TEST(StatsReportTest, HardestFirstThenASummary) {
    TempDir dir;
    const std::string bank = (dir.path() / "my bank.dat").string();
    std::string bytes;
    // The bank's order is EASY, NEVER ASKED, HARD, CHOICE, unlike the order expected in the
    // report, so the test fails if the report merely follows the file.
    for (const auto* r : {&kEasy, &kNever, &kHard, &kChoice}) {
        std::string fields = "\"" + r->question + "\"";
        if (r->type == "Y") {
            for (const auto& a : r->answers) fields += ",\"" + a + "\"";
        }
        bytes += "\"" + r->type + "\"\r\n" + fields + ",\"" + r->correct + "\"\r\n";
    }
    dir.write("my bank.dat", bytes);
    const std::string state = (dir.path() / "state").string();
    const Day day = dayOf(2026, 12, 25);
    {
        History history(state, bank);
        history.load();
        history.record(questionKey(kEasy), true, 1, day);
        history.record(questionKey(kEasy), true, 1, day);
        history.record(questionKey(kHard), false, 3, day);
        // Correct, but on the second guess: the report shows 0 under FIRST and leaves the question
        // in box 1, while EASY, right at once twice, reaches box 3.
        history.record(questionKey(kChoice), true, 2, day);
        // A question no longer in the bank counts for nothing.
        history.record(12345, true, 1, day);
    }
    std::ostringstream out, err;
    ASSERT_EQ(runStatsCommand(bank, state, day, out, err), 0) << err.str();
    const std::vector<std::string> report = lines(out.str());
    // A title, the column heads, four questions and the summary.
    ASSERT_EQ(report.size(), 7U) << out.str();
    EXPECT_EQ(report[0], "Statistics of " + bank + " on 2026-12-25");
    EXPECT_EQ(report[1], " ASKED  FIRST AVERAGE BOX NEXT DUE   QUESTION");
    // Averages fall from 3 to 2 to 1, and the question without an average comes last. Box 1 is due
    // one day after the answer, box 3 four days after.
    EXPECT_EQ(report[2], "     1      0       3   1 2026-12-26 HARD");
    EXPECT_EQ(report[3], "     1      0       2   1 2026-12-26 CHOICE");
    EXPECT_EQ(report[4], "     2      2       1   3 2026-12-29 EASY");
    EXPECT_EQ(report[5], "     0      0       -   1 new        NEVER ASKED");
    // The guesses are 1 + 1 + 3 + 2 = 7 and the correct answers 2 + 1 = 3, hence 7 / 3 = 2.333333.
    // Two of those three came on the first guess, which gives the percentage. ASKED counts
    // questions, not askings, so EASY counts once.
    EXPECT_EQ(report[6],
              "4 QUESTION(S), 3 ASKED: IT TOOK YOU 7 GUESS(ES) TO GET 3 QUESTION(S) CORRECT, "
              "2.333333 GUESS(ES) PER QUESTION YOU GOT RIGHT, 66.66666% RIGHT ON THE FIRST "
              "GUESS: GOOD");
}

TEST(StatsReportTest, ABankThatCannotBeReadIsAFailure) {
    TempDir dir;
    std::ostringstream out, err;
    // A missing bank gives status 2 and puts the reason on the error stream.
    EXPECT_EQ(
        runStatsCommand((dir.path() / "missing.dat").string(), dir.path().string(), 0, out, err),
        2);
    EXPECT_NE(err.str().find("File not found"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace questioneer
