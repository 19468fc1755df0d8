// A bank only ever holds whole records: a record a killed save left torn is
// kept where the game reads it whole, and otherwise set aside beside the bank
// and cut back before the next save appends, a new bank appears with its first
// record whole, a failing close does not undo a save that stands, and a save
// through a dangling symbolic link leaves nothing behind when it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"
#include "devices/DurableWrite.h"
#include "fakes/PlantedName.h"
#include "fakes/TestSupport.h"
#include "host/PrivateMount.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using support::TempDirTest;

const QuestionRecord kOpen{"N", "WHO WROTE HAMLET?", {}, "SHAKESPEARE"};
const std::string kMultipleChoiceBytes =
    "\"Y\"\r\n\"WHAT IS THE CAPITAL OF FRANCE?\",\"ROME\",\"PARIS\",\"BERLIN\",\"MADRID\","
    "\"OSLO\",\"B\"\r\n";
const std::string kOpenBytes = "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n";

struct TailCase {
    const char* name;
    std::string before;  // the bank before the save
    std::string after;   // the bank after saving kOpen
    std::string cut;     // what the file beside the bank then holds
};

void PrintTo(const TailCase& c, std::ostream* os) {
    *os << c.name;
}

class TornTailTest : public TempDirTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(TornTailTest, SaveKeepsEveryRecordTheGameReadsAndSetsAsideTheRest) {
    const TailCase& c = GetParam();
    writeFile(dir() / "BANK.DAT", c.before);
    DeviceFiles files;
    appendQuestion(files, "BANK.DAT", kOpen);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), c.after);
    EXPECT_EQ(fs::exists(dir() / "BANK.DAT.TORN"), !c.cut.empty());
    if (!c.cut.empty()) {
        EXPECT_EQ(readFile(dir() / "BANK.DAT.TORN"), c.cut);
    }
}

const std::string kMc = kMultipleChoiceBytes;
const std::string kMcWithoutLineEnd = kMc.substr(0, kMc.size() - 2);
// One item a line, as a hand-edited bank may have it: its last line is the
// answer "Y" of an open question, not a type line.
const std::string kOneItemALine = "\"N\"\r\n\"IS THE SKY BLUE?\"\r\n\"Y\"\r\n";

