// The history of a bank: what it keeps, across loads, and what becomes of
// it when its file is cut short, damaged, another bank's or unwritable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/TempDir.h"
#include "study/History.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using fakes::TempDir;

// The space in the name and the directory in front of it both matter to the file name tests; the
// length of the path, 29 bytes, enters the size and offset sums below.
constexpr const char* kBank = "/home/ann/my french_vocab.dat";
// Days are plain numbers counted from 1970-01-01 as day 0, so kDay + 1 is the next day.
constexpr Day kDay = 20000;

// Neither of these two directories is made by the tests; the history has to create them itself.
std::string stateOf(const TempDir& dir) {
    return (dir.path() / "state" / "questioneer").string();
}

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. A caller
// therefore goes on even after a failed load.
History loaded(const TempDir& dir, std::size_t maxJournal = History::kMaxJournal) {
    History history(stateOf(dir), kBank, maxJournal);
    EXPECT_TRUE(history.load()) << history.error();
    return history;
}

TEST(HistoryTest, WhereItLives) {
    EXPECT_EQ(History::directoryFor("/x/state", "/home/ann"), "/x/state/questioneer");
    // A first argument that is null or not an absolute path is passed over in favour of
    // .local/state under the home directory.
    EXPECT_EQ(History::directoryFor(nullptr, "/home/ann"), "/home/ann/.local/state/questioneer");
    EXPECT_EQ(History::directoryFor("", "/home/ann"), "/home/ann/.local/state/questioneer");
    EXPECT_EQ(History::directoryFor("relative", "/home/ann"), "/home/ann/.local/state/questioneer");
    EXPECT_EQ(History::directoryFor(nullptr, nullptr), "");
    const std::string name = History::fileNameFor(kBank);
    EXPECT_TRUE(name.starts_with("my_french_vocab.dat-")) << name;
    EXPECT_TRUE(name.ends_with(".history")) << name;
    // Both banks have the same base name, so the part after the dash has to depend on the whole
    // path, or they would share one history.
    EXPECT_NE(name, History::fileNameFor("/home/bob/my french_vocab.dat"));
    // A bank whose name starts with a dot gets "bank" in front, which keeps its history from being
    // a hidden file.
    EXPECT_TRUE(History::fileNameFor("/x/.hidden").starts_with("bank.hidden-"));
}

