// The study modes through the whole program: a bank named on the command
// line, shuffled games, reviews of what is due, and the history each game
// leaves; the game itself stays as it is in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bank/QuestionFile.h"
#include "harness/RunHelpers.h"
#include "study/FittedParameters.h"
#include "study/History.h"
#include "study/QuestionKey.h"

namespace questioneer::harness {
namespace {

namespace fs = std::filesystem;

const Day kToday = dayOf(2026, 12, 25);

QuestionRecord openQuestion(int n) {
    return {"N", "QUESTION " + std::to_string(n), {}, "A" + std::to_string(n)};
}

std::string bankOf(int questions) {
    std::string bytes;
    for (int n = 1; n <= questions; ++n) {
        const QuestionRecord q = openQuestion(n);
        bytes += "\"N\"\r\n\"" + q.question + "\",\"" + q.correct + "\"\r\n";
    }
    return bytes;
}

// The whole program on a bank, with study options, from the title to the
// first question (or what comes in its place).
struct StudyRun {
    TempDir dir;
    std::string state;
    std::unique_ptr<ScriptedRun> run;

    // `before`: with the bank written, before the program starts.
    StudyRun(int questions, const std::function<void(StudyOptions&)>& choose,
             const std::function<void(StudyRun&)>& before = {}) {
        const std::string bank = "QUIZ.DAT";
        dir.write("COLOR.DAT", "0,7\r\n");
        dir.write(bank, bankOf(questions));
        state = (dir.path() / "state").string();
        if (before) before(*this);
        auto prepare = [this, choose](Program& p) {
            p.study.options.historyDirectory = state;
            p.study.options.today = [] { return kToday; };
            choose(p.study.options);
        };
        run = std::make_unique<ScriptedRun>(
            dir, ScriptedRun::Options{}.startingAt(Next{startProgram}, prepare));
        leaveTitle(*run);
        run->type(bank.substr(0, bank.size() - 4));
        run->press(enter());
        run->press(ch('G'));
    }

    // Answers each question asked right at once until the statistics come;
    // the questions in the order asked.
    std::vector<std::string> playAllRight() {
        std::vector<std::string> asked;
        while (run->row(1).starts_with("QUESTION #")) {
            const std::string question =
                run->row(3).substr(0, run->row(3).find_last_not_of(' ') + 1);
            asked.push_back(question);
            run->type("A" + question.substr(9));
            run->press(enter());
            run->press(ch('X'));
        }
        return asked;
    }

    std::string bankPath() const { return fs::canonical(dir.path() / "QUIZ.DAT").string(); }
    History history() const {
        History h(state, bankPath());
        h.load();
        return h;
    }
};

std::vector<std::string> inBankOrder(int questions) {
    std::vector<std::string> texts;
    for (int n = 1; n <= questions; ++n) texts.push_back(openQuestion(n).question);
    return texts;
}

TEST(StudyGame, AShuffledGameWithASeedAsksEveryQuestionOnce) {
    std::vector<std::vector<std::string>> games;
    for (int game = 0; game < 2; ++game) {
        StudyRun s(7, [](StudyOptions& o) {
            o.shuffle = true;
            o.seed = 3;
        });
        games.push_back(s.playAllRight());
        EXPECT_EQ(s.run->row(1), padded("IT TOOK YOU  7  GUESS(ES) TO GET"));
        EXPECT_EQ(s.run->row(2), padded(" 7  QUESTION(S) CORRECT."));
    }
    std::vector<std::string> sorted = games[0];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, inBankOrder(7));
    EXPECT_NE(games[0], inBankOrder(7)) << "shuffled";
    EXPECT_EQ(games[0], games[1]) << "the same seed, the same order";
}

TEST(StudyGame, WithoutAnOptionTheGameKeepsNothing) {
    StudyRun s(3, [](StudyOptions&) {});
    EXPECT_EQ(s.playAllRight(), inBankOrder(3));
    EXPECT_FALSE(fs::exists(s.state));
}

TEST(StudyGame, EachJudgedQuestionIsKeptInTheHistory) {
    StudyRun s(2, [](StudyOptions& o) { o.keepHistory = true; });
    s.run->type("A1");
    s.run->press(enter());
    s.run->press(ch('X'));
    for (int wrong = 0; wrong < 3; ++wrong) {
        s.run->type("NO");
        s.run->press(enter());
        s.run->press(ch('X'));
    }
    const History history = s.history();
    const QuestionHistory* first = history.find(questionKey(openQuestion(1)));
    const QuestionHistory* second = history.find(questionKey(openQuestion(2)));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->box, 2);
    EXPECT_EQ(first->firstRight, 1U);
    EXPECT_EQ(first->lastDay, kToday);
    EXPECT_EQ(second->box, 1);
    EXPECT_EQ(second->right, 0U);
    EXPECT_EQ(second->guesses, 3U);
}

