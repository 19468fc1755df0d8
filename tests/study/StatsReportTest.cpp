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

// Splits at each newline, and getline yields no empty string after the last one, so the sizes
// asserted below count exactly the lines printed. A blank line between two others would count too.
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
// Bytes that would retitle a terminal if written raw.
const QuestionRecord kHostile{"N", "\x1b]0;PWN\x07", {}, "E"};

// Goes through the disk: a bank file and a history are written first, then the command gets only
// their paths and a day, and its text is checked line by line.
TEST(StatsReportTest, HardestFirstThenASummary) {
    TempDir dir;
    const std::string bank = (dir.path() / "my bank.dat").string();
    std::string bytes;
    // EASY comes first in the bank and stands in it twice, and NEVER ASKED comes before HARD, so
    // neither the bank's order nor one row for each record would give the report expected below.
    for (const auto* r : {&kEasy, &kNever, &kHard, &kChoice, &kEasy, &kHostile}) {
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
        // The inner block destroys this History before the command opens the same state directory,
        // so the report rests on what was stored and not on this object.
        History history(state, bank);
        history.load();
        history.record(judgement(questionKey(kEasy), true, 1, day));
        history.record(judgement(questionKey(kEasy), true, 1, day));
        history.record(judgement(questionKey(kHard), false, 3, day));
        history.record(judgement(questionKey(kChoice), true, 2, day));
        // A question no longer in the bank counts for nothing.
        history.record(judgement(12345, true, 1, day));
    }
    // The day after: first judgements of stability w0 = 0.212 (Again) and
    // w2 = 2.3065 (Good), with R = (1 + F t / S)^-0.1542, F = 0.980346:
    // (1 + 0.980346 / 0.212)^-0.1542 = 0.7661 and, for EASY (judged Good
    // twice on one day, S unchanged), (1 + 0.980346 / 2.3065)^-0.1542 = 0.9468.
    std::ostringstream out, err;
    ASSERT_EQ(runStatsCommand(bank, state, day + 1, out, err), 0) << err.str();
    const std::vector<std::string> report = lines(out.str());
    // Two heading lines, five question rows and three closing lines. It is an ASSERT because the
    // indexing below would run past the end of a shorter report.
    ASSERT_EQ(report.size(), 10U) << out.str();
    EXPECT_EQ(report[0], "Statistics of " + bank + " on 2026-12-26");
    EXPECT_EQ(report[1],
              " ASKED  FIRST AVERAGE RECALL STABILITY DIFFICULTY BOX NEXT DUE   QUESTION");
    // HARD and CHOICE are both a single Again, so they share recall, stability and difficulty
    // (6.4133 - e^0 + 1 = 6.41) and differ in the average of guesses. A stability of 0.21 days
    // still gives an interval of one whole day, hence due on the 26th.
    EXPECT_EQ(report[2], "     1      0       3  76.6%      0.21       6.41   1 2026-12-26 HARD");
    EXPECT_EQ(report[3], "     1      0       2  76.6%      0.21       6.41   1 2026-12-26 CHOICE");
    // The second Good takes the difficulty from 2.1181 to 0.001 * -4.7716 + 0.999 * 2.1181 =
    // 2.1112, so 2.11 and not 2.12, and the box from 2 to 3. The stability of 2.31 rounds to 2
    // days after the 25th.
    EXPECT_EQ(report[4], "     2      2       1  94.7%      2.31       2.11   3 2026-12-27 EASY")
        << "a question the bank holds twice is one row";
    EXPECT_EQ(report[5],
              "     0      0       -      -         -          -   1 new        NEVER ASKED");
    EXPECT_EQ(report[6],
              "     0      0       -      -         -          -   1 new        "
              "\u2190]0;PWN\u2022")
        << "control bytes as the game's glyphs";
    // Six counts the records, EASY twice, but the 3 asked are distinct questions. The other sums
    // run over judgements: 1 + 1 + 3 + 2 = 7 guesses, and 3 right (EASY twice, CHOICE), so 7 / 3 =
    // 2.333333 and 2 of 3 is 66.66666%. Counting key 12345 would make it 8 guesses and 4 right.
    EXPECT_EQ(report[7],
              "6 QUESTION(S), 3 ASKED: IT TOOK YOU 7 GUESS(ES) TO GET 3 QUESTION(S) CORRECT, "
              "2.333333 GUESS(ES) PER QUESTION YOU GOT RIGHT, 66.66666% RIGHT ON THE FIRST "
              "GUESS: GOOD");
    // HARD and CHOICE are due on the day of the report, EASY the day after. The count for 7 days
    // includes tomorrow but not today, and questions never asked are in none of the three.
    EXPECT_EQ(report[8], "DUE TODAY 2, TOMORROW 1, IN THE NEXT 7 DAYS 1");
    EXPECT_EQ(report[9], "Parameters in use: FSRS-6's defaults");
}