INSTANTIATE_TEST_SUITE_P(
    Tails, TornTailTest,
    ::testing::Values(
        // Cut short by a killed save where the game cannot read the record
        // whole: set aside, then cut back to the last whole record.
        TailCase{"TornInsideTheQuestion", kMc + "\"N\"\r\n\"WHO WR", kMc + kOpenBytes,
                 "\"N\"\r\n\"WHO WR\r\n"},
        TailCase{"TornAfterTheQuestion", kMc + "\"N\"\r\n\"WHO WROTE HAMLET?\",", kMc + kOpenBytes,
                 "\"N\"\r\n\"WHO WROTE HAMLET?\",\r\n"},
        TailCase{"TornBeforeTheLetter", kMc + kMc.substr(0, kMc.size() - 5), kMc + kOpenBytes,
                 kMc.substr(0, kMc.size() - 5) + "\r\n"},
        TailCase{"TornAfterTheTypeLine", kMc + "\"Y\"\r\n", kMc + kOpenBytes, "\"Y\"\r\n"},
        TailCase{"TornInsideTheTypeLine", kMc + "\"Y\"\r", kMc + kOpenBytes, "\"Y\"\r\r\n"},
        TailCase{"TornAfterAWholeLine", kMc + "\"", kMc + kOpenBytes, "\"\r\n"},
        TailCase{"TornFirstRecord", "\"Y\"\r\n\"WHAT IS", kOpenBytes, "\"Y\"\r\n\"WHAT IS\r\n"},
        // The field line begun with its quote only, which could also begin a type line.
        TailCase{"TornAtTheFieldLinesQuote", kMc + "\"N\"\r\n\"", kMc + kOpenBytes,
                 "\"N\"\r\n\"\r\n"},
        TailCase{"FirstRecordTornAtTheFieldLinesQuote", "\"Y\"\r\n\"", kOpenBytes,
                 "\"Y\"\r\n\"\r\n"},
        // Read whole, the last answer ended by the end of the data: kept,
        // its answer closed and given the line end.
        TailCase{"OpenAnswerEndedByTheData", "\"N\"\r\n\"Q TWO\",\"B",
                 "\"N\"\r\n\"Q TWO\",\"B\"\r\n" + kOpenBytes, ""},
        TailCase{"OpenAnswerBegunEmpty", kMc + "\"N\"\r\n\"Q\",\"",
                 kMc + "\"N\"\r\n\"Q\",\"\"\r\n" + kOpenBytes, ""},
        TailCase{"LetterBegun", kMc + kMc.substr(0, kMc.size() - 4),
                 kMc + kMc.substr(0, kMc.size() - 4) + "\"\r\n" + kOpenBytes, ""},
        // Whole: kept, given the line end it lacks.
        TailCase{"WholeWithoutLineEnd", kMcWithoutLineEnd, kMc + kOpenBytes, ""},
        TailCase{"WholeWithoutLineFeed", kMcWithoutLineEnd + "\r", kMc + kOpenBytes, ""},
        TailCase{"WholeBank", kMc, kMc + kOpenBytes, ""},
        // Not of the program's layout: kept as it is.
        TailCase{"OneItemALine", kOneItemALine, kOneItemALine + kOpenBytes, ""},
        TailCase{"UnquotedWithoutLineEnd", "N\r\nQ,A", "N\r\nQ,A\r\n" + kOpenBytes, ""},
        TailCase{"ForeignFieldLine", "\"N\"\r\n\"Q\",\"A\",\"EXTRA",
                 "\"N\"\r\n\"Q\",\"A\",\"EXTRA\r\n" + kOpenBytes, ""}),
    [](const ::testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

class WholeRecordsTest : public TempDirTest {};

std::string recordBytes(const QuestionRecord& r) {
    std::string bytes = "\"" + r.type + "\"\r\n\"" + r.question + "\"";
    if (r.type == "Y") {
        for (const auto& a : r.answers) bytes += ",\"" + a + "\"";
    }
    return bytes + ",\"" + r.correct + "\"\r\n";
}

TEST_F(WholeRecordsTest, TornRecordsLargerThanTheFirstLookAreFound) {
    QuestionRecord big{"Y", std::string(60000, 'Q'), {}, "C"};
    for (auto& a : big.answers) a = std::string(40000, 'A');
    const std::string whole = recordBytes(big);
    writeFile(dir() / "BIG.DAT", whole + whole.substr(0, 250000));
    DeviceFiles files;
    appendQuestion(files, "BIG.DAT", kOpen);
    EXPECT_EQ(readFile(dir() / "BIG.DAT"), whole + kOpenBytes);
    EXPECT_EQ(readFile(dir() / "BIG.DAT.TORN"), whole.substr(0, 250000) + "\r\n");
}

// The game reads an open question whose answer the end of the data ended as
// that question; after a save it still reads the same, and the new one after it.
TEST_F(WholeRecordsTest, ARecordTheGameReadsWholeIsStillThereAfterASave) {
    writeFile(dir() / "BANK.DAT", "\"N\"\r\n\"Q TWO\",\"B");
    DeviceFiles files;
    auto readAll = [&] {
        std::vector<QuestionRecord> records;
        files.openFile("BANK.DAT", 2, FileMode::Input);
        try {
            for (;;) records.push_back(readQuestion(files, 2));
        } catch (const DeviceError&) {
        }
        files.closeFile(2);
        return records;
    };
    std::vector<QuestionRecord> before = readAll();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].question, "Q TWO");
    EXPECT_EQ(before[0].correct, "B");
    appendQuestion(files, "BANK.DAT", kOpen);
    std::vector<QuestionRecord> after = readAll();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].question, "Q TWO");
    EXPECT_EQ(after[0].correct, "B");
    EXPECT_EQ(after[1].question, kOpen.question);
    EXPECT_EQ(after[1].correct, kOpen.correct);
}

// The file beside the bank only ever grows, and never takes the place of
// anything: where something else has its name (planted by a neighbour in a
// shared directory), the cut bytes go to the first free name beside it.
TEST_F(WholeRecordsTest, CutBytesAreAddedBesideTheBankAndNeverReplaceAnything) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    const std::string torn = kMultipleChoiceBytes + "\"N\"\r\n\"WHO";
    writeFile(dir() / "BANK.DAT", torn);
    writeFile(dir() / "BANK.DAT.TORN", "\"Y\"\r\n");
    DeviceFiles files;
    appendQuestion(files, "BANK.DAT", kOpen);
    EXPECT_EQ(readFile(dir() / "BANK.DAT.TORN"), "\"Y\"\r\n\"N\"\r\n\"WHO\r\n");

    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        fakes::PlantedNeighbour n;
        fakes::WorkingDirectory here(n.shared());
        n.plant(plant, "BANK.DAT.TORN");
        writeFile("BANK.DAT", torn);
        appendQuestion(files, "BANK.DAT", kOpen);
        EXPECT_EQ(readFile("BANK.DAT"), kMultipleChoiceBytes + kOpenBytes);
        EXPECT_EQ(readFile("BANK.DAT.2.TORN"), "\"N\"\r\n\"WHO\r\n");
        EXPECT_TRUE(n.intact());
        EXPECT_FALSE(files.isOpen(1));
    }
    // With no free name left, the message names the file and nothing is cut.
    for (int i = 2; i <= durable::kMaxSideNames; ++i) {
        fs::create_directory(dir() / durable::sideName("BANK.DAT", ".TORN", i));
    }
    fs::remove(dir() / "BANK.DAT.TORN");
    fs::create_directory(dir() / "BANK.DAT.TORN");
    writeFile(dir() / "BANK.DAT", torn);
    try {
        appendQuestion(files, "BANK.DAT", kOpen);
        ADD_FAILURE() << "the save went through";
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.kind, ErrorKind::PathFileAccessError);
        EXPECT_NE(e.place.find("BANK.DAT.TORN"), std::string::npos) << e.place;
    }
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), torn);
}

