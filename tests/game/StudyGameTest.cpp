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

// Fixed, so that due days do not depend on the clock. The screen texts expected below spell out
// the day two days later and must change along with this one.
const Day kToday = dayOf(2026, 12, 25);

// The answer can be worked out from the text: the number starts at position 9, after "QUESTION ",
// and the answer is "A" plus that number. The helpers that answer right rely on this.
QuestionRecord openQuestion(int n) {
    return {"N", "QUESTION " + std::to_string(n), {}, "A" + std::to_string(n)};
}

// Writes each record as two lines, the kind and then the question with its answer. The texts come
// from openQuestion, so questionKey(openQuestion(n)) finds the same question in the history the
// program keeps.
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
    // Shared by the sessions of one learner on one bank over several days.
    std::shared_ptr<TempDir> place = std::make_shared<TempDir>();
    // Bound to *place, so it must be declared after it: members are initialised in order of
    // declaration.
    TempDir& dir = *place;
    std::string state;
    // Declared last and so destroyed first, while this object still holds the directory the
    // program runs in.
    std::unique_ptr<ScriptedRun> run;

    // `before`: with the bank written, before the program starts.
    StudyRun(int questions, const std::function<void(StudyOptions&)>& choose,
             const std::function<void(StudyRun&)>& before = {})
        : StudyRun(bankOf(questions), choose, before) {}
    // The order matters. The bank is written first because bankPath() needs an existing file, then
    // `before` may seed a history or parameters, and only then does the program start. A null
    // `shared` gives the run a directory of its own; a shared one carries the history over from
    // earlier sessions.
    StudyRun(const std::string& bankBytes, const std::function<void(StudyOptions&)>& choose,
             const std::function<void(StudyRun&)>& before = {},
             std::shared_ptr<TempDir> shared = {})
        : place(shared ? std::move(shared) : std::make_shared<TempDir>()) {
        const std::string bank = "QUIZ.DAT";
        dir.write("COLOR.DAT", "0,7\r\n");
        dir.write(bank, bankBytes);
        // Only named here, not created, so a test can check whether the program made it.
        state = (dir.path() / "state").string();
        if (before) before(*this);
        // Holds `this`, so the StudyRun must not move while the program may still call it.
        auto prepare = [this, choose](Program& p) {
            p.study.options.historyDirectory = state;
            p.study.options.today = [] { return kToday; };
            // Runs after the two defaults above so that a test can replace them, as studying()
            // does with the day.
            choose(p.study.options);
        };
        run = std::make_unique<ScriptedRun>(
            dir, ScriptedRun::Options{}.startingAt(Next{startProgram}, prepare));
        leaveTitle(*run);
        // Types the name without its four-character extension, "QUIZ" for QUIZ.DAT. G then starts
        // the game from the main menu.
        run->type(bank.substr(0, bank.size() - 4));
        run->press(enter());
        run->press(ch('G'));
    }

    // Answers each question asked right at once until the statistics come;
    // the questions in the order asked.
    std::vector<std::string> playAllRight() {
        std::vector<std::string> asked;
        // Ends at the first screen without a question heading, be it the statistics or a notice
        // that nothing is due.
        while (run->row(1).starts_with("QUESTION #")) {
            const std::string question =
                run->row(3).substr(0, run->row(3).find_last_not_of(' ') + 1);
            asked.push_back(question);
            // For "QUESTION 12", substr(9) is "12" and the answer typed is "A12". A question of
            // another form would be answered wrongly, or throw if shorter than nine characters.
            run->type("A" + question.substr(9));
            run->press(enter());
            run->press(ch('X'));
        }
        return asked;
    }

    // The question on the screen, its trailing blanks cut.
    std::string question() const {
        const std::string row = run->row(3);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
        // empty.
        return row.substr(0, row.find_last_not_of(' ') + 1);
    }
    // Stops on the judgement screen; the caller presses the key that leaves it, and can look at
    // the screen first.
    void answerRight() {
        run->type("A" + question().substr(9));
        run->press(enter());
    }
    // Three wrong answers: the right one is shown.
    void miss() {
        for (int wrong = 0; wrong < 3; ++wrong) {
            run->type("NO");
            run->press(enter());
            // No key after the third answer, so the revealed answer stays up for the caller.
            if (wrong < 2) run->press(ch('X'));
        }
    }

    // The history is filed under the canonical path, so tests must open it by the same one.
    std::string bankPath() const { return fs::canonical(dir.path() / "QUIZ.DAT").string(); }
    History history() const {
        // Read afresh from disk, so it shows what the program has written so far, even while it is
        // still running.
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
    // Sorting as text matches the bank order only up to nine questions, since "QUESTION 10" sorts
    // before "QUESTION 2".
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, inBankOrder(7));
    // Holds for this seed. One of the 5040 orders of seven questions is the bank order itself, so
    // a change to the shuffle could call for another seed.
    EXPECT_NE(games[0], inBankOrder(7)) << "shuffled";
    EXPECT_EQ(games[0], games[1]) << "the same seed, the same order";
}