// From a record edited by hand on, the bank is read item by item.
TEST(StatsReportTest, ABankEditedByHand) {
    TempDir dir;
    dir.write("b.dat",
              "\"N\"\r\n\"FIRST\",\"A\"\r\n\"N\"\r\n  HAND , B \r\n\"N\"\r\n\"LAST\",\"C\"\r\n");
    const std::string bank = (dir.path() / "b.dat").string();
    const std::string state = (dir.path() / "state").string();
    {
        History history(state, bank);
        history.load();
        // The key is made from the bare HAND and B, so this judgement meets its row only if the
        // blanks around the unquoted fields are dropped when the bank is read.
        history.record(judgement(questionKey({"N", "HAND", {}, "B"}), true, 1, 20000));
        history.record(judgement(questionKey({"N", "LAST", {}, "C"}), false, 3, 20000));
    }
    std::ostringstream out, err;
    ASSERT_EQ(runStatsCommand(bank, state, 20000, out, err), 0) << err.str();
    const std::vector<std::string> report = lines(out.str());
    ASSERT_EQ(report.size(), 8U) << out.str();
    // On the day of the judgements no time has passed, so the recall formula gives 1 for both
    // questions. LAST, which was missed, still has to precede HAND, against their order in the
    // bank.
    EXPECT_TRUE(report[2].ends_with(" LAST")) << report[2];
    EXPECT_TRUE(report[3].ends_with(" HAND")) << report[3];
    EXPECT_TRUE(report[4].ends_with("new        FIRST")) << report[4];
}

TEST(StatsReportTest, TheReviewLogAsCsv) {
    TempDir dir;
    // Only the path is used: no bank file is written here, and the command still has to return 0.
    const std::string bank = (dir.path() / "b.dat").string();
    const std::string state = (dir.path() / "state").string();
    {
        History history(state, bank);
        history.load();
        ReviewRecord first = judgement(std::uint64_t{1} << 40, true, 1, 20000);
        first.timeMs = 1767225600123;
        first.durationMs = 4500;
        ReviewRecord second = judgement(std::uint64_t{3} << 40, false, 3, 20000, true);
        second.timeMs = 1767225609000;
        ReviewRecord third = judgement(std::uint64_t{3} << 40, false, 2, 20001);
        third.timeMs = 1767312000000;
        third.durationMs = 12;
        for (const ReviewRecord& r : {first, second, third}) ASSERT_TRUE(history.record(r));
    }
    std::ostringstream out, err;
    ASSERT_EQ(runReviewLogCommand(bank, state, out, err), 0) << err.str();
    // The card id is the key without its low 11 bits: 2^40 becomes 2^29 = 536870912, and 3 * 2^40
    // becomes 1610612736. The rating is 3 for Good and 1 for Again, so the overruled miss in the
    // second row is a 3. Its duration was left unset and comes out as 0.
    EXPECT_EQ(out.str(),
              "card_id,review_time,review_rating,review_duration\n"
              "536870912,1767225600123,3,4500\n"
              "1610612736,1767225609000,3,0\n"
              "1610612736,1767312000000,1,12\n");
}

TEST(StatsReportTest, ABankThatCannotBeReadIsAFailure) {
    TempDir dir;
    std::ostringstream out, err;
    EXPECT_EQ(
        runStatsCommand((dir.path() / "missing.dat").string(), dir.path().string(), 0, out, err),
        2);
    EXPECT_NE(err.str().find("File not found"), std::string::npos) << err.str();
    // A name that would steer a terminal is shown escaped.
    std::ostringstream out2, err2;
    EXPECT_EQ(runStatsCommand((dir.path() / "\x1b]2;X\x07.DAT").string(), dir.path().string(), 0,
                              out2, err2),
              2);
    EXPECT_EQ(err2.str().find('\x1b'), std::string::npos) << err2.str();
    // Error text spells a control byte as \x and two capital hex digits, unlike the report's rows,
    // which show a glyph for it.
    EXPECT_NE(err2.str().find("\\x1B]2;X\\x07.DAT"), std::string::npos) << err2.str();
}

}  // namespace
}  // namespace questioneer
