// What a review asks: the questions due in bank order, then the new ones a
// day brings in, each question once; the same whether the records are
// keyed from their bytes on several threads or read item by item.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"
#include "fakes/TempDir.h"
#include "study/PlainKeys.h"
#include "study/QuestionKey.h"
#include "study/ReviewPlan.h"

namespace questioneer {
namespace {

using fakes::TempDir;

constexpr Day kToday = 20000;
constexpr int kBank = 3;

QuestionRecord question(int n) {
    if (n % 3 == 0) {
        return {"Y", "PICK " + std::to_string(n), {"1", "2", "3", "4", "5"}, "C"};
    }
    return {"N", "QUESTION " + std::to_string(n), {}, "A" + std::to_string(n)};
}

// The record as the program writes it, or as a hand might (no quotes).
std::string bytesOf(const QuestionRecord& q, bool byHand = false) {
    const char* quote = byHand ? "" : "\"";
    std::string fields = quote + q.question + quote;
    if (q.type == "Y") {
        for (const auto& a : q.answers) fields += std::string(",") + quote + a + quote;
    }
    return "\"" + q.type + "\"\r\n" + fields + "," + quote + q.correct + quote + "\r\n";
}

struct Bank {
    TempDir dir;
    std::string path;
    DeviceFiles files;

    explicit Bank(const std::string& bytes) {
        dir.write("BANK.DAT", bytes);
        path = (dir.path() / "BANK.DAT").string();
        files.openFile(path, kBank, FileMode::Input);
    }

    // The questions a plan asks, in its order.
    std::vector<std::string> asked(const RecordOffsets& offsets) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            files.seekInput(kBank, offsets[i]);
            texts.push_back(readQuestion(files, kBank).question);
        }
        return texts;
    }
};

// The keys the histories hold: they never change.
TEST(ReviewPlanTest, QuestionKeysStayAsTheHistoriesHoldThem) {
    EXPECT_EQ(questionKey({"N", "WHO WROTE HAMLET?", {}, "SHAKESPEARE"}), 17502201970347505151ULL);
    EXPECT_EQ(questionKey(
                  {"Y", std::string(300, 'Q'), {"1", "", "3", std::string(70000, 'x'), "5"}, "C"}),
              13290427213998424254ULL)
        << "texts of 0, 1, 2 and 3 bytes of length";
}

// Keys worked out side by side: the same as one at a time, however many are
// held and whatever the lengths of their texts (a length of two or three
// bytes, the longest text among the others or not).
TEST(ReviewPlanTest, KeysSideBySideAreTheKeysOneByOne) {
    const std::size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 255, 256, 257, 70000};
    std::mt19937 random(7);
    for (const char* type : {"Y", "N"}) {
        const std::size_t texts = std::string_view(type) == "Y" ? 7 : 2;
        for (std::size_t count : {1U, 5U, 16U}) {
            for (std::size_t longest : lengths) {
                SCOPED_TRACE(std::string(type) + ", " + std::to_string(count) + " held, up to " +
                             std::to_string(longest) + " bytes");
                // Each text with the 7 bytes after it that may be read.
                std::vector<std::string> storage;
                storage.reserve(count * texts);
                QuestionLanes lanes;
                lanes.count = count;
                std::vector<std::uint64_t> expected;
                for (std::size_t q = 0; q < count; ++q) {
                    std::vector<std::string_view> fields;
                    for (std::size_t f = 0; f < texts; ++f) {
                        const std::size_t length = q == count / 2 ? longest : random() % 20;
                        std::string text(length + 7, '"');
                        for (std::size_t i = 0; i < length; ++i)
                            text[i] = char('A' + random() % 26);
                        storage.push_back(std::move(text));
                        lanes.text[f][q] = storage.back().data();
                        lanes.length[f][q] = length;
                        fields.emplace_back(storage.back().data(), length);
                    }
                    expected.push_back(questionKey(type, fields));
                }
                std::vector<std::uint64_t> keys(count);
                questionKeys(type, texts, lanes, keys.data());
                EXPECT_EQ(keys, expected);
            }
        }
    }
}

TEST(ReviewPlanTest, APlainRecordIsKeyedAsTheItemReaderKeysIt) {
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        const std::string bytes = bytesOf(question(n));
        const std::string followed = bytes + "\"N\"\r\n";
        const auto record = readPlainRecord(followed);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->key, questionKey(question(n)));
        EXPECT_EQ(record->question, question(n).question);
        EXPECT_EQ(record->size, bytes.size());
    }
    for (const char* other :
         {"\"N\"\r\nQ,A\r\n", "\"N\"\r\n\"Q\",\"A\",\"B\"\r\n", "\"Y\"\r\n\"Q\",\"A\"\r\n",
          "\"N\"\r\n\"Q\",\"A\"\n", "\"N\"\r\n\"Q\x1a\",\"A\"\r\n", "\"N\"\r\n\"Q\",\"A\"",
          "\"X\"\r\n"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(readPlainRecord(other).has_value());
    }
}

// Questions 1-8, question 2 twice; 1 and 4 judged today (not due), 3 and 6
// due today, 5 overdue.
History historyOf(const TempDir& dir, const std::string& bank) {
    History history((dir.path() / "state").string(), bank);
    history.load();
    for (int n : {1, 4}) history.remember(judgement(questionKey(question(n)), true, 1, kToday));
    for (int n : {3, 6})
        history.remember(judgement(questionKey(question(n)), false, 3, kToday - 1));
    history.remember(judgement(questionKey(question(5)), true, 1, kToday - 30));
    return history;
}