TEST(StudyGame, TheFittedParametersScheduleUnlessTheDefaultsAreAsked) {
    // Kept for this bank: a first Good makes a question stable for 40 days.
    const auto keepFitted = [](StudyRun& s) {
        FittedParameters fitted;
        fitted.w[2] = 40.0;
        fitted.scored = 400;
        keepParameters(bankParametersPath(s.state, s.bankPath()), fitted);
    };
    const struct {
        bool fitted;
        double stability;
    } cases[] = {{true, 40.0}, {false, fsrs::kDefaultParameters[2]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fitted);
        StudyRun s(
            1,
            [&c](StudyOptions& o) {
                o.keepHistory = true;
                o.fittedParameters = c.fitted;
            },
            [&](StudyRun& run) {
                fs::create_directories(run.state);
                keepFitted(run);
            });
        s.playAllRight();
        const History history = s.history();
        const QuestionHistory* q = history.find(questionKey(openQuestion(1)));
        ASSERT_NE(q, nullptr);
        EXPECT_DOUBLE_EQ(q->stability, c.stability);
        EXPECT_EQ(q->due, kToday + fsrs::nextInterval(fsrs::kDefaultParameters, c.stability, 0.9));
    }
}

TEST(StudyGame, AHistoryThatCannotBeWrittenNeverStopsTheGame) {
    StudyRun s(3, [](StudyOptions& o) {
        o.keepHistory = true;
        o.shuffle = true;
        o.historyDirectory = "/dev/null/questioneer";
    });
    EXPECT_EQ(s.playAllRight().size(), 3U);
    EXPECT_EQ(s.run->row(2), padded(" 3  QUESTION(S) CORRECT."));
}

// Question 1 was right at once today (due in two days), question 3 was
// revealed today (due tomorrow), questions 2 and 4 were never asked.
void askedBefore(StudyRun& s) {
    History history(s.state, s.bankPath());
    history.load();
    history.record(judgement(questionKey(openQuestion(1)), true, 1, kToday));
    history.record(judgement(questionKey(openQuestion(3)), false, 3, kToday));
}

TEST(StudyGame, AReviewAsksOnlyWhatIsDue) {
    for (bool shuffle : {false, true}) {
        SCOPED_TRACE(shuffle ? "shuffled" : "in bank order");
        StudyRun s(
            4,
            [shuffle](StudyOptions& o) {
                o.review = true;
                o.keepHistory = true;
                o.shuffle = shuffle;
            },
            askedBefore);
        std::vector<std::string> asked = s.playAllRight();
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<std::string>{"QUESTION 2", "QUESTION 4"}));
        // The statistics count what was played.
        EXPECT_EQ(s.run->row(1), padded("IT TOOK YOU  2  GUESS(ES) TO GET"));
        EXPECT_EQ(s.history().find(questionKey(openQuestion(2)))->box, 2);
    }
}

TEST(StudyGame, AReviewWithNothingDueSaysSoAndEnds) {
    StudyRun s(
        1, [](StudyOptions& o) { o.review = true; }, askedBefore);
    EXPECT_EQ(s.run->row(1), padded("NOTHING IS DUE FOR REVIEW TODAY"));
    EXPECT_EQ(s.run->row(2), padded("THE NEXT QUESTION IS DUE ON 2026-12-27"));
    EXPECT_EQ(s.run->row(22), padded("Press any key to continue"));
    s.run->press(ch('X'));
    EXPECT_TRUE(s.run->ended());
}

// A bank named on the command line: any name the host allows.
TEST(StudyGame, ABankOpenedByItsHostPath) {
    TempDir dir;
    dir.write("COLOR.DAT", "0,7\r\n");
    dir.write("my french_vocab.dat", bankOf(2));
    const std::string bank = fs::canonical(dir.path() / "my french_vocab.dat").string();
    auto prepare = [bank](Program& p) { p.study.startBank = bank; };
    ScriptedRun run(dir, ScriptedRun::Options{}.startingAt(Next{startProgram}, prepare));
    leaveTitle(run);
    EXPECT_TRUE(onMainMenu(run)) << run.dump();
    run.press(ch('G'));
    EXPECT_EQ(run.row(3), padded("QUESTION 1"));
    // F9 leads to the data file entry screen as always.
    run.press(F(9));
    EXPECT_TRUE(onDataFileEntry(run)) << run.dump();
}

TEST(StudyGame, AMissingBankNamedByItsHostPathIsOfferedForCreation) {
    TempDir dir;
    dir.write("COLOR.DAT", "0,7\r\n");
    const std::string bank = fs::canonical(dir.path()).string() + "/new bank_one.dat";
    auto prepare = [bank](Program& p) { p.study.startBank = bank; };
    ScriptedRun run(dir, ScriptedRun::Options{}.startingAt(Next{startProgram}, prepare));
    leaveTitle(run);
    EXPECT_TRUE(onCreateOffer(run)) << run.dump();
    run.press(ch('Y'));
    EXPECT_TRUE(onEmptyEditor(run)) << run.dump();
    EXPECT_EQ(run.program().bankName, bank) << "no extension added, no capitals";
}

TEST(StudyGame, AHostFileThatIsNoBankIsRefusedAsOnTheEntryScreen) {
    TempDir dir;
    dir.write("COLOR.DAT", "0,7\r\n");
    dir.write("notes.txt", "SOME NOTES\r\n");
    const std::string bank = fs::canonical(dir.path() / "notes.txt").string();
    auto prepare = [bank](Program& p) { p.study.startBank = bank; };
    ScriptedRun run(dir, ScriptedRun::Options{}.startingAt(Next{startProgram}, prepare));
    leaveTitle(run);
    EXPECT_EQ(run.row(15), padded("INVALID FILE, PLEASE RE-ENTER"));
    run.press(ch('X'));
    EXPECT_TRUE(onDataFileEntry(run));
}

}  // namespace
}  // namespace questioneer::harness
