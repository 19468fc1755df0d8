/*
 * Saves records with appendQuestion and compares the bank with exact expected bytes, then reads
 * banks back through readQuestion, readItem and probeQuestionFile. The tests share two sample
 * records and their byte strings, which must be kept in step by hand. Each test works in a
 * temporary directory with its own DeviceFiles, and file numbers link the steps: a bank is opened
 * under a number, read under it, and a save or probe must leave its own number free. The later
 * tests cover Ctrl+Z as an end mark, saves refused because a file or number is in use, and a disk
 * that fills up.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"
#include "fakes/TestSupport.h"
#include "host/PrivateMount.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using support::TempDirTest;

// The correct answer is a letter that picks one of the five answers: B is the second, PARIS.
QuestionRecord multipleChoice() {
    return {
        "Y", "WHAT IS THE CAPITAL OF FRANCE?", {"ROME", "PARIS", "BERLIN", "MADRID", "OSLO"}, "B"};
}
// An open question has no answers to choose from, so its last field is the answer text itself.
QuestionRecord open() {
    return {"N", "WHO WROTE HAMLET?", {}, "SHAKESPEARE"};
}

// A record is its type on one line and its fields on the next, each in quotes, with commas between
// them and CR LF after each line. Type Y has seven fields: the question, five answers and the
// letter.
const std::string kMultipleChoiceBytes =
    "\"Y\"\r\n\"WHAT IS THE CAPITAL OF FRANCE?\",\"ROME\",\"PARIS\",\"BERLIN\",\"MADRID\","
    "\"OSLO\",\"B\"\r\n";
const std::string kOpenBytes = "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n";

class QuestionFileTest : public TempDirTest {
protected:
    // Made anew for each test, so a number a test leaves open does not reach the next one.
    DeviceFiles files;
};

TEST_F(QuestionFileTest, BankLayoutIsByteExact) {
    appendQuestion(files, "QUIZ.DAT", multipleChoice());
    appendQuestion(files, "QUIZ.DAT", open());
    EXPECT_EQ(readFile(dir() / "QUIZ.DAT"), kMultipleChoiceBytes + kOpenBytes);
    EXPECT_FALSE(files.isOpen(1));
}

TEST_F(QuestionFileTest, EmptyQuestionAndTheAnswerA) {
    appendQuestion(files, "Q.DAT", {"N", "", {}, "A"});
    std::string bytes = readFile(dir() / "Q.DAT");
    EXPECT_EQ(bytes, "\"N\"\r\n\"\",\"A\"\r\n");
    // The type line is 3 characters and CR LF, 5 bytes; the field line is 2 for the empty
    // question, 1 comma, 3 for the answer and CR LF, 8 bytes.
    EXPECT_EQ(bytes.size(), 5u + 8u);
}

TEST_F(QuestionFileTest, EveryFieldIsWrittenInCapitals) {
    // The type, the answers and the letter are raised as well as the question, and the lower-case
    // file name ends up as Q.DAT.
    appendQuestion(files, "q.dat", {"y", "what?", {"a", "b", "c", "d", "e"}, "c"});
    EXPECT_EQ(readFile(dir() / "Q.DAT"),
              "\"Y\"\r\n\"WHAT?\",\"A\",\"B\",\"C\",\"D\",\"E\",\"C\"\r\n");
}

TEST_F(QuestionFileTest, RecordsReadBackWithTheirBlanks) {
    // Blanks before and after a text, and answers that are empty, must survive the quotes
    // unchanged; an empty answer still holds its place among the five.
    QuestionRecord padded{"Y", "  TWO BLANKS BEFORE", {"", " A", "B ", "", "E"}, "D"};
    QuestionRecord openPadded{"N", "", {}, " ANSWER "};
    appendQuestion(files, "BANK.DAT", padded);
    appendQuestion(files, "BANK.DAT", openPadded);
    files.openFile("BANK.DAT", 2, FileMode::Input);
    QuestionRecord first = readQuestion(files, 2);
    EXPECT_EQ(first.type, "Y");
    EXPECT_EQ(first.question, padded.question);
    EXPECT_EQ(first.answers, padded.answers);
    EXPECT_EQ(first.correct, "D");
    QuestionRecord second = readQuestion(files, 2);
    EXPECT_EQ(second.type, "N");
    EXPECT_EQ(second.question, "");
    EXPECT_EQ(second.correct, " ANSWER ");
    EXPECT_FAILS_WITH(ErrorKind::InputPastEndOfFile, readQuestion(files, 2));
}

TEST_F(QuestionFileTest, OneOfEachTypeIsElevenItemsInFourLines) {
    appendQuestion(files, "BANK.DAT", multipleChoice());
    appendQuestion(files, "BANK.DAT", open());
    std::string bytes = readFile(dir() / "BANK.DAT");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);
    files.openFile("BANK.DAT", 1, FileMode::Input);
    int items = 0;
    try {
        // readItem throws before the count goes up, so the read that fails at the end is not
        // counted.
        for (;;) files.readItem(1), ++items;
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.kind, ErrorKind::InputPastEndOfFile);
    }
    // One type and seven fields, then one type and two fields: 1 + 7 + 1 + 2 = 11.
    EXPECT_EQ(items, 11);
}

TEST_F(QuestionFileTest, OtherTypesReadNoFields) {
    // Were the lower-case y taken for Y, its seven fields would swallow the N record that follows.
    writeFile(dir() / "HAND.DAT", "\"y\"\r\n\"N\"\r\n\"Q\",\"A\"\r\n\r\n");
    files.openFile("HAND.DAT", 1, FileMode::Input);
    EXPECT_EQ(readQuestion(files, 1).type, "y");
    QuestionRecord next = readQuestion(files, 1);
    EXPECT_EQ(next.type, "N");
    EXPECT_EQ(next.correct, "A");
    QuestionRecord empty = readQuestion(files, 1);  // an empty line is an empty type
    EXPECT_EQ(empty.type, "");
    EXPECT_EQ(empty.question, "");
    EXPECT_FAILS_WITH(ErrorKind::InputPastEndOfFile, readQuestion(files, 1));
}

TEST_F(QuestionFileTest, ProbeResults) {
    writeFile(dir() / "EMPTY.DAT", "");
    // Ctrl+Z as the first byte ends the data there, so this file fails like the empty one although
    // a Y line follows.
    writeFile(dir() / "CTRLZ.DAT", "\x1A\"Y\"\r\n");
    writeFile(dir() / "SMALL.DAT", "\"y\"\r\n");
    writeFile(dir() / "NOTES.TXT", "SHOPPING LIST\r\nMILK, EGGS\r\n");
    writeFile(dir() / "BANK.DAT", kOpenBytes);
    writeFile(dir() / "BARE.DAT", "Y\r\n");
    fs::create_directory(dir() / "SUB");
    struct Case {
        const char* name;
        std::optional<ProbeResult> result;  // nullopt: the probe fails
        // Looked at only when result is nullopt; the other cases leave it at {}.
        ErrorKind failure;
    } cases[] = {
        {"MISSING.DAT", std::nullopt, ErrorKind::FileNotFound},
        {"NODIR\\X.DAT", std::nullopt, ErrorKind::PathNotFound},
        {"A.B.DAT", std::nullopt, ErrorKind::BadFileName},
        {"SUB", std::nullopt, ErrorKind::PathFileAccessError},
        {"EMPTY.DAT", std::nullopt, ErrorKind::InputPastEndOfFile},
        {"CTRLZ.DAT", std::nullopt, ErrorKind::InputPastEndOfFile},
        {"SMALL.DAT", ProbeResult::Invalid, {}},
        {"NOTES.TXT", ProbeResult::Invalid, {}},
        {"BANK.DAT", ProbeResult::QuestionBank, {}},
        {"bank.dat", ProbeResult::QuestionBank, {}},
        {"BARE.DAT", ProbeResult::QuestionBank, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.result) {
            EXPECT_EQ(probeQuestionFile(files, c.name), *c.result);
        } else {
            EXPECT_FAILS_WITH(c.failure, probeQuestionFile(files, c.name));
        }
        // The number must be free after a probe that failed as well as after one that gave a
        // result.
        EXPECT_FALSE(files.isOpen(10));
    }
}

TEST_F(QuestionFileTest, ZeroByteFileHoldsOneRecordAfterTheFirstSave) {
    writeFile(dir() / "NEW.DAT", "");
    appendQuestion(files, "NEW.DAT", open());
    EXPECT_EQ(readFile(dir() / "NEW.DAT"), kOpenBytes);
    // The same empty file fails the probe in ProbeResults; one save makes it a bank.
    EXPECT_EQ(probeQuestionFile(files, "NEW.DAT"), ProbeResult::QuestionBank);
}

TEST_F(QuestionFileTest, CtrlZInTheMiddleHidesWhatFollows) {
    // Within the last 128 bytes: the next record overwrites it and is seen.
    writeFile(dir() / "NEAR.DAT", kOpenBytes + "\x1A" + kOpenBytes);
    // The Ctrl+Z is followed by one record of 40 bytes, so it lies 41 bytes from the end. The save
    // drops it and the record behind it.
    appendQuestion(files, "NEAR.DAT", multipleChoice());
    EXPECT_EQ(readFile(dir() / "NEAR.DAT"), kOpenBytes + kMultipleChoiceBytes);

    // Further back: the record goes to the end, behind the Ctrl+Z, unseen.
    std::string hidden;
    // Four records of 83 bytes put the Ctrl+Z 333 bytes from the end, beyond the 128.
    for (int i = 0; i < 4; ++i) hidden += kMultipleChoiceBytes;
    writeFile(dir() / "FAR.DAT", kOpenBytes + "\x1A" + hidden);
    appendQuestion(files, "FAR.DAT", open());
    EXPECT_EQ(readFile(dir() / "FAR.DAT"), kOpenBytes + "\x1A" + hidden + kOpenBytes);
    files.openFile("FAR.DAT", 1, FileMode::Input);
    EXPECT_EQ(readQuestion(files, 1).correct, "SHAKESPEARE");
    EXPECT_FAILS_WITH(ErrorKind::InputPastEndOfFile, readQuestion(files, 1));
}

TEST_F(QuestionFileTest, AppendingToABankOpenForReadingFails) {
    appendQuestion(files, "BANK.DAT", open());
    files.openFile("BANK.DAT", 1, FileMode::Input);
    // Number 2 is free, so the refusal comes from the bank itself, which is recognised although
    // its name is in lower case here.
    EXPECT_FAILS_WITH(ErrorKind::FileAlreadyOpen, appendQuestion(files, "bank.dat", open(), 2));
    EXPECT_TRUE(files.isOpen(1));
    EXPECT_FALSE(files.isOpen(2));
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), kOpenBytes);
    // The number of the save in use is not the save's to close.
    EXPECT_FAILS_WITH(ErrorKind::FileAlreadyOpen, appendQuestion(files, "OTHER.DAT", open(), 1));
    EXPECT_TRUE(files.isOpen(1));
}

TEST_F(QuestionFileTest, AFailedSaveLeavesOnlyWholeRecords) {
    fs::create_directory(dir() / "SMALL");
    std::string small = (dir() / "SMALL").string();
    // The body reports by its return value: 77 when the small disk cannot be mounted, 10 to 17 for
    // the check that failed, 0 when all hold.
    int code = host::inPrivateMountNamespace([&] {
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
        DeviceFiles files;
        appendQuestion(files, "SMALL\\BANK.DAT", open());
        QuestionRecord huge = open();
        // 100000 bytes cannot fit on a disk of 64k (65536 bytes), so this save must run out of
        // room.
        huge.question = std::string(100000, 'Q');
        try {
            appendQuestion(files, "SMALL\\BANK.DAT", huge);
            return 10;
        } catch (const DeviceError& e) {
            if (e.kind != ErrorKind::DiskFull) return 11;
        }
        if (files.isOpen(1)) return 12;
        files.openFile("SMALL\\BANK.DAT", 1, FileMode::Input);
        if (readQuestion(files, 1).correct != "SHAKESPEARE") return 13;
        try {
            readQuestion(files, 1);
            return 14;
        } catch (const DeviceError&) {
        }
        // The catch after the next save takes any DeviceError, so a number still in use could pass
        // for a full disk.
        files.closeFile(1);
        // Reading alone could miss stray bytes after the first record; the size shows that nothing
        // of the failed one stayed.
        if (fs::file_size(small + "/BANK.DAT") != kOpenBytes.size()) return 15;
        // A first save that fails leaves no file behind.
        try {
            appendQuestion(files, "SMALL\\NEW.DAT", huge);
            return 16;
        } catch (const DeviceError&) {
        }
        if (fs::exists(small + "/NEW.DAT")) return 17;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace";
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace questioneer