TEST(ReviewPlanTest, TheDueInBankOrderThenTheNewEachOnce) {
    for (bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "a record edited by hand" : "all in the program's layout");
        std::string bytes;
        for (int n : {1, 2, 3, 2, 4, 5, 6, 7, 8}) bytes += bytesOf(question(n), byHand && n == 7);
        Bank bank(bytes);
        const History history = historyOf(bank.dir, bank.path);
        ReviewChoice choice{kToday, SchedulerKind::fsrs, 2, std::nullopt};
        ReviewPlan plan = planReview(bank.files, kBank, bank.path, &history, choice);
        EXPECT_EQ(bank.asked(plan.asked),
                  (std::vector<std::string>{"PICK 3", "QUESTION 5", "PICK 6", "QUESTION 2",
                                            "QUESTION 7"}));
        choice.newQuestions = 0;
        plan = planReview(bank.files, kBank, bank.path, &history, choice);
        EXPECT_EQ(plan.asked.size(), 3U) << "no new ones";
        choice.today = kToday - 40;
        plan = planReview(bank.files, kBank, bank.path, &history, choice);
        EXPECT_TRUE(plan.asked.empty());
        EXPECT_EQ(plan.nextDue, kToday - 28) << "question 5, due two days after it was judged";
    }
}

// With no question judged none is due, and in bank order the new ones are
// the first the bank holds, each once, whatever their layout: the bank is
// read only that far (an item beyond them too long to read is never met).
TEST(ReviewPlanTest, WithNoHistoryTheFirstQuestionsAreAskedAndNoMore) {
    const std::string tooLong = "\"N\"\r\n\"" + std::string(600000, 'L') + "\",\"A\"\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"in the program's layout, one twice",
         bytesOf(question(1)) + bytesOf(question(2)) + bytesOf(question(2)) + bytesOf(question(3)) +
             bytesOf(question(4)),
         {"QUESTION 1", "QUESTION 2", "PICK 3"}},
        {"one edited by hand among them",
         bytesOf(question(1)) + bytesOf(question(2), true) + bytesOf(question(2)) +
             bytesOf(question(3)) + bytesOf(question(4)),
         {"QUESTION 1", "QUESTION 2", "PICK 3"}},
        {"fewer than a day brings in",
         bytesOf(question(1)) + bytesOf(question(2)),
         {"QUESTION 1", "QUESTION 2"}},
        {"an item too long to read after them",
         bytesOf(question(1)) + bytesOf(question(2)) + bytesOf(question(3)) + tooLong,
         {"QUESTION 1", "QUESTION 2", "PICK 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bank bank(c.bytes);
        History empty((bank.dir.path() / "state").string(), bank.path);
        empty.load();
        const History* none = nullptr;
        for (const History* history : {none, static_cast<const History*>(&empty)}) {
            ReviewPlan plan = planReview(bank.files, kBank, bank.path, history,
                                         {kToday, SchedulerKind::fsrs, 3, std::nullopt});
            EXPECT_EQ(bank.asked(plan.asked), c.asked);
            EXPECT_FALSE(plan.nextDue.has_value());
            plan = planReview(bank.files, kBank, bank.path, history,
                              {kToday, SchedulerKind::fsrs, 0, std::nullopt});
            EXPECT_TRUE(plan.asked.empty());
        }
    }
}

TEST(ReviewPlanTest, ShuffledTheNewOnesAreARandomChoice) {
    std::string bytes;
    for (int n = 1; n <= 40; ++n) bytes += bytesOf(question(n));
    Bank bank(bytes);
    std::set<std::vector<std::string>> choices;
    for (std::uint64_t seed : {1, 2, 3, 1}) {
        const ReviewPlan plan = planReview(bank.files, kBank, bank.path, nullptr,
                                           {kToday, SchedulerKind::fsrs, 5, seed});
        const std::vector<std::string> asked = bank.asked(plan.asked);
        EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), 5U);
        choices.insert(asked);
    }
    EXPECT_EQ(choices.size(), 3U) << "the same seed, the same choice; others differ";
}

// Enough records for the bank to be keyed on several threads.
TEST(ReviewPlanTest, ALargeBankIsKeyedInParts) {
    constexpr int kQuestions = 450000;
    std::string bytes;
    for (int n = 1; n <= kQuestions; ++n) bytes += bytesOf(question(n));
    Bank bank(bytes);
    History history((bank.dir.path() / "state").string(), bank.path);
    history.load();
    // Every seventh question due, every eleventh not yet.
    std::size_t due = 0;
    for (int n = 1; n <= kQuestions; ++n) {
        if (n % 7 == 0) {
            history.remember(judgement(questionKey(question(n)), false, 3, kToday - 1));
            ++due;
        } else if (n % 11 == 0) {
            history.remember(judgement(questionKey(question(n)), true, 1, kToday));
        }
    }
    const ReviewPlan plan = planReview(bank.files, kBank, bank.path, &history,
                                       {kToday, SchedulerKind::fsrs, 3, std::nullopt});
    ASSERT_EQ(plan.asked.size(), due + 3);
    const std::vector<std::string> asked = bank.asked(plan.asked);
    EXPECT_EQ(asked[0], "QUESTION 7");
    EXPECT_EQ(asked[due - 1], "QUESTION " + std::to_string(kQuestions / 7 * 7));
    EXPECT_EQ(asked[due], "QUESTION 1");
    EXPECT_EQ(asked[due + 2], "PICK 3");
}

}  // namespace
}  // namespace questioneer
