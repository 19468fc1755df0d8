// A bank only ever holds whole records: a torn tail left by a killed save is
// cut back before the next save appends, a new bank appears with its first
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
#include <string>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using testing::TempDirTest;

const QuestionRecord kOpen{"N", "WHO WROTE HAMLET?", {}, "SHAKESPEARE"};
const std::string kMultipleChoiceBytes =
    "\"Y\"\r\n\"WHAT IS THE CAPITAL OF FRANCE?\",\"ROME\",\"PARIS\",\"BERLIN\",\"MADRID\","
    "\"OSLO\",\"B\"\r\n";
const std::string kOpenBytes = "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n";

struct TailCase {
    const char* name;
    std::string before;  // the bank before the save
    std::string after;   // the bank after saving kOpen
};

class TornTailTest : public TempDirTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(TornTailTest, SaveLeavesOnlyWholeRecords) {
    const TailCase& c = GetParam();
    writeFile(dir() / "BANK.DAT", c.before);
    DeviceFiles files;
    appendQuestion(files, "BANK.DAT", kOpen);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), c.after);
}

const std::string kMc = kMultipleChoiceBytes;
const std::string kMcWithoutLineEnd = kMc.substr(0, kMc.size() - 2);
// One item a line, as a hand-edited bank may have it: its last line is the
// answer "Y" of an open question, not a type line.
const std::string kOneItemALine = "\"N\"\r\n\"IS THE SKY BLUE?\"\r\n\"Y\"\r\n";

INSTANTIATE_TEST_SUITE_P(
    Tails, TornTailTest,
    ::testing::Values(
        // Torn by a killed save: cut back to the last whole record.
        TailCase{"TornInsideAField", kMc + "\"N\"\r\n\"WHO WR", kMc + kOpenBytes},
        TailCase{"TornAfterAWholeField", kMc + "\"N\"\r\n\"WHO WROTE HAMLET?\",", kMc + kOpenBytes},
        TailCase{"TornAfterTheTypeLine", kMc + "\"Y\"\r\n", kMc + kOpenBytes},
        TailCase{"TornInsideTheTypeLine", kMc + "\"Y\"\r", kMc + kOpenBytes},
        TailCase{"TornAfterAWholeLine", kMc + "\"", kMc + kOpenBytes},
        TailCase{"TornFirstRecord", "\"Y\"\r\n\"WHAT IS", kOpenBytes},
        // The field line begun with its quote only, which could also begin a type line.
        TailCase{"TornAtTheFieldLinesQuote", kMc + "\"N\"\r\n\"", kMc + kOpenBytes},
        TailCase{"FirstRecordTornAtTheFieldLinesQuote", "\"Y\"\r\n\"", kOpenBytes},
        // Whole: kept, given the line end it lacks.
        TailCase{"WholeWithoutLineEnd", kMcWithoutLineEnd, kMc + kOpenBytes},
        TailCase{"WholeWithoutLineFeed", kMcWithoutLineEnd + "\r", kMc + kOpenBytes},
        TailCase{"WholeBank", kMc, kMc + kOpenBytes},
        // Not of the program's layout: kept as it is.
        TailCase{"OneItemALine", kOneItemALine, kOneItemALine + kOpenBytes},
        TailCase{"UnquotedWithoutLineEnd", "N\r\nQ,A", "N\r\nQ,A\r\n" + kOpenBytes},
        TailCase{"ForeignFieldLine", "\"N\"\r\n\"Q\",\"A\",\"EXTRA",
                 "\"N\"\r\n\"Q\",\"A\",\"EXTRA\r\n" + kOpenBytes}),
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
}

TEST_F(WholeRecordsTest, NewBankAppearsWithItsFirstRecord) {
    DeviceFiles files;
    files.openRecordAppend("NEW.DAT", 1, wholeRecordTail);
    files.writeItems(1, {std::string("N")}, true);
    EXPECT_FALSE(fs::exists(dir() / "NEW.DAT"));
    files.writeItems(1, {std::string("Q"), std::string("A")}, true);
    files.commit(1);
    EXPECT_EQ(readFile(dir() / "NEW.DAT"), "\"N\"\r\n\"Q\",\"A\"\r\n");
    files.closeFile(1);
    // Given up before the commit: no file at all, nothing hidden beside it.
    files.openRecordAppend("GONE.DAT", 1, wholeRecordTail);
    files.writeItems(1, {std::string("N")}, true);
    files.abandon(1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(WholeRecordsTest, SaveThroughADanglingLinkCreatesItsTarget) {
    fs::create_directory(dir() / "DATA");
    fs::create_symlink("DATA/TARGET.DAT", dir() / "LINK.DAT");
    DeviceFiles files;
    appendQuestion(files, "LINK.DAT", kOpen);
    EXPECT_TRUE(fs::is_symlink(dir() / "LINK.DAT"));
    EXPECT_EQ(readFile(dir() / "DATA" / "TARGET.DAT"), kOpenBytes);
}

TEST_F(WholeRecordsTest, FailedSaveThroughADanglingLinkLeavesNothing) {
    fs::create_directory(dir() / "SMALL");
    fs::create_symlink("SMALL/TARGET.DAT", dir() / "LINK.DAT");
    fs::create_symlink("MISSING/TARGET.DAT", dir() / "NOWHERE.DAT");
    std::string small = (dir() / "SMALL").string();
    int code = testing::inPrivateMountNamespace([&] {
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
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
        if (!fs::is_empty(small)) return 13;
        try {
            appendQuestion(files, "NOWHERE.DAT", kOpen);
            return 14;
        } catch (const DeviceError& e) {
            if (e.kind != ErrorKind::PathNotFound) return 15;
        }
        if (fs::exists(dir() / "MISSING")) return 16;
        return fs::is_symlink(dir() / "NOWHERE.DAT") ? 0 : 17;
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
    int code = testing::inChildProcess([&] {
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
