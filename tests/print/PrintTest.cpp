// Printing the question bank and its answer key on "LPT1:", and the printer
// fault screen, read back from the recording printer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes/PlantedName.h"
#include "harness/RunHelpers.h"
#include "shell/FileNumbers.h"
#include "shell/Steps.h"

namespace questioneer::harness {
namespace {

// A multiple-choice record whose answers are the question's name and a letter.
std::string choice(const std::string& question, const std::string& correct = "B") {
    return "\"Y\"\r\n\"" + question + "\",\"" + question + " A\",\"" + question + " B\",\"" +
           question + " C\",\"" + question + " D\",\"" + question + " E\",\"" + correct + "\"\r\n";
}

std::string open(const std::string& question, const std::string& answer) {
    return "\"N\"\r\n\"" + question + "\",\"" + answer + "\"\r\n";
}

std::string choices(int count) {
    std::string bank;
    for (int i = 1; i <= count; ++i) bank += choice("Q" + std::to_string(i));
    return bank;
}

std::string opens(int count) {
    std::string bank;
    for (int i = 1; i <= count; ++i) bank += open("Q" + std::to_string(i), "ANSWER");
    return bank;
}

// The lines of a job, each without its CR LF; every line must have one.
std::vector<std::string> linesOf(const std::string& job) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < job.size()) {
        const std::size_t end = job.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without CR LF at the end of the job";
            break;
        }
        lines.push_back(job.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The index of the first line equal to `line` from `from` on, or -1.
int indexOf(const std::vector<std::string>& lines, const std::string& line, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i] == line) return i;
    }
    return -1;
}

const std::string kHeading = std::string(28, ' ') + "ANSWER KEY";

bool onPrinterPrompt(const ScriptedRun& run) {
    return !run.ended() && run.row(1) == padded("PLEASE TURN ON THE PRINTER") &&
           run.row(23) == padded("Press any key to continue");
}

bool onFaultScreen(const ScriptedRun& run) {
    return !run.ended() && run.row(1) == padded("THE PRINTER IS NOT ACCEPTING CHARACTERS") &&
           run.row(2) == padded("") && run.row(3) == padded("PLEASE CHECK THE PRINTER") &&
           run.row(22) == " ANY KEY-RESTART PRINTER                " &&
           run.row(23) == " F9 -RESTART PROGRAM                    ";
}

// A run in a directory holding the bank QUIZ.DAT, brought to the printer prompt.
class PrintTest : public ::testing::Test {
protected:
    TempDir dir;

    std::unique_ptr<ScriptedRun> toPrompt(const std::string& bank) {
        dir.write("COLOR.DAT", "1,14\r\n");
        dir.write("QUIZ.DAT", bank);
        std::unique_ptr<ScriptedRun> run;
        if (bank.empty()) {
            // Data file entry takes no empty file: the bank was emptied after
            // it had been chosen.
            run = std::make_unique<ScriptedRun>(
                dir, ScriptedRun::Options{}.startingAt(Next{showMainMenu}, [](Program& p) {
                    p.colors.foreground = 14;
                    p.colors.background = 1;
                    p.bankName = "QUIZ.DAT";
                }));
        } else {
            run = std::make_unique<ScriptedRun>(dir);
            leaveTitle(*run);
            run->type("QUIZ");
            run->press(enter());
        }
        EXPECT_TRUE(onMainMenu(*run)) << run->dump();
        run->press(ch('p'));
        EXPECT_TRUE(onPrinterPrompt(*run)) << run->dump();
        return run;
    }

    // The one job of a whole run of the bank, the printer prompt left with a key.
    std::string printed(const std::string& bank) {
        auto run = toPrompt(bank);
        run->press(F(1));
        EXPECT_TRUE(onDataFileEntry(*run)) << run->dump();
        EXPECT_FALSE(dir.exists("ASDFJKLH.QWE"));
        EXPECT_EQ(run->printer().finishes(), 1);
        return run->printer().jobs().empty() ? "" : run->printer().jobs().front();
    }
};