TEST_F(WholeRecordsTest, NewBankAppearsWithItsFirstRecord) {
    DeviceFiles files;
    openForRecords(files, "NEW.DAT", 1);
    files.writeItems(1, {std::string("N")}, true);
    EXPECT_FALSE(fs::exists(dir() / "NEW.DAT"));
    files.writeItems(1, {std::string("Q"), std::string("A")}, true);
    commitRecords(files, 1);
    EXPECT_EQ(readFile(dir() / "NEW.DAT"), "\"N\"\r\n\"Q\",\"A\"\r\n");
    files.closeFile(1);
    // Given up before the commit: no file at all, nothing hidden beside it.
    openForRecords(files, "GONE.DAT", 1);
    files.writeItems(1, {std::string("N")}, true);
    files.abandon(1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

// A bank that is not there yet is made exclusively, never through a link:
// a dangling link (planted in a shared directory) is refused and nothing
// appears where it points; a link to a bank that is there is followed.
TEST_F(WholeRecordsTest, ANewBankIsNeverMadeThroughADanglingLink) {
    fakes::PlantedNeighbour n;
    fakes::WorkingDirectory here(n.shared());
    n.plant(fakes::Plant::DanglingLink, "QUIZ.DAT");
    DeviceFiles files;
    EXPECT_FAILS_WITH(ErrorKind::PathFileAccessError, appendQuestion(files, "QUIZ.DAT", kOpen));
    EXPECT_TRUE(n.intact());
    EXPECT_TRUE(fs::is_symlink("QUIZ.DAT"));
    EXPECT_FALSE(files.isOpen(1));

    writeFile("REAL.DAT", kMultipleChoiceBytes);
    fs::create_symlink("REAL.DAT", "LINKED.DAT");
    appendQuestion(files, "LINKED.DAT", kOpen);
    EXPECT_EQ(readFile("REAL.DAT"), kMultipleChoiceBytes + kOpenBytes);
}

// A file with no bytes that another user left under the name is no bank of
// the user's own to start; any other file of theirs under it is a planted
// name the save never writes through.
TEST_F(WholeRecordsTest, ANewBankIsNeverStartedInAPlantedFile) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        fakes::PlantedNeighbour n;
        fakes::WorkingDirectory here(n.shared());
        n.plant(plant, "QUIZ.DAT", "");
        DeviceFiles files;
        EXPECT_FAILS_WITH(ErrorKind::PathFileAccessError, appendQuestion(files, "QUIZ.DAT", kOpen));
        EXPECT_TRUE(n.intact());
        struct stat st {};
        if (lstat("QUIZ.DAT", &st) == 0 && S_ISREG(st.st_mode)) {
            EXPECT_EQ(st.st_size, 0);
        }
    }
}

TEST_F(WholeRecordsTest, AFailedSaveThroughALinkLeavesNothing) {
    fs::create_directory(dir() / "SMALL");
    writeFile(dir() / "SMALL" / "TARGET.DAT", "");
    fs::create_symlink("SMALL/TARGET.DAT", dir() / "LINK.DAT");
    std::string small = (dir() / "SMALL").string();
    int code = host::inPrivateMountNamespace([&] {
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
        writeFile(dir() / "SMALL" / "TARGET.DAT", kOpenBytes);
        DeviceFiles files;
        QuestionRecord huge = kOpen;
        huge.question = std::string(100000, 'Q');
        try {
            appendQuestion(files, "LINK.DAT", huge);
            return 10;
        } catch (const DeviceError& e) {
            if (e.kind != ErrorKind::DiskFull) return 11;
        }
        if (!fs::is_symlink(dir() / "LINK.DAT")) return 12;
        return readFile(dir() / "SMALL" / "TARGET.DAT") == kOpenBytes ? 0 : 13;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace";
    EXPECT_EQ(code, 0);
}

// Makes every close(2) of this process fail with EIO (the descriptor stays
// open), as a network file system may after the data reached the server.
bool failEveryClose() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(WholeRecordsTest, FailingCloseAfterTheSaveReachedTheDiskIsNoFailure) {
    writeFile(dir() / "OLD.DAT", kMultipleChoiceBytes);
    int code = host::inChildProcess([&] {
        DeviceFiles files;
        if (!failEveryClose()) return 77;
        for (const char* name : {"OLD.DAT", "NEW.DAT"}) {
            try {
                appendQuestion(files, name, kOpen);
            } catch (const DeviceError&) {
                return 10;
            }
        }
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no seccomp filter";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(dir() / "OLD.DAT"), kMultipleChoiceBytes + kOpenBytes);
    EXPECT_EQ(readFile(dir() / "NEW.DAT"), kOpenBytes);
}

}  // namespace
}  // namespace questioneer