TEST(StudyGame, WithoutAnOptionTheGameKeepsNothing) {
    StudyRun s(3, [](StudyOptions&) {});
    EXPECT_EQ(s.run->row(24), padded("")) << "no study keys";
    s.run->press(F(3));
    // Row 19 is where a reveal puts its heading; it stays blank because F3 does nothing here.
    EXPECT_EQ(s.run->row(19), padded(""));
    EXPECT_EQ(s.playAllRight(), inBankOrder(3));
    // A history directory was set, but without keepHistory it is not even created.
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
    // Kept in a variable because find() returns pointers into it.
    const History history = s.history();
    const QuestionHistory* first = history.find(questionKey(openQuestion(1)));
    const QuestionHistory* second = history.find(questionKey(openQuestion(2)));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Right at once moves a question up from box 1 to box 2, while the missed one below is in box
    // 1 with its three guesses counted.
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
        // In FSRS, w[2] is the stability after a first answer graded Good, the grade a question
        // gets when it is right at once.
        fitted.w[2] = 40.0;
        fitted.scored = 400;
        keepParameters(bankParametersPath(s.state, s.bankPath()), fitted);
    };
    // Both cases have the fitted file on disk; only the option decides whether it is used.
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
                // This runs before the program starts, when the state directory does not exist
                // yet.
                fs::create_directories(run.state);
                keepFitted(run);
            });
        s.playAllRight();
        const History history = s.history();
        const QuestionHistory* q = history.find(questionKey(openQuestion(1)));
        ASSERT_NE(q, nullptr);
        EXPECT_DOUBLE_EQ(q->stability, c.stability);
        // At a retention of 0.9 the FSRS interval is the stability in whole days, so 40.0 puts the
        // question 40 days ahead, and the default puts it two.
        EXPECT_EQ(q->due, kToday + fsrs::nextInterval(fsrs::kDefaultParameters, c.stability, 0.9));
    }
}

TEST(StudyGame, AHistoryThatCannotBeWrittenNeverStopsTheGame) {
    StudyRun s(3, [](StudyOptions& o) {
        o.keepHistory = true;
        o.shuffle = true;
        // /dev/null is not a directory, so nothing can be created below it. This replaces the
        // directory StudyRun has set.
        o.historyDirectory = "/dev/null/questioneer";
    });
    EXPECT_EQ(s.playAllRight().size(), 3U);
    EXPECT_EQ(s.run->row(2), padded(" 3  QUESTION(S) CORRECT."));
}

// Question 1 was right at once today (due in two days), question 3 was
// revealed today (due tomorrow), questions 2 and 4 were never asked.
void askedBefore(StudyRun& s) {
    // Uses the directory and bank path the program will use, so that the program finds these
    // entries when it starts.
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
        // Sorted because one of the two passes is shuffled.
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<std::string>{"QUESTION 2", "QUESTION 4"}));
        // The statistics count what was played.
        EXPECT_EQ(s.run->row(1), padded("IT TOOK YOU  2  GUESS(ES) TO GET"));
        // The temporary History lives to the end of the full expression, so the pointer from
        // find() is still valid here.
        EXPECT_EQ(s.history().find(questionKey(openQuestion(2)))->box, 2);
    }
}

TEST(StudyGame, AReviewWithNothingDueSaysSoAndEnds) {
    // The bank holds question 1 alone, but askedBefore also records question 3, due tomorrow. The
    // day named below is question 1's, so entries for questions outside the bank do not count.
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
    // Blanks, an underscore and small letters all have to survive, as the name does not go through
    // the entry screen.
    dir.write("my french_vocab.dat", bankOf(2));
    const std::string bank = fs::canonical(dir.path() / "my french_vocab.dat").string();
    auto prepare = [bank](Program& p) { p.study.startBank = bank; };
    ScriptedRun run(dir, ScriptedRun::Options{}.startingAt(Next{startProgram}, prepare));
    leaveTitle(run);
    // With a start bank, the title leads straight to the main menu.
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
    // Only the directory is made canonical, because fs::canonical throws for a file that does not
    // exist.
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
    // The refusal waits for a key and then falls back to the entry screen, where another name can
    // be given.
    EXPECT_EQ(run.row(15), padded("INVALID FILE, PLEASE RE-ENTER"));
    run.press(ch('X'));
    EXPECT_TRUE(onDataFileEntry(run));
}