TEST_F(PrintTest, TheWholeRunByteForByte) {
    const std::string job =
        printed(choice("WHICH IS BLUE?", "C") + open("WHAT IS TWO AND TWO?", "FOUR"));
    std::string expected =
        "  1.  WHICH IS BLUE?\r\n"
        "     A.  WHICH IS BLUE? A\r\n"
        "     B.  WHICH IS BLUE? B\r\n"
        "     C.  WHICH IS BLUE? C\r\n"
        "     D.  WHICH IS BLUE? D\r\n"
        "     E.  WHICH IS BLUE? E\r\n"
        "\r\n"
        "  2.  WHAT IS TWO AND TWO?\r\n"
        "\r\n\r\n\r\n\r\n";
    for (int i = 0; i < 68 - 12; ++i) expected += "\r\n";
    expected += kHeading + "\r\n";
    expected += "      1.     C.  WHICH IS BLUE? C\r\n";
    expected += "      2.     FOUR\r\n";
    for (int i = 0; i < 66 - 2; ++i) expected += "\r\n";
    EXPECT_EQ(job, expected);
}

TEST_F(PrintTest, PagesAndTheAnswerKey) {
    struct Case {
        const char* what;
        std::string bank;
        int heading;  // the line of the answer key heading
        int keys;     // the key lines right after it
        int lines;    // the lines of the job
        int starter;  // the line of question 9 (choices) or 12 (open), or -1
    } cases[] = {
        {"an empty bank: the empty key page", "", 68, 0, 68 + 1 + 66, -1},
        {"a type without its record", "\"Y\"\r\n", 68, 0, 68 + 1 + 66, -1},
        {"three choices", choices(3), 21 + 47, 3, 68 + 1 + 3 + 63, -1},
        {"eight choices fill a page with 14 empty lines", choices(8), 70 + 68, 8, 138 + 1 + 8 + 58,
         -1},
        {"the ninth choice starts a page", choices(9), 70 + 7 + 61, 9, 138 + 1 + 9 + 57, 70},
        {"eleven open questions fill a page with 15 empty lines", opens(11), 70 + 68, 11,
         138 + 1 + 11 + 55, -1},
        {"the twelfth open question starts a page", opens(12), 70 + 5 + 63, 12, 138 + 1 + 12 + 54,
         70},
        // 12 pages of 8 choices, then 4 choices: 28 lines and 40 empty ones.
        {"a hundred and more: 100 key lines, none after", choices(103), 840 + 28 + 40, 100,
         908 + 1 + 100, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = linesOf(printed(c.bank));
        ASSERT_EQ(static_cast<int>(lines.size()), c.lines);
        EXPECT_EQ(indexOf(lines, kHeading), c.heading);
        if (c.starter >= 0) {
            const std::string number = c.bank.starts_with("\"Y") ? "9" : "12";
            EXPECT_EQ(lines[c.starter], "  " + number + ".  Q" + number);
            EXPECT_EQ(lines[c.starter - 1], "");
        }
        for (int i = c.heading + 1; i < c.lines; ++i) {
            const int key = i - c.heading;
            if (key <= c.keys) {
                EXPECT_TRUE(lines[i].starts_with("      " + std::to_string(key) + ".     "))
                    << "line " << i << ": " << lines[i];
            } else {
                EXPECT_EQ(lines[i], "") << "line " << i;
            }
        }
    }
}

TEST_F(PrintTest, NumbersWidenTheQuestionAndKeyLines) {
    std::string bank = choices(99) + choice("LAST", "E") + choice("NOT PRINTED");
    const std::vector<std::string> lines = linesOf(printed(bank));
    struct Row {
        const char* what;
        std::string line;
    } rows[] = {
        {"question 1", "  1.  Q1"},
        {"its answer", "     A.  Q1 A"},
        {"question 10", "  10.  Q10"},
        {"question 100", "  100.  LAST"},
        {"key line 1", "      1.     B.  Q1 B"},
        {"key line 10", "      10.     B.  Q10 B"},
        {"key line 99", "      99.     B.  Q99 B"},
        {"key line 100", "      100.     E.  LAST E"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_GE(indexOf(lines, row.line), 0);
    }
    for (const std::string& line : lines) EXPECT_EQ(line.find("NOT PRINTED"), std::string::npos);
}

TEST_F(PrintTest, KeyLinesOfOddRecords) {
    struct Case {
        const char* what;
        std::string bank;
        std::vector<std::string> keyLines;
    } cases[] = {
        {"a letter outside A to E stands alone", choice("Q", "b"), {"b"}},
        {"an open answer stands under the letter", open("Q", "PARIS"), {"      1.     PARIS"}},
        {"another type is passed over",
         open("Q", "PARIS") + "\"X\"\r\n" + open("Q", "ROME"),
         {"      1.     PARIS", "      2.     ROME"}},
        {"a record cut short ends the bank",
         open("Q", "PARIS") + "\"Y\"\r\n\"HALF\",\"A\"\r\n",
         {"      1.     PARIS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = linesOf(printed(c.bank));
        const int heading = indexOf(lines, kHeading);
        ASSERT_GE(heading, 0);
        const int keys = static_cast<int>(c.keyLines.size());
        ASSERT_LT(heading + keys + 1, static_cast<int>(lines.size()));
        EXPECT_EQ(std::vector<std::string>(lines.begin() + heading + 1,
                                           lines.begin() + heading + 1 + keys),
                  c.keyLines);
        EXPECT_EQ(lines[heading + keys + 1], "");
    }
}

TEST_F(PrintTest, ThePromptTakesAnyKeyAndAMissingBankEndsTheProgram) {
    auto run = toPrompt(choices(1));
    EXPECT_TRUE(rowHas(*run, 1, 14, 1));
    EXPECT_EQ(run->printer().bytes(), "");
    dir.remove("QUIZ.DAT");
    run->press(ctrlF(7));
    // The main menu's handler, the statistics of a game never played.
    EXPECT_TRUE(run->ended());
    EXPECT_EQ(run->printer().bytes(), "");
}

// Asking the printer may wait: the terminal shows "READING FILE AND
// PRINTING" by then, not the prompt whose key has already been taken, and
// the fault screen while the printer is asked again after a key.
TEST_F(PrintTest, TheScreenIsShownBeforeThePrinterIsAsked) {
    auto run = toPrompt(choices(2));
    // Row 1 of every screen the terminal got, with the number of questions
    // the printer had been asked about by then.
    std::vector<std::pair<int, std::string>> shown;
    run->display().onPresent([&](const Screen& screen) {
        shown.emplace_back(run->printer().readinessChecks(), screen.rowText(1));
    });
    run->printer().failCheck(2, ErrorKind::DeviceTimeout);
    run->press(ch('X'));
    ASSERT_TRUE(onFaultScreen(*run)) << run->dump();
    run->press(ch('X'));
    ASSERT_TRUE(onDataFileEntry(*run)) << run->dump();
    run->display().onPresent({});
    // The screen last shown before check number n.
    const auto before = [&](int n) {
        std::string last;
        for (const auto& [checks, row] : shown) {
            if (checks < n) last = row;
        }
        return last;
    };
    EXPECT_EQ(before(1), padded("READING FILE AND PRINTING"));
    EXPECT_EQ(before(2), padded("READING FILE AND PRINTING"));
    EXPECT_EQ(before(3), padded("THE PRINTER IS NOT ACCEPTING CHARACTERS"));
}

TEST_F(PrintTest, AKeyOnTheFaultScreenSendsTheQuestionAgainWhole) {
    const std::string whole = printed(choices(3));
    auto run = toPrompt(choices(3));
    run->printer().failCheck(2, ErrorKind::OutOfPaper);
    run->press(ch('X'));
    ASSERT_TRUE(onFaultScreen(*run)) << run->dump();
    EXPECT_TRUE(rowHas(*run, 1, 14, 1));
    EXPECT_TRUE(rowHas(*run, 22, 1, 6));
    EXPECT_TRUE(rowHas(*run, 23, 1, 6));
    EXPECT_EQ(run->printer().bytes().find("  2.  "), std::string::npos);
    run->press(F(2));
    ASSERT_TRUE(onDataFileEntry(*run)) << run->dump();
    ASSERT_EQ(run->printer().finishes(), 1);
    EXPECT_EQ(run->printer().jobs().front(), whole);
}

TEST_F(PrintTest, APrinterThatStaysOffBringsTheScreenBackUntilItIsOn) {
    const std::string whole = printed(open("Q1", "A") + open("Q2", "B"));
    auto run = toPrompt(open("Q1", "A") + open("Q2", "B"));
    run->printer().failWith(ErrorKind::DeviceTimeout);
    run->press(ch('X'));
    for (const KeyPress& key : {ch(' '), enter(), F(1), esc()}) {
        ASSERT_TRUE(onFaultScreen(*run)) << run->dump();
        run->press(key);
    }
    ASSERT_TRUE(onFaultScreen(*run)) << run->dump();
    run->printer().recover();
    run->press(ch('X'));
    ASSERT_TRUE(onDataFileEntry(*run)) << run->dump();
    ASSERT_EQ(run->printer().finishes(), 1);
    EXPECT_EQ(run->printer().jobs().front(), whole);
}

TEST_F(PrintTest, F9RestartsWithWhatWasPrintedAndTheNextRunHasAFreshKey) {
    const std::string whole = printed(choices(3));
    auto run = toPrompt(choices(3));
    run->printer().failCheck(3, ErrorKind::DeviceFault);
    run->press(ch('X'));
    ASSERT_TRUE(onFaultScreen(*run)) << run->dump();
    run->press(F(9));
    ASSERT_TRUE(onDataFileEntry(*run)) << run->dump();
    // Questions 1 and 2 reach the printer; the answer key is never printed.
    ASSERT_EQ(run->printer().finishes(), 1);
    const std::vector<std::string> first = linesOf(run->printer().jobs()[0]);
    ASSERT_EQ(first.size(), 14u);
    EXPECT_EQ(first[7], "  2.  Q2");
    EXPECT_EQ(indexOf(first, kHeading), -1);
    EXPECT_EQ(dir.read("ASDFJKLH.QWE"),
              "\"      1.     B.  Q1 B\"\r\n\"      2.     B.  Q2 B\"\r\n");
    EXPECT_FALSE(run->program().files.isOpen(kPrinterNumber));

    run->type("QUIZ");
    run->press(enter());
    run->press(ch('P'));
    run->press(ch('X'));
    ASSERT_TRUE(onDataFileEntry(*run)) << run->dump();
    ASSERT_EQ(run->printer().finishes(), 2);
    EXPECT_EQ(run->printer().jobs()[1], whole);
    EXPECT_FALSE(dir.exists("ASDFJKLH.QWE"));
}

TEST_F(PrintTest, APrinterFailingPastTheQuestionLineEndsTheProgramWithTheReport) {
    auto run = toPrompt(choices(2));
    // The question line takes two sends, its text and its line end; the
    // answer A after it fails.
    run->printer().failSend(3, ErrorKind::DeviceFault);
    run->press(ch('X'));
    ASSERT_FALSE(run->ended());
    EXPECT_EQ(run->row(1), padded("READING FILE AND PRINTING"));
    EXPECT_TRUE(run->row(3).starts_with("Device fault")) << run->dump();
    run->press(ch('X'));
    EXPECT_TRUE(run->ended());
    // What was printed still reaches the printer.
    ASSERT_EQ(run->printer().finishes(), 1);
    EXPECT_EQ(run->printer().jobs().front(), "  1.  Q1\r\n");
}

// The key file is a name of the program's own in a directory others may
// share: a link, a FIFO or another user's file planted under it (here while
// the printer fault screen waits, after the run removed what was there) is
// never read or written; the run ends with the report that names it, and
// what was printed still reaches the printer.
TEST_F(PrintTest, APlantedKeyFileIsReportedAndNeverReadOrWritten) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        fakes::PlantedNeighbour n(dir.path());
        auto run = toPrompt(choices(2));
        run->printer().failWith(ErrorKind::DeviceTimeout);
        run->press(ch('X'));
        ASSERT_TRUE(onFaultScreen(*run)) << run->dump();
        n.plant(plant, "ASDFJKLH.QWE");
        run->printer().recover();
        run->press(ch('X'));
        ASSERT_FALSE(run->ended());
        std::string screen;
        for (int row = 1; row <= 25; ++row) screen += run->row(row);
        EXPECT_NE(screen.find("Path/File access error in openFile #6 ASDFJKLH.QWE: "
                              "not a regular file of your own"),
                  std::string::npos)
            << run->dump();
        run->press(ch('X'));
        EXPECT_TRUE(run->ended());
        ASSERT_EQ(run->printer().finishes(), 1);
        EXPECT_EQ(run->printer().jobs().front().find("SECRET"), std::string::npos);
        EXPECT_TRUE(n.intact());
        struct stat st {};
        ASSERT_EQ(lstat((dir.path() / "ASDFJKLH.QWE").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, fakes::PlantedNeighbour::kOtherUser);
    }
}

}  // namespace
}  // namespace questioneer::harness
