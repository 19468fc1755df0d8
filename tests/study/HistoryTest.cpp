// The history of a bank: what it keeps, across loads, and what becomes of
// it when its file is cut short, damaged, another bank's or unwritable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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
        // The inner scope ends this history before the next one loads, so what is found later can
        // only have come from the file. No save is called: record alone must have written it.
        History history = loaded(dir);
        EXPECT_EQ(history.find(7), nullptr);
        EXPECT_TRUE(history.record(7, true, 1, kDay));
        EXPECT_TRUE(history.record(3, false, 5, kDay));
        EXPECT_TRUE(history.record(7, true, 2, kDay + 1));
        EXPECT_TRUE(fs::exists(history.path()));
    }
    History again = loaded(dir);
    ASSERT_EQ(again.entries().size(), 2U);
    const QuestionHistory* seven = again.find(7);
    ASSERT_NE(seven, nullptr);
    // Question 7 was right at the first guess, then at the second: 2 asked, 2 right, 1 of them at
    // once, 1 + 2 = 3 guesses. The first answer lifts it from box 1 to box 2, the second drops it
    // back to 1.
    EXPECT_EQ(seven->asked, 2U);
    EXPECT_EQ(seven->firstRight, 1U);
    EXPECT_EQ(seven->right, 2U);
    EXPECT_EQ(seven->guesses, 3U);
    EXPECT_EQ(seven->box, 1);
    EXPECT_EQ(seven->lastDay, kDay + 1);
    EXPECT_EQ(again.find(3)->asked, 1U);
    struct stat st {};
    ASSERT_EQ(stat(stateOf(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U) << "the history is the user's own";
}

TEST(HistoryTest, TheJournalStaysWithinItsBound) {
    TempDir dir;
    std::uintmax_t largest = 0;
    {
        History history = loaded(dir, 4);
        // The bound checked below comes to 32 + 29 + 160 + 160 = 381 bytes. A journal that only
        // grew would need 40 * 40 = 1600 bytes for its entries alone, so the file must be
        // rewritten along the way.
        for (int round = 0; round < 40; ++round) {
            ASSERT_TRUE(history.record(round % 5, true, 1, kDay)) << history.error();
            largest = std::max(largest, fs::file_size(history.path()));
        }
    }
    // A snapshot of 5 questions and at most 4 journal entries.
    EXPECT_LE(largest, 32 + std::strlen(kBank) + 5 * 32 + 4 * 40);
    // 40 rounds over 5 questions ask each one 8 times; folding the journal into the snapshot must
    // neither lose nor double a count.
    EXPECT_EQ(loaded(dir).find(2)->asked, 8U);
}

// Longer than one piece of what load reads at a time, too. In memory where
// it can be: every entry is flushed to the disk.
TEST(HistoryTest, AJournalLongerThanTheBoundIsReadWhole) {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path state = base / ("questioneer-journal-" + std::to_string(getpid()));
    constexpr int kEntries = 4200;
    {
        // A bound of 5000 is above the 4200 entries written, so none are folded into a snapshot
        // and all stay in the journal.
        History history(state.string(), kBank, 5000);
        ASSERT_TRUE(history.load());
        for (int key = 0; key < kEntries; ++key) ASSERT_TRUE(history.record(key, true, 1, kDay));
    }
    {
        // Opened with the default bound, which the journal already exceeds. It must be read to its
        // end all the same, and the next record must still succeed.
        History history(state.string(), kBank);
        ASSERT_TRUE(history.load());
        EXPECT_EQ(history.entries().size(), std::size_t{kEntries});
        EXPECT_TRUE(history.record(kEntries, true, 1, kDay));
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
        history.record(1, true, 1, kDay);
        history.record(2, true, 1, kDay);
        path = history.path();
    }
    const auto whole = fs::file_size(path);
    // A journal entry takes 40 bytes, so 33 bytes of the second one remain, as after a write that
    // was broken off.
    fs::resize_file(path, whole - 7);
    {
        History history = loaded(dir);
        // A broken tail is no damage: load succeeds without an error and gives up just the
        // unfinished entry.
        EXPECT_TRUE(history.error().empty()) << history.error();
        EXPECT_EQ(history.find(2), nullptr) << "the entry cut short";
        ASSERT_NE(history.find(1), nullptr);
        EXPECT_TRUE(history.record(3, true, 1, kDay));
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
        history.record(1, true, 1, kDay);
        // Saving moves the entry from the journal into the snapshot, right behind the header and
        // the path, where the offset used below expects it.
        history.save();
        path = history.path();
    }
    std::string bytes = dir.read(fs::relative(path, dir.path()));
    // A byte of the entry (after the header of 32 bytes and the bank's path).
    bytes[32 + std::strlen(kBank) + 9] ^= 0x55;
    dir.write(fs::relative(path, dir.path()), bytes);
    // The load itself still succeeds, as loaded checks; the damage is told only through error(),
    // and the history starts empty.
    History history = loaded(dir);
    EXPECT_NE(history.error().find("damaged"), std::string::npos) << history.error();
    EXPECT_TRUE(history.entries().empty());
    EXPECT_TRUE(history.record(9, true, 1, kDay));
    // The damaged bytes are kept unchanged under a second name, so beginning anew destroys
    // nothing.
    EXPECT_EQ(dir.read(fs::relative(path + ".damaged", dir.path())), bytes);
    EXPECT_NE(loaded(dir).find(9), nullptr);
}

TEST(HistoryTest, AnotherBanksFileIsLeftAlone) {
    TempDir dir;
    std::string path;
    {
        History history = loaded(dir);
        history.record(1, true, 1, kDay);
        path = history.path();
    }
    const std::string before = dir.read(fs::relative(path, dir.path()));
    // The same file name for another path, as a clash of the hash would give.
    fs::path other = fs::path(path).parent_path() / History::fileNameFor("/elsewhere/other.dat");
    // The file now has the name that belongs to the other bank but still holds the first bank's
    // path, and that path decides.
    fs::rename(path, other);
    History clash(stateOf(dir), "/elsewhere/other.dat");
    EXPECT_FALSE(clash.load());
    EXPECT_NE(clash.error().find("another bank"), std::string::npos) << clash.error();
    // Unlike a damaged file, this one is valid and belongs to someone else, so recording is
    // refused and nothing is put aside or overwritten.
    EXPECT_FALSE(clash.record(5, true, 1, kDay));
    EXPECT_EQ(dir.read(fs::relative(other, dir.path())), before);
}

TEST(HistoryTest, AHistoryThatCannotBeWrittenKeepsItsMemory) {
    TempDir dir;
    dir.write("file", "not a directory");
    // A directory cannot be made below a regular file, even by root, whom permission bits would
    // not stop.
    History history((dir.path() / "file" / "questioneer").string(), kBank);
    EXPECT_FALSE(history.load());
    EXPECT_FALSE(history.record(4, true, 1, kDay));
    EXPECT_FALSE(history.error().empty());
    // record reports false because nothing reached the disk, yet the answer counts in memory: the
    // question has moved from box 1 to box 2.
    ASSERT_NE(history.find(4), nullptr);
    EXPECT_EQ(history.find(4)->box, 2);

    History nowhere("", kBank);
    EXPECT_FALSE(nowhere.load());
    EXPECT_FALSE(nowhere.record(4, true, 1, kDay));
}

}  // namespace
}  // namespace questioneer