// The options of a study session on `day`, as the command line gives them.
std::function<void(StudyOptions&)> studying(Day day, bool review, bool shuffle = false,
                                            std::size_t newPerDay = 20) {
    // Captures by value because the function returned outlives these parameters. StudyRun applies
    // it after its own defaults, so `day` takes the place of kToday.
    return [=](StudyOptions& o) {
        o.studying = true;
        o.keepHistory = true;
        o.review = review;
        o.shuffle = shuffle;
        if (shuffle) o.seed = 5;
        o.newPerDay = newPerDay;
        o.today = [day] { return day; };
    };
}

TEST(StudyGame, AMissComesBackAfterTheOthersUntilItIsRight) {
    for (bool shuffle : {false, true}) {
        SCOPED_TRACE(shuffle ? "shuffled" : "a review");
        StudyRun s(3, studying(kToday, !shuffle, shuffle));
        std::vector<std::string> asked;
        // Remembered from the screen, since a shuffled game need not begin with question 1.
        const std::string missed = s.question();
        // Missed twice: revealed, then shown by F3 on its return.
        asked.push_back(s.question());
        s.miss();
        s.run->press(ch('X'));
        for (int other = 0; other < 2; ++other) {
            asked.push_back(s.question());
            s.answerRight();
            s.run->press(ch('X'));
        }
        EXPECT_EQ(s.question(), missed);
        s.run->press(F(3));
        EXPECT_EQ(s.run->row(19), padded("THE RIGHT ANSWER IS:"));
        s.run->press(ch('X'));
        // The other two are done, so the missed question is the only one left and returns at once.
        EXPECT_EQ(s.question(), missed) << "again, until it is right";
        s.answerRight();
        s.run->press(ch('X'));
        // Three wrong guesses, one for each of the other two questions and one for the last right
        // answer make 6; F3 adds none.
        EXPECT_EQ(s.run->row(1), padded("IT TOOK YOU  6  GUESS(ES) TO GET")) << s.run->dump();
        const History history = s.history();
        // One review for each judgement: the miss, the two others, the reveal by F3 and the final
        // right answer.
        EXPECT_EQ(history.reviews().size(), 5U);
        const QuestionHistory* entry =
            history.find(questionKey(openQuestion(std::stoi(missed.substr(9)))));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->asked, 3U);
        // Getting it right later the same day does not push it further out.
        EXPECT_EQ(entry->due, kToday + 1) << "missed today: tomorrow";
    }
}

TEST(StudyGame, AQuestionTheBankHoldsTwiceIsAskedOnceAPass) {
    for (bool review : {false, true}) {
        SCOPED_TRACE(review ? "a review" : "shuffled");
        // The file holds questions 1, 2 and 1 again. Equal records have equal keys, so the copy is
        // neither asked nor recorded a second time.
        StudyRun s(bankOf(2) + bankOf(1), studying(kToday, review, !review));
        std::vector<std::string> asked = s.playAllRight();
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, inBankOrder(2));
        EXPECT_EQ(s.history().find(questionKey(openQuestion(1)))->asked, 1U);
    }
}

// F3 shows the answer and counts the question missed; F4 on the screen
// after a judgement or a reveal says "I was right" and the history records
// Good, while the game counts what was played.
TEST(StudyGame, ShowTheAnswerAndSayIWasRight) {
    const QuestionRecord choice{"Y", "PICK C", {"1", "2", "3", "4", "5"}, "C"};
    const std::string bank =
        "\"Y\"\r\n\"PICK C\",\"1\",\"2\",\"3\",\"4\",\"5\",\"C\"\r\n" + bankOf(2);
    // Neither a review nor shuffled, so the questions come in bank order with the choice first.
    StudyRun s(bank, studying(kToday, false));
    EXPECT_EQ(s.run->row(24), padded("F3 - SHOW ANSWER"));
    EXPECT_TRUE(cellsHave(*s.run, 24, 1, 16, 0, 7)) << "in inverse colours";
    s.run->press(F(3));
    EXPECT_EQ(s.run->row(9).substr(0, 7), "   C. 3");
    EXPECT_EQ(s.run->row(20).substr(0, 4), "C. 3");
    EXPECT_EQ(s.run->row(24), padded("F4 - I WAS RIGHT"));
    s.run->press(F(4));
    EXPECT_EQ(s.question(), "QUESTION 1");
    s.run->type("WRONG");
    s.run->press(enter());
    EXPECT_EQ(s.run->row(20), padded("WRONG!!!!"));
    EXPECT_EQ(s.run->row(24), padded("F4 - I WAS RIGHT"));
    s.run->press(F(4));
    // F4 also gives up the two tries left on question 1.
    EXPECT_EQ(s.question(), "QUESTION 2") << "said right: the next question";
    s.answerRight();
    EXPECT_EQ(s.run->row(24), padded("")) << "right at once: nothing to say";
    // With nothing to override, F4 just leaves the screen as another key would.
    s.run->press(F(4));
    // The guesses are "WRONG" and "A2". The two questions claimed by F4 do not count as correct in
    // the game.
    EXPECT_EQ(s.run->row(1), padded("IT TOOK YOU  2  GUESS(ES) TO GET"));
    EXPECT_EQ(s.run->row(2), padded(" 1  QUESTION(S) CORRECT."));
    const History history = s.history();
    // An assertion that stops the test, because the loop below indexes three entries.
    ASSERT_EQ(history.reviews().size(), 3U);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Grade 3 is Good. The third review earned it by its answer, so only the first two are
        // marked as overridden.
        EXPECT_EQ(history.reviews()[i].grade, 3U);
        EXPECT_EQ(history.reviews()[i].overridden, i < 2 ? 1U : 0U);
    }
    EXPECT_EQ(history.reviews()[0].key, questionKey(choice));
    EXPECT_EQ(history.reviews()[0].guesses, 0U) << "shown before any answer";
    EXPECT_EQ(history.reviews()[1].guesses, 1U);
    EXPECT_EQ(history.find(questionKey(choice))->due, kToday + 2) << "a first Good";
}

