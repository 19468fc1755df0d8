// The game: the question screen, the keys, judging, the counters and the
// ways out, played through the whole program in yellow on blue.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bank/TypeableAnswers.h"
#include "fakes/FakeSpeaker.h"
#include "fileselect/DataFileEntry.h"
#include "game/Game.h"
#include "harness/RunHelpers.h"

namespace questioneer::harness {
namespace {

using fakes::SpeakerEvent;

// Yellow on blue; inverse is blue on brown (14 shows as 6 as a background).
constexpr int kFg = 14, kBg = 1, kInvFg = 1, kInvBg = 6;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string choiceRecord(std::string_view question, const std::array<std::string_view, 5>& answers,
                         std::string_view correct) {
    std::string line = quoted(question);
    for (std::string_view answer : answers) line += "," + quoted(answer);
    return "\"Y\"\r\n" + line + "," + quoted(correct) + "\r\n";
}

std::string openRecord(std::string_view question, std::string_view correct) {
    return "\"N\"\r\n" + quoted(question) + "," + quoted(correct) + "\r\n";
}

const std::array<std::string_view, 5> kAnswers{"THREE", "FOUR", "FIVE", "SIX", "TEN"};
const std::string kChoice = choiceRecord("WHAT IS TWO AND TWO", kAnswers, "B");
const std::string kOpen = openRecord("WHAT IS TWO AND TWO", "FOUR");

// The whole program, from the title to the first question of QUIZ.DAT.
struct Game {
    TempDir dir;
    std::unique_ptr<ScriptedRun> run;
    explicit Game(const std::string& bank) {
        dir.write("COLOR.DAT", "1,14\r\n");
        dir.write("QUIZ.DAT", bank);
        run = std::make_unique<ScriptedRun>(dir);
        leaveTitle(*run);
        run->type("QUIZ");
        run->press(enter());
        run->press(ch('G'));
    }
    const GameStats& stats() const { return run->program().game.stats; }
};

// The counters that the statistics read: answers judged, right answers,
// right at the first guess.
struct Counts {
    float answers, right, firstGuess;
    bool operator==(const Counts&) const = default;
};
void PrintTo(const Counts& c, std::ostream* out) {
    *out << c.answers << " answers, " << c.right << " right, " << c.firstGuess << " at once";
}
Counts counts(const Game& g) {
    return {g.stats().totalGuesses, g.stats().questionsCorrect, g.stats().firstGuessCorrect};
}

std::string headline(int question, int guess) {
    std::string row = "QUESTION # " + std::to_string(question) + " ";
    row.resize(24, ' ');
    return row + "GUESS # " + std::to_string(guess) + " ";
}

const std::string kSoundOn = "The sound is now:  ON ";
const std::string kKeyBar = "F8 - SOUND OFF/F9 - RESTART/F10 - QUIT";
const std::string kContinue = "Press any key to continue               ";

// Every row of the screen: the given ones as stated, all others blank.
void expectRows(const ScriptedRun& run, const std::map<int, std::string>& rows) {
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const auto it = rows.find(row);
        EXPECT_EQ(run.row(row), padded(it == rows.end() ? "" : it->second));
    }
}

std::map<int, std::string> choiceScreen(int question, int guess) {
    return {{1, headline(question, guess)},
            {3, "WHAT IS TWO AND TWO"},
            {5, "   A. THREE"},
            {7, "   B. FOUR"},
            {9, "   C. FIVE"},
            {11, "   D. SIX"},
            {13, "   E. TEN"},
            {15, "PLEASE TYPE IN THE ANSWER.  "},
            {22, kSoundOn},
            {23, kKeyBar}};
}

std::map<int, std::string> openScreen(int question, int guess, const std::string& typed = "") {
    return {{1, headline(question, guess)},       {3, "WHAT IS TWO AND TWO"},
            {6, "PLEASE TYPE IN THE ANSWER.  "},  {7, typed},
            {22, kSoundOn + "  DEL LAST LETTER"}, {23, kKeyBar}};
}

// A question screen after a verdict that asks the same or the next question.
std::map<int, std::string> judged(std::map<int, std::string> rows, const char* verdict) {
    rows[20] = verdict;
    rows[22] = kContinue;
    return rows;
}

// The rows a screen shares: everything normal but the key bar.
void expectNormalBut(const ScriptedRun& run, std::initializer_list<int> except) {
    for (int row = 1; row <= 25; ++row) {
        if (std::find(except.begin(), except.end(), row) != except.end()) continue;
        EXPECT_TRUE(rowHas(run, row, kFg, kBg)) << "row " << row;
    }
    EXPECT_TRUE(cellsHave(run, 23, 1, 38, kInvFg, kInvBg));
    EXPECT_TRUE(cellsHave(run, 23, 39, 40, kFg, kBg));
}

std::vector<SpeakerEvent> rightTune() {
    auto sixteenth = [](int hz) {
        return std::vector{SpeakerEvent::tone(hz, 43), SpeakerEvent::silence(6)};
    };
    auto eighth = [](int hz) {
        return std::vector{SpeakerEvent::tone(hz, 87), SpeakerEvent::silence(12)};
    };
    std::vector<SpeakerEvent> tune;
    for (const auto& note : {sixteenth(1047), sixteenth(1175), sixteenth(1319), sixteenth(1397),
                             eighth(1319), sixteenth(1397), eighth(1319)}) {
        tune.insert(tune.end(), note.begin(), note.end());
    }
    return tune;
}

std::vector<SpeakerEvent> wrongTune() {
    std::vector<SpeakerEvent> tune;
    for (int i = 0; i < 3; ++i) {
        tune.push_back(SpeakerEvent::tone(87, 87));
        tune.push_back(SpeakerEvent::silence(12));
    }
    tune.push_back(SpeakerEvent::tone(65, 175));
    tune.push_back(SpeakerEvent::silence(25));
    return tune;
}

TEST(Game, MultipleChoiceAnsweredRight) {
    Game g(kChoice + kOpen);
    ScriptedRun& run = *g.run;
    expectRows(run, choiceScreen(1, 1));
    expectNormalBut(run, {23});
    run.speaker().clear();

    run.press(ch('b'));
    expectRows(run, judged(choiceScreen(1, 1), "RIGHT!!!!"));
    expectNormalBut(run, {7, 20, 23});
    EXPECT_TRUE(cellsHave(run, 7, 1, 3, kFg, kBg));
    EXPECT_TRUE(cellsHave(run, 7, 4, 10, kInvFg, kInvBg));  // the chosen answer
    EXPECT_TRUE(cellsHave(run, 7, 11, 40, kFg, kBg));
    EXPECT_TRUE(cellsHave(run, 20, 1, 9, 7, kBg, true));
    EXPECT_TRUE(cellsHave(run, 20, 10, 40, kFg, kBg));
    EXPECT_EQ(run.speaker().sounds(), rightTune());
    // In the background: the prompt is up while the tune still sounds.
    EXPECT_TRUE(run.speaker().sounding());
    EXPECT_EQ(counts(g), (Counts{1, 1, 1}));
    EXPECT_EQ(run.program().game.guessesThisQuestion, 0);

    run.press(ch('X'));
    expectRows(run, openScreen(2, 2));
}

TEST(Game, MultipleChoiceAnsweredWrongThenRight) {
    Game g(kChoice);
    ScriptedRun& run = *g.run;
    run.speaker().clear();
    run.press(ch('C'));
    expectRows(run, judged(choiceScreen(1, 1), "WRONG!!!!"));
    EXPECT_TRUE(cellsHave(run, 9, 4, 10, kInvFg, kInvBg));
    EXPECT_TRUE(cellsHave(run, 20, 1, 9, 7, kBg, true));
    EXPECT_EQ(run.speaker().sounds(), wrongTune());
    EXPECT_EQ(counts(g), (Counts{1, 0, 0}));
    EXPECT_EQ(run.program().game.guessesThisQuestion, 1);

    run.press(ch('X'));  // the same question again, drawn afresh
    expectRows(run, choiceScreen(1, 2));
    expectNormalBut(run, {23});

    run.press(ch('B'));
    EXPECT_EQ(run.row(20), padded("RIGHT!!!!"));
    EXPECT_EQ(counts(g), (Counts{2, 1, 0}));
}

TEST(Game, MultipleChoiceRevealedAtTheFifthWrongAnswer) {
    Game g(kChoice + kOpen);
    ScriptedRun& run = *g.run;
    for (char key : {'A', 'C', 'D', 'E'}) {
        run.press(ch(key));
        EXPECT_EQ(run.row(20), padded("WRONG!!!!"));
        run.press(ch('X'));
    }
    run.speaker().clear();
    run.press(ch('A'));
    auto rows = choiceScreen(1, 5);
    rows[19] = "THE RIGHT ANSWER IS:";
    rows[20] = "B. FOUR";
    rows[22] = "Press any key to continue";
    expectRows(run, rows);
    expectNormalBut(run, {5, 7, 23});
    EXPECT_TRUE(cellsHave(run, 5, 4, 11, kInvFg, kInvBg));  // the last one chosen
    EXPECT_TRUE(cellsHave(run, 7, 1, 3, kFg, kBg));
    EXPECT_TRUE(cellsHave(run, 7, 4, 10, 15, 0, true));  // the right one lit
    EXPECT_TRUE(cellsHave(run, 7, 11, 40, kFg, kBg));
    EXPECT_EQ(run.speaker().sounds(), wrongTune());
    EXPECT_EQ(counts(g), (Counts{5, 0, 0}));
    EXPECT_EQ(run.program().game.guessesThisQuestion, 0);

    run.press(ch('X'));
    expectRows(run, openScreen(2, 6));
}

TEST(Game, OpenQuestionAnsweredRight) {
    Game g(kOpen + kChoice);
    ScriptedRun& run = *g.run;
    expectRows(run, openScreen(1, 1));
    expectNormalBut(run, {22, 23});
    EXPECT_TRUE(cellsHave(run, 22, 1, 24, kFg, kBg));
    EXPECT_TRUE(cellsHave(run, 22, 25, 39, kInvFg, kInvBg));
    EXPECT_TRUE(cellsHave(run, 22, 40, 40, kFg, kBg));

    run.type("four");
    expectRows(run, openScreen(1, 1, "FOUR"));
    run.speaker().clear();
    run.press(enter());
    expectRows(run, judged(openScreen(1, 1, "FOUR"), "RIGHT!!!!"));
    EXPECT_TRUE(cellsHave(run, 7, 1, 40, kFg, kBg));
    EXPECT_TRUE(cellsHave(run, 20, 1, 9, 7, kBg, true));
    EXPECT_EQ(run.speaker().sounds(), rightTune());
    EXPECT_EQ(g.stats().firstGuessCorrect, 1);

    run.press(ch('X'));
    expectRows(run, choiceScreen(2, 2));
}

TEST(Game, OpenQuestionRevealedAtTheThirdWrongAnswer) {
    Game g(kOpen + kChoice);
    ScriptedRun& run = *g.run;
    for (const char* typed : {"FIVE", "SIX"}) {
        run.type(typed);
        run.press(enter());
        expectRows(run,
                   judged(openScreen(1, run.program().game.stats.guessNumber, typed), "WRONG!!!!"));
        run.press(ch('X'));
        EXPECT_EQ(run.row(7), padded(""));  // a new guess starts empty
    }
    run.type("ELEVEN");
    run.press(enter());
    auto rows = openScreen(1, 3, "FOUREN");  // the answer over the typed one
    rows[19] = "THE RIGHT ANSWER IS:";
    rows[20] = "FOUR";
    // The prompt covers the first letter of the hint.
    rows[22] = "Press any key to continueEL LAST LETTER";
    expectRows(run, rows);
    EXPECT_TRUE(cellsHave(run, 7, 1, 4, 15, 0, true));
    EXPECT_TRUE(cellsHave(run, 7, 5, 40, kFg, kBg));
    EXPECT_TRUE(rowHas(run, 20, kFg, kBg));
    EXPECT_EQ(counts(g), (Counts{3, 0, 0}));

    run.press(ch('X'));
    expectRows(run, choiceScreen(2, 4));
}

// Three questions right at the first guess, the fourth after one wrong
// answer, then the end of the bank.
TEST(Game, GuessAndQuestionNumbersCountOverTheWholeGame) {
    Game g(kChoice + kOpen + kChoice + kOpen);
    ScriptedRun& run = *g.run;
    run.press({ch('B'), ch('X')});
    run.type("FOUR");
    run.press({enter(), ch('X'), ch('B'), ch('X')});
    EXPECT_EQ(run.row(1), padded(headline(4, 4)));
    run.type("FIVE");
    run.press({enter(), ch('X')});
    EXPECT_EQ(run.row(1), padded(headline(4, 5)));
    run.type("FOUR");
    run.press(enter());
    EXPECT_EQ(g.stats().questionNumber, 4);
    EXPECT_EQ(g.stats().guessNumber, 5);
    EXPECT_EQ(counts(g), (Counts{5, 4, 3}));

    run.press(ch('X'));  // the bank has ended
    EXPECT_EQ(run.row(1), padded("IT TOOK YOU  5  GUESS(ES) TO GET"));
    EXPECT_EQ(run.row(2), padded(" 4  QUESTION(S) CORRECT."));
    EXPECT_EQ(run.row(12), padded("OUTSTANDING"));
    run.press(ch('X'));
    EXPECT_TRUE(run.ended());
}

struct JudgeCase {
    const char* name;
    std::string bank;
    std::vector<KeyPress> keys;
    const char* shown;  // row 20 after the keys; "" when nothing was judged
};

TEST(Game, Judging) {
    const std::string emptyOpen = openRecord("WHAT IS NOTHING", "");
    const std::string emptyChoice = choiceRecord("PICK NONE", kAnswers, "");
    const JudgeCase cases[] = {
        {"open, Enter", kOpen, {ch('F'), ch('O'), ch('U'), ch('R'), enter()}, "RIGHT!!!!"},
        {"open, question mark", kOpen, {ch('F'), ch('O'), ch('U'), ch('R'), ch('?')}, "RIGHT!!!!"},
        {"open, full stop", kOpen, {ch('F'), ch('O'), ch('U'), ch('R'), ch('.')}, "RIGHT!!!!"},
        {"open, small letters", kOpen, {ch('f'), ch('o'), ch('u'), ch('r'), enter()}, "RIGHT!!!!"},
        {"open, a trailing blank",
         kOpen,
         {ch('F'), ch('O'), ch('U'), ch('R'), ch(' '), enter()},
         "WRONG!!!!"},
        {"open, a leading blank",
         kOpen,
         {ch(' '), ch('F'), ch('O'), ch('U'), ch('R'), enter()},
         "WRONG!!!!"},
        {"open, Backspace mends a typo",
         kOpen,
         {ch('F'), ch('O'), ch('X'), backspace(), ch('U'), ch('R'), enter()},
         "RIGHT!!!!"},
        {"open, nothing typed", kOpen, {enter()}, "WRONG!!!!"},
        {"open, nothing typed for an empty answer", emptyOpen, {enter()}, "RIGHT!!!!"},
        {"open, characters above Z are ignored",
         kOpen,
         {ch('F'), ch('['), ch('O'), ch('{'), KeyPress::character(200), ch('U'), ch('R'), enter()},
         "RIGHT!!!!"},
        {"choice, small letter", kChoice, {ch('b')}, "RIGHT!!!!"},
        {"choice, Enter", kChoice, {enter()}, "WRONG!!!!"},
        {"choice, question mark", kChoice, {ch('?')}, "WRONG!!!!"},
        {"choice, full stop", kChoice, {ch('.')}, "WRONG!!!!"},
        {"choice, Enter for an empty answer", emptyChoice, {enter()}, "RIGHT!!!!"},
        {"choice, F, digits and Backspace judge nothing",
         kChoice,
         {ch('F'), ch('1'), backspace(), F(1), KeyPress::extended(kScanUp)},
         ""},
        {"choice, Enter after a poll with no key judges nothing typed",
         emptyChoice,
         {ch('F'), KeyPress{}, enter()},
         "RIGHT!!!!"},
        {"choice, Enter right after another key still judges nothing typed",
         emptyChoice,
         {ch('F'), enter()},
         "RIGHT!!!!"},
        {"choice, a blank before Enter is not an answer",
         emptyChoice,
         {ch(' '), ch('.')},
         "RIGHT!!!!"},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Game g(c.bank);
        for (const KeyPress& key : c.keys) g.run->press(key);
        EXPECT_EQ(g.run->row(20), padded(c.shown));
        EXPECT_EQ(g.stats().totalGuesses, *c.shown ? 1 : 0);
        EXPECT_EQ(g.stats().questionsCorrect, std::string_view(c.shown) == "RIGHT!!!!" ? 1 : 0);
    }
}

TEST(Game, RefusedKeysBeepWithTheSoundOnOrOff) {
    for (bool soundOff : {false, true}) {
        for (const std::string* bank : {&kOpen, &kChoice}) {
            SCOPED_TRACE(std::string(bank == &kOpen ? "open" : "choice") +
                         (soundOff ? ", sound off" : ""));
            Game g(*bank);
            ScriptedRun& run = *g.run;
            if (soundOff) run.press(F(8));
            // In a multiple-choice question a key just before does not change it.
            if (bank == &kChoice) run.press(ch('F'));
            const std::string before = run.dump();
            run.press({backspace(), KeyPress::character(kCtrlC), esc()});
            EXPECT_EQ(run.beeps(), 3);
            EXPECT_EQ(run.dump(), before);
            EXPECT_EQ(g.stats().totalGuesses, 0);
        }
    }
}

TEST(Game, TheSoundSwitch) {
    for (const KeyPress& flip : {F(8), ctrlF(5)}) {
        SCOPED_TRACE(flip == F(8) ? "F8" : "Ctrl+F5");
        Game g(kOpen + kOpen + kOpen);
        ScriptedRun& run = *g.run;
        run.type("FO");
        run.press(flip);
        EXPECT_FALSE(run.program().game.soundSwitch);
        EXPECT_EQ(run.row(22), padded("The sound is now:  OFF  DEL LAST LETTER"));
        EXPECT_EQ(run.row(23), padded("F8 - SOUND ON /F9 - RESTART/F10 - QUIT"));
        EXPECT_TRUE(cellsHave(run, 22, 1, 24, kFg, kBg));
        EXPECT_TRUE(cellsHave(run, 23, 1, 38, kInvFg, kInvBg));
        // The answer typed so far is kept, and shown again.
        EXPECT_EQ(run.row(7), padded("FO"));
        EXPECT_EQ(run.program().game.typedAnswer, "FO");
        run.speaker().clear();
        run.type("UR");
        run.press({enter(), ch('X')});
        run.press({enter(), ch('X')});
        run.press(backspace());
        EXPECT_TRUE(run.speaker().sounds().empty());  // neither tune
        EXPECT_EQ(run.beeps(), 1);

        run.press(flip);
        EXPECT_TRUE(run.program().game.soundSwitch);
        EXPECT_EQ(run.row(22), padded(kSoundOn + "  DEL LAST LETTER"));
        EXPECT_EQ(run.row(23), padded(kKeyBar));
        run.type("FOUR");
        run.press(enter());
        EXPECT_EQ(run.speaker().sounds(), rightTune());
    }
}

// A question reveals its stored letter as it stands when it is not one of
// "A" to "E", with no answer lit.
TEST(Game, AStoredLetterOutsideAToEIsRevealedAsStored) {
    Game g(choiceRecord("PICK ONE", kAnswers, "F"));
    ScriptedRun& run = *g.run;
    for (int guess = 1; guess <= 4; ++guess) run.press({ch('F'), enter(), ch('X')});
    run.press(ch('A'));
    EXPECT_EQ(run.row(19), padded("THE RIGHT ANSWER IS:"));
    EXPECT_EQ(run.row(20), padded("F"));
    for (int row : {7, 9, 11, 13}) EXPECT_TRUE(rowHas(run, row, kFg, kBg)) << "row " << row;
    EXPECT_EQ(counts(g), (Counts{5, 0, 0}));
}

TEST(Game, TheStatisticsFollow) {
    const std::string cutShort = "\"Y\"\r\n\"HALF A QUESTION\",\"ONE\",\"TWO\"\r\n";
    struct Case {
        const char* name;
        std::string bank;
        KeyPress leave;  // on the second question
    } cases[] = {
        {"the end of the bank", kChoice, ch('X')},
        {"a record cut short", kChoice + cutShort, ch('X')},
        {"F10", kChoice + kOpen, F(10)},
        {"Ctrl+F7", kChoice + kOpen, ctrlF(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game g(c.bank);
        ScriptedRun& run = *g.run;
        run.press({ch('A'), ch('X'), ch('B'), ch('X')});
        if (!(c.leave == ch('X'))) run.press(c.leave);
        EXPECT_EQ(run.row(1), padded("IT TOOK YOU  2  GUESS(ES) TO GET"));
        EXPECT_EQ(run.row(2), padded(" 1  QUESTION(S) CORRECT."));
        EXPECT_EQ(run.row(12), padded("VERY GOOD  "));
        EXPECT_EQ(g.stats().questionNumber, 1 + (c.leave == ch('X') ? 0 : 1));
        run.press(ch('X'));
        EXPECT_TRUE(run.ended());
    }
}

TEST(Game, F10BeforeAnyAnswerEndsAtOnce) {
    Game g(kChoice);
    g.run->press(F(10));
    EXPECT_TRUE(g.run->ended());
    EXPECT_TRUE(screenBlank(*g.run, kFg, kBg));
}

TEST(Game, RestartKeys) {
    for (const KeyPress& key : {F(9), ctrlF(6)}) {
        SCOPED_TRACE(key == F(9) ? "F9" : "Ctrl+F6");
        Game g(kOpen + kOpen);
        ScriptedRun& run = *g.run;
        run.type("FOUR");
        run.press({enter(), ch('X'), F(8)});
        run.press(key);
        EXPECT_TRUE(onDataFileEntry(run)) << run.dump();
        EXPECT_EQ(g.stats().totalGuesses, 0);
        EXPECT_EQ(g.stats().questionNumber, 0);
        EXPECT_TRUE(run.program().game.soundSwitch);
        EXPECT_FALSE(run.program().files.isOpen(kGameBankFile));
    }
}

// F2 leaves the game for the colour setup for good: its way out is the data
// file entry screen, and the next game starts again at the first question.
TEST(Game, F2OpensTheColourSetup) {
    Game g(kChoice + kOpen);
    ScriptedRun& run = *g.run;
    run.press({ch('B'), ch('X'), F(2)});
    EXPECT_EQ(run.width(), 80);
    EXPECT_NE(run.dump().find("Background Colors"), std::string::npos) << run.dump();
    EXPECT_TRUE(run.program().files.isOpen(kGameBankFile));
    run.press(ch('T'));
    ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
    run.type("QUIZ");
    run.press({enter(), ch('G')});
    expectRows(run, choiceScreen(1, 1));
    EXPECT_EQ(counts(g), (Counts{0, 0, 0}));
}

TEST(Game, KeysThatDoNothing) {
    Game g(kOpen);
    ScriptedRun& run = *g.run;
    run.type("FO");
    const std::string before = run.dump();
    run.press({F(1), F(3), KeyPress::extended(kScanLeft), ctrlF(4), KeyPress{}});
    EXPECT_EQ(run.dump(), before);
    EXPECT_EQ(run.beeps(), 0);
    EXPECT_EQ(run.program().game.typedAnswer, "FO");
}

// A bank edited by hand: an item where a type should stand that is neither
// "Y" nor "N" is a record of its own; it is counted and shown as unreadable.
TEST(Game, ARecordOfAnotherTypeIsShownAsUnreadable) {
    Game g(kOpen + "\"y\"\r\n" + kChoice);
    ScriptedRun& run = *g.run;
    run.type("FOUR");
    run.press({enter(), ch('X')});
    expectRows(run, {{1, "QUESTION # 2 "},
                     {3, "THIS QUESTION CANNOT BE ASKED:"},
                     {4, "ITS TYPE IN THE DATA FILE IS NOT Y OR N"},
                     {6, "\"y\""},
                     {22, "Press any key to continue"}});
    for (int row = 1; row <= 25; ++row) EXPECT_TRUE(rowHas(run, row, kFg, kBg)) << "row " << row;
    EXPECT_EQ(g.stats().questionNumber, 2);
    EXPECT_EQ(g.stats().guessNumber, 1);
    run.press(ch('X'));
    expectRows(run, choiceScreen(3, 2));
}

// An open answer has no length limit. Rows 7 to 21 hold 600 characters;
// past them the rows show the answer's last part, a whole row going off the
// top each time a new one begins, so that the question and the status rows
// stay as they are.
TEST(Game, ALongAnswerGrowsWithoutLimitAndKeepsTheStatusRows) {
    Game g(kOpen);
    ScriptedRun& run = *g.run;
    auto expectScreenAround = [&] {
        EXPECT_EQ(run.row(3), padded("WHAT IS TWO AND TWO"));
        EXPECT_EQ(run.row(6), padded("PLEASE TYPE IN THE ANSWER."));
        EXPECT_EQ(run.row(22), padded(kSoundOn + "  DEL LAST LETTER"));
        EXPECT_EQ(run.row(23), padded(kKeyBar));
    };
    run.type(std::string(600, 'A'));
    for (int row = 7; row <= 21; ++row) EXPECT_EQ(run.row(row), std::string(40, 'A'));
    run.press(ch('B'));
    EXPECT_EQ(run.beeps(), 0);
    EXPECT_EQ(run.program().game.typedAnswer, std::string(600, 'A') + "B");
    for (int row = 7; row <= 20; ++row) EXPECT_EQ(run.row(row), std::string(40, 'A'));
    EXPECT_EQ(run.row(21), padded("B"));
    expectScreenAround();

    // Many rows more: the last of them shown, the cursor behind the answer.
    const std::string more = std::string(39, 'C') + std::string(2000, 'D') + "E";
    run.type(more);
    const std::string answer = std::string(600, 'A') + "B" + more;
    EXPECT_EQ(run.program().game.typedAnswer, answer);
    EXPECT_EQ(run.beeps(), 0);
    const std::size_t shown = (answer.size() - 600 + 39) / 40 * 40;
    for (int row = 7; row <= 21; ++row) {
        const std::size_t at = shown + static_cast<std::size_t>(row - 7) * 40;
        EXPECT_EQ(run.row(row), padded(answer.substr(std::min(at, answer.size()), 40)))
            << "row " << row;
    }
    expectScreenAround();

    // Taken back to 600 characters: all of them shown again.
    for (std::size_t i = 0; i < more.size() + 1; ++i) run.press(backspace());
    EXPECT_EQ(run.program().game.typedAnswer, std::string(600, 'A'));
    for (int row = 7; row <= 21; ++row) EXPECT_EQ(run.row(row), std::string(40, 'A'));
    expectScreenAround();
    run.press(backspace());
    EXPECT_EQ(run.row(21), std::string(39, 'A') + " ");
    run.press(ch('C'));
    EXPECT_EQ(run.row(21), std::string(39, 'A') + "C");
    run.press(enter());
    EXPECT_TRUE(run.row(20).starts_with("WRONG!!!!")) << run.row(20);
}

// Control characters take more room than a cell (a line feed a row): the
// part shown still ends above the status rows.
TEST(Game, ALongAnswerOfLineFeedsKeepsTheStatusRows) {
    Game g(kOpen);
    ScriptedRun& run = *g.run;
    for (int i = 0; i < 50; ++i) run.type("X\n");
    EXPECT_EQ(run.program().game.typedAnswer.size(), 100u);
    EXPECT_EQ(run.beeps(), 0);
    EXPECT_EQ(run.row(3), padded("WHAT IS TWO AND TWO"));
    EXPECT_EQ(run.row(22), padded(kSoundOn + "  DEL LAST LETTER"));
    EXPECT_EQ(run.row(23), padded(kKeyBar));
}

// A game left through a restart that keeps the files (the colour file was
// missing at start-up): the way back to data file entry closes the bank,
// and the next game reads it afresh.
TEST(Game, ARestartThatKeepsTheFilesClosesTheBank) {
    TempDir dir;
    dir.write("QUIZ.DAT", kChoice + kOpen);
    ScriptedRun run{dir};
    leaveTitle(run);
    run.type("QUIZ");
    run.press({enter(), ch('G'), ch('B'), ch('X'), F(9)});
    ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
    EXPECT_FALSE(run.program().files.isOpen(kGameBankFile));
    run.type("QUIZ");
    run.press({enter(), ch('G')});
    EXPECT_EQ(run.row(3), padded("WHAT IS TWO AND TWO"));
    EXPECT_EQ(run.row(5), padded("   A. THREE"));
    EXPECT_EQ(run.row(1), padded(headline(1, 1)));
}

// Every text of the bank that the game shows, at every place it shows it:
// control characters in it are glyphs, never act on the screen.
TEST(Game, BankTextsAreShownAsGlyphs) {
    {
        SCOPED_TRACE("open question and its revealed answer");
        Game g(openRecord("TAB\tBELL\a", "F\fX"));
        ScriptedRun& run = *g.run;
        EXPECT_EQ(run.row(3), padded("TAB○BELL•"));
        for (int guess = 0; guess < 3; ++guess) {
            if (guess > 0) run.press(ch('X'));
            run.type("Q");
            run.press(enter());
        }
        EXPECT_EQ(run.row(7), padded("F♀X"));
        EXPECT_EQ(run.row(20), padded("F♀X"));
        EXPECT_EQ(run.beeps(), 0);
    }
    {
        SCOPED_TRACE("answers of a choice and the revealed one");
        Game g(choiceRecord("Q", {"ESC\x1b[2J", "CR\rLF\n", "C", "D", "E"}, "B"));
        ScriptedRun& run = *g.run;
        EXPECT_EQ(run.row(5), padded("   A. ESC←[2J"));
        EXPECT_EQ(run.row(7), padded("   B. CR♪LF◙"));
        for (char key : {'A', 'C', 'D', 'E'}) {
            run.press(ch(key));
            run.press(ch('X'));
        }
        run.press(ch('A'));
        EXPECT_EQ(run.row(7), padded("   B. CR♪LF◙"));
        EXPECT_EQ(run.row(20), padded("B. CR♪LF◙"));
        EXPECT_EQ(run.row(9), padded("   C. C"));
        EXPECT_EQ(run.beeps(), 0);
    }
}

// What the bank tool calls an open answer the game can type is what the game
// takes: an answer of each single character, typed with its own key and
// Enter, is judged right exactly when untypeableAt finds nothing in it.
TEST(Game, TheAnswersTheBankToolCallsTypeableAreThoseTheGameTakes) {
    for (int c = 1; c < 256; ++c) {
        if (c == '"' || c == 26) continue;  // no bank holds them in a text
        const std::string answer(1, static_cast<char>(c));
        SCOPED_TRACE("the character " + std::to_string(c));
        Game g(openRecord("TYPE IT", answer));
        g.run->press(KeyPress::character(static_cast<std::uint8_t>(c)));
        if (g.stats().totalGuesses == 0) g.run->press(enter());
        EXPECT_EQ(g.stats().questionsCorrect == 1, untypeableAt(answer) == std::string::npos);
    }
}

}  // namespace
}  // namespace questioneer::harness