TEST(HistoryTest, KeepsEveryJudgedQuestionAcrossLoads) {
    TempDir dir;
    {
        History history = loaded(dir);
        EXPECT_EQ(history.find(7), nullptr);
        EXPECT_TRUE(history.record(judgement(7, true, 1, kDay)));
        EXPECT_TRUE(history.record(judgement(3, false, 5, kDay)));
        EXPECT_TRUE(history.record(judgement(7, true, 2, kDay + 1)));
        EXPECT_TRUE(fs::exists(history.path()));
    }
    History again = loaded(dir);
    ASSERT_EQ(again.entries().size(), 2U);
    const QuestionHistory* seven = again.find(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->asked, 2U);
    EXPECT_EQ(seven->firstRight, 1U);
    EXPECT_EQ(seven->right, 2U);
    EXPECT_EQ(seven->guesses, 3U);
    EXPECT_EQ(seven->box, 1);
    EXPECT_EQ(seven->lastDay, kDay + 1);
    EXPECT_EQ(again.find(3)->asked, 1U);
    ASSERT_EQ(again.reviews().size(), 3U) << "every judgement, in the order made";
    EXPECT_EQ(again.reviews()[1].key, 3U);
    EXPECT_EQ(again.reviews()[1].guesses, 5U);
    EXPECT_EQ(again.reviews()[2].grade, 1U) << "right at the second guess is Again";
    EXPECT_EQ(readReviewLog(again.path()).size(), 3U);
    struct stat st {};
    ASSERT_EQ(stat(stateOf(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U) << "the history is the user's own";
}

TEST(HistoryTest, TheJournalStaysWithinItsBound) {
    TempDir dir;
    std::uintmax_t largest = 0;
    {
        History history = loaded(dir, 4);
        for (int round = 0; round < 40; ++round) {
            ASSERT_TRUE(history.record(judgement(round % 5, true, 1, kDay))) << history.error();
            largest = std::max(largest, fs::file_size(history.path()));
        }
    }
    // A snapshot of 5 questions and the 40 judgements, and at most 4 journal
    // entries.
    EXPECT_LE(largest, 48 + std::strlen(kBank) + 5 * 56 + 40 * 32 + 4 * 96);
    EXPECT_EQ(loaded(dir).find(2)->asked, 8U);
}

// Longer than one piece of what load reads at a time, too. In memory where
// it can be: every entry is flushed to the disk.
TEST(HistoryTest, AJournalLongerThanTheBoundIsReadWhole) {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path state = base / ("questioneer-journal-" + std::to_string(getpid()));
    constexpr int kEntries = 4200;
    {
        History history(state.string(), kBank, 5000);
        ASSERT_TRUE(history.load());
        for (int key = 0; key < kEntries; ++key)
            ASSERT_TRUE(history.record(judgement(key, true, 1, kDay)));
    }
    {
        History history(state.string(), kBank);
        ASSERT_TRUE(history.load());
        EXPECT_EQ(history.entries().size(), std::size_t{kEntries});
        EXPECT_TRUE(history.record(judgement(kEntries, true, 1, kDay)));
    }
    History again(state.string(), kBank);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.entries().size(), std::size_t{kEntries + 1});
    fs::remove_all(state);
}

TEST(HistoryTest, AnEntryCutShortIsDroppedAndTheFileMended) {
    TempDir dir;
    std::string path;
    {
        History history = loaded(dir);
        history.record(judgement(1, true, 1, kDay));
        history.record(judgement(2, true, 1, kDay));
        path = history.path();
    }
    const auto whole = fs::file_size(path);
    fs::resize_file(path, whole - 7);
    {
        History history = loaded(dir);
        EXPECT_TRUE(history.error().empty()) << history.error();
        EXPECT_EQ(history.find(2), nullptr) << "the entry cut short";
        ASSERT_NE(history.find(1), nullptr);
        EXPECT_TRUE(history.record(judgement(3, true, 1, kDay)));
    }
    History mended = loaded(dir);
    EXPECT_NE(mended.find(1), nullptr);
    EXPECT_NE(mended.find(3), nullptr) << "written after the cut, not lost behind it";
}

TEST(HistoryTest, ADamagedFileIsPutAsideAndANewOneBegun) {
    TempDir dir;
    std::string path;
    {
        History history = loaded(dir);
        history.record(judgement(1, true, 1, kDay));
        history.save();
        path = history.path();
    }
    std::string bytes = dir.read(fs::relative(path, dir.path()));
    // A byte of the entry (after the header of 48 bytes and the bank's path).
    bytes[48 + std::strlen(kBank) + 9] ^= 0x55;
    dir.write(fs::relative(path, dir.path()), bytes);
    History history = loaded(dir);
    EXPECT_NE(history.error().find("damaged"), std::string::npos) << history.error();
    EXPECT_TRUE(history.entries().empty());
    EXPECT_TRUE(history.record(judgement(9, true, 1, kDay)));
    EXPECT_EQ(dir.read(fs::relative(path + ".damaged", dir.path())), bytes);
    EXPECT_NE(loaded(dir).find(9), nullptr);
}

// The same file name for another path, as a clash of the hash would give,
// or an altered path: damaged, put aside, the stored path shown escaped.
TEST(HistoryTest, AHistoryWhoseStoredPathIsAlteredIsPutAside) {
    TempDir dir;
    std::string path;
    {
        History history = loaded(dir);
        history.record(judgement(1, true, 1, kDay));
        path = history.path();
    }
    std::string before = dir.read(fs::relative(path, dir.path()));
    // The stored path, of the same length, now with an escape in it.
    const std::size_t at = before.find("ann");
    ASSERT_NE(at, std::string::npos);
    before.replace(at, 3, "\x1b]0");
    const std::string bank = "/home/\x1b]0/my french_vocab.dat";
    const fs::path other = fs::path(path).parent_path() / History::fileNameFor(bank);
    dir.write(fs::relative(path, dir.path()), before);
    dir.write(fs::relative(other, dir.path()), before);
    History altered(stateOf(dir), kBank);
    EXPECT_TRUE(altered.load());
    EXPECT_TRUE(altered.entries().empty());
    EXPECT_EQ(altered.error().find('\x1b'), std::string::npos) << "no escape reaches a terminal";
    EXPECT_NE(altered.error().find("damaged"), std::string::npos) << altered.error();
    EXPECT_NE(altered.error().find("\\x1B]0"), std::string::npos) << altered.error();
    EXPECT_TRUE(altered.record(judgement(5, true, 1, kDay)));
    EXPECT_EQ(dir.read(fs::relative(path + ".damaged", dir.path())), before);
    History clash(stateOf(dir), bank);
    EXPECT_TRUE(clash.load());
    EXPECT_NE(clash.error().find("damaged"), std::string::npos) << clash.error();
    EXPECT_TRUE(clash.record(judgement(5, true, 1, kDay)));
    EXPECT_EQ(dir.read(fs::relative(other.string() + ".damaged", dir.path())), before);
}

// Test of the journal's checksum: one flipped byte in the last entry drops
// it (and only it), and the next write mends the file.
TEST(HistoryTest, AJournalEntryWithAFlippedByteIsDropped) {
    for (std::size_t flipped :
         {std::size_t{0}, std::size_t{20}, std::size_t{32 + 24}, std::size_t{95}}) {
        SCOPED_TRACE("byte " + std::to_string(flipped) + " of the entry");
        TempDir dir;
        std::string path;
        {
            History history = loaded(dir);
            for (std::uint64_t key : {1, 2, 3}) history.record(judgement(key, true, 1, kDay));
            path = history.path();
        }
        const std::string name = fs::relative(path, dir.path());
        std::string bytes = dir.read(name);
        bytes[bytes.size() - 96 + flipped] ^= 0x04;
        dir.write(name, bytes);
        {
            History history = loaded(dir);
            EXPECT_NE(history.find(2), nullptr);
            EXPECT_EQ(history.find(3), nullptr);
            EXPECT_EQ(history.reviews().size(), 2U);
            EXPECT_TRUE(history.record(judgement(4, true, 1, kDay)));
        }
        History mended = loaded(dir);
        EXPECT_NE(mended.find(4), nullptr);
        EXPECT_EQ(mended.reviews().size(), 3U);
    }
}

// Two copies on one bank: each judgement's new state comes from the file as
// it is, so neither loses the other's entries and both judgements count.
TEST(HistoryTest, TwoCopiesInOneProcessKeepEachOthersEntries) {
    TempDir dir;
    History first = loaded(dir);
    History second = loaded(dir);
    EXPECT_TRUE(first.record(judgement(1, true, 1, kDay)));
    EXPECT_TRUE(second.record(judgement(1, true, 1, kDay + 2)));
    EXPECT_EQ(second.find(1)->asked, 2U) << "the other's judgement read first";
    EXPECT_EQ(second.find(1)->due, kDay + 2 + 11) << "the second Good, two days after the first";
    EXPECT_TRUE(first.record(judgement(2, false, 3, kDay + 2)));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(second.record(judgement(3, true, 1, kDay + 2)));
    const History both = loaded(dir);
    EXPECT_EQ(both.find(1)->asked, 2U);
    EXPECT_EQ(both.find(2)->asked, 1U);
    EXPECT_EQ(both.find(3)->asked, 8U);
    EXPECT_EQ(both.reviews().size(), 11U);
}

// A copy whose next write is a whole snapshot (its journal was full when it
// loaded) first reads what another appended since, and keeps it.
TEST(HistoryTest, ASnapshotKeepsWhatAnotherCopyAppended) {
    TempDir dir;
    {
        History writer = loaded(dir, 2);
        for (std::uint64_t key : {1, 2, 3})
            EXPECT_TRUE(writer.record(judgement(key, true, 1, kDay)));
    }
    History full = loaded(dir, 2);
    History other = loaded(dir, 100);
    EXPECT_TRUE(other.record(judgement(4, true, 1, kDay)));
    EXPECT_TRUE(full.record(judgement(5, true, 1, kDay)));
    const History both = loaded(dir);
    for (std::uint64_t key : {1, 2, 3, 4, 5}) EXPECT_NE(both.find(key), nullptr) << key;
    EXPECT_EQ(both.reviews().size(), 5U);
}

// Another copy's snapshot under the same inode number (a file system gives
// a new file the number of one removed): told apart by its header, and read
// whole before the next judgement.
TEST(HistoryTest, ASnapshotUnderAnInodeNumberUsedBeforeIsReadWhole) {
    TempDir dir;
    History mine = loaded(dir);
    EXPECT_TRUE(mine.record(judgement(1, true, 1, kDay)));
    const fs::path elsewhere = dir.path() / "elsewhere";
    History theirs(elsewhere.string(), kBank);
    ASSERT_TRUE(theirs.load());
    for (std::uint64_t key : {2, 3, 4, 6, 7}) theirs.remember(judgement(key, true, 1, kDay));
    ASSERT_TRUE(theirs.save());
    // Written over the file in place: the same inode, other bytes.
    dir.write(fs::relative(mine.path(), dir.path()),
              dir.read(fs::relative(theirs.path(), dir.path())));
    EXPECT_TRUE(mine.record(judgement(5, true, 1, kDay)));
    const History now = loaded(dir);
    for (std::uint64_t key : {2, 3, 4, 5, 6, 7}) EXPECT_NE(now.find(key), nullptr) << key;
}

TEST(HistoryTest, TwoProcessesOnOneBankKeepAllEntries) {
    TempDir dir;
    constexpr int kRounds = 200;
    constexpr int kQuestions = 5;
    std::vector<pid_t> children;
    for (int copy = 0; copy < 2; ++copy) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            History history(stateOf(dir), kBank, 16);
            bool all = history.load();
            for (int round = 0; round < kRounds; ++round) {
                all = history.record(judgement(round % kQuestions, round % 2 == 0, 1, kDay)) && all;
            }
            _exit(all ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every write acknowledged";
    }
    const History history = loaded(dir);
    EXPECT_EQ(history.reviews().size(), std::size_t{2 * kRounds});
    for (int key = 0; key < kQuestions; ++key) {
        SCOPED_TRACE(key);
        ASSERT_NE(history.find(key), nullptr);
        EXPECT_EQ(history.find(key)->asked, std::uint32_t{2 * kRounds / kQuestions});
    }
}

// A FIFO or a device where the history belongs is never waited on.
TEST(HistoryTest, AHistoryThatIsNoRegularFileIsRefusedAtOnce) {
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a device");
        TempDir dir;
        History history(stateOf(dir), kBank);
        fs::create_directories(stateOf(dir));
        if (fifo) {
            ASSERT_EQ(mkfifo(history.path().c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", history.path());
        }
        EXPECT_FALSE(history.load());
        EXPECT_NE(history.error().find("not a regular file"), std::string::npos) << history.error();
        EXPECT_FALSE(history.record(judgement(1, true, 1, kDay)));
        EXPECT_NE(history.find(1), nullptr) << "kept in memory for the game";
        EXPECT_EQ(fs::status(history.path()).type(),
                  fifo ? fs::file_type::fifo : fs::file_type::character);
    }
}

// A history of the five boxes, written by the program before it kept
// judgements: question 11 in box 3, last asked on day 19999; question 33 in
// box 5 on day 20005; question 22 (in the journal) in box 1, revealed on
// day 20001.
constexpr const char* kLeitnerHistory =
    "514849535430310a2000000015000000020000000000000006ad9237b46c62072f686f6d652f616e6e2f6c"
    "6569746e65722e6461740b00000000000000050000000400000005000000060000001f4e0000030000002100"
    "00000000000005000000050000000500000005000000254e00000500000016000000000000000100000000"
    "0000000000000003000000214e0000010000006d9c1f3d99c157dd";

std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

TEST(HistoryTest, AHistoryOfTheBoxesIsConverted) {
    TempDir dir;
    const std::string bank = "/home/ann/leitner.dat";
    History history(stateOf(dir), bank);
    fs::create_directories(stateOf(dir));
    dir.write(fs::relative(history.path(), dir.path()), fromHex(kLeitnerHistory));
    ASSERT_TRUE(history.load()) << history.error();
    EXPECT_TRUE(history.error().empty()) << history.error();
    struct Expected {
        std::uint64_t key;
        std::uint32_t asked, firstRight, guesses;
        int box;
        double stability;
        Day due;
    };
    for (const Expected& e :
         {Expected{11, 5, 4, 6, 3, 4, 20003}, Expected{22, 1, 0, 3, 1, 1, 20002},
          Expected{33, 5, 5, 5, 5, 16, 20021}}) {
        SCOPED_TRACE(e.key);
        const QuestionHistory* entry = history.find(e.key);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->asked, e.asked);
        EXPECT_EQ(entry->firstRight, e.firstRight);
        EXPECT_EQ(entry->guesses, e.guesses);
        EXPECT_EQ(entry->box, e.box);
        EXPECT_EQ(entry->stability, e.stability);
        EXPECT_NEAR(entry->difficulty, 2.118104, 1e-6);
        EXPECT_EQ(dueDay(*entry, SchedulerKind::fsrs), e.due);
        EXPECT_EQ(dueDay(*entry, SchedulerKind::leitner), e.due);
    }
    // Good on its due day: S = 4 (1 + e^w8 (11 - D) 4^-w9 (e^(w10 0.1) - 1))
    // = 19.19, due in 19 days; the file is in the new format from then on.
    EXPECT_TRUE(history.record(judgement(11, true, 1, 20003)));
    EXPECT_EQ(history.find(11)->due, 20003 + 19);
    EXPECT_EQ(dir.read(fs::relative(history.path(), dir.path())).substr(0, 8), "QHIST02\n");
    History again(stateOf(dir), bank);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.entries().size(), 3U);
    EXPECT_EQ(again.find(11)->due, 20003 + 19);
    EXPECT_EQ(again.find(33)->due, 20021);
}

TEST(HistoryTest, AHistoryThatCannotBeWrittenKeepsItsMemory) {
    TempDir dir;
    dir.write("file", "not a directory");
    History history((dir.path() / "file" / "questioneer").string(), kBank);
    EXPECT_FALSE(history.load());
    EXPECT_FALSE(history.record(judgement(4, true, 1, kDay)));
    EXPECT_FALSE(history.error().empty());
    ASSERT_NE(history.find(4), nullptr);
    EXPECT_EQ(history.find(4)->box, 2);

    History nowhere("", kBank);
    EXPECT_FALSE(nowhere.load());
    EXPECT_FALSE(nowhere.record(judgement(4, true, 1, kDay)));
}

}  // namespace
}  // namespace questioneer