TEST(StudyGame, StudyAnswersPassOverExtraBlanks) {
    StudyRun s(bankOf(1), studying(kToday, false));
    s.run->type("  A1 ");
    s.run->press(enter());
    EXPECT_EQ(s.run->row(20), padded("RIGHT!!!!"));
}

TEST(StudyGame, AReviewBringsInAtMostNNewQuestionsADay) {
    {
        StudyRun s(5, studying(kToday, true, false, 2));
        // Five questions are new, but the limit of two lets in just the first two of the bank.
        EXPECT_EQ(s.playAllRight(), inBankOrder(2));
    }
    // The two are due in two days, and today has had its new questions.
    StudyRun again(5, studying(kToday, true, false, 2), [](StudyRun& r) {
        History h(r.state, r.bankPath());
        h.load();
        for (int n = 1; n <= 2; ++n)
            h.record(judgement(questionKey(openQuestion(n)), true, 1, kToday));
    });
    EXPECT_EQ(again.run->row(1), padded("NOTHING IS DUE FOR REVIEW TODAY"));
    EXPECT_EQ(again.run->row(2), padded("THE NEXT QUESTION IS DUE ON 2026-12-27"));
}

// One question studied over simulated days, each review on the day it is
// due: the intervals of FSRS-6 with its defaults (2, 11, 46 days; see the
// scheduler's test for the hand computation), and nothing asked between.
TEST(StudyGame, ReviewsOverManyDaysFollowTheScheduler) {
    auto place = std::make_shared<TempDir>();
    const std::string bank = bankOf(1);
    Day day = kToday;
    // Counted from the first day, the question is asked on days 0, 2 and 13 and ends up due on day
    // 59.
    for (int interval : {2, 11, 46}) {
        SCOPED_TRACE(dayText(day));
        // Skipped on the first day, when the question is still new and would be asked even a day
        // earlier.
        if (day != kToday) {
            StudyRun early(bank, studying(day - 1, true), {}, place);
            EXPECT_EQ(early.run->row(1), padded("NOTHING IS DUE FOR REVIEW TODAY"));
            EXPECT_EQ(early.run->row(2), padded("THE NEXT QUESTION IS DUE ON " + dayText(day)));
        }
        // The shared directory carries the history forward; the bank is rewritten with the same
        // bytes at the same path, so its entries still match.
        StudyRun s(bank, studying(day, true), {}, place);
        EXPECT_EQ(s.playAllRight(), inBankOrder(1));
        const History history = s.history();
        const QuestionHistory* entry = history.find(questionKey(openQuestion(1)));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->due, day + interval);
        day += interval;
    }
}

TEST(StudyGame, CrammingANewBankLeavesItDueWithinTwoDays) {
    auto place = std::make_shared<TempDir>();
    for (int game = 0; game < 4; ++game) {
        // A shuffled game asks the whole bank whatever is due, so all four games on one day ask
        // all three questions.
        StudyRun s(bankOf(3), studying(kToday, false, true), {}, place);
        EXPECT_EQ(s.playAllRight().size(), 3U);
        if (game < 3) continue;
        const History history = s.history();
        // Four games of three questions. All the answers are recorded, yet repeats on the same day
        // leave the due day where the first Good put it.
        EXPECT_EQ(history.reviews().size(), 12U);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(history.find(questionKey(openQuestion(n)))->due, kToday + 2);
        }
    }
}

}  // namespace
}  // namespace questioneer::harness
