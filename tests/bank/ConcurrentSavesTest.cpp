// Two copies of the program saving into one bank at the same moment: every
// save is made whole at the end of the bank as it is once the save holds the
// bank's lock, so none overwrites another; a save that cannot get the lock
// in time fails and changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using support::TempDirTest;

class ConcurrentSavesTest : public TempDirTest {};

QuestionRecord numbered(int process, int i) {
    // Records of different sizes, so that the saves overlap unevenly.
    return {"N",
            "P" + std::to_string(process) + " Q" + std::to_string(i),
            {},
            std::string(static_cast<std::size_t>(1 + (i * 37) % 900), 'A')};
}

// Starts `count` processes that each save `saves` records as soon as the
// returned pipe is closed; the exit code of each is the number of saves that
// failed.
std::vector<pid_t> startSavers(int count, int saves, int& go) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<pid_t> pids;
    for (int process = 0; process < count; ++process) {
        pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[1]);
            char byte;
            while (read(fds[0], &byte, 1) > 0) {
            }
            int failed = 0;
            DeviceFiles files;
            for (int i = 0; i < saves; ++i) {
                try {
                    appendQuestion(files, "BANK.DAT", numbered(process, i));
                } catch (const DeviceError&) {
                    ++failed;
                }
            }
            _exit(failed > 100 ? 100 : failed);
        }
        pids.push_back(pid);
    }
    ::close(fds[0]);
    go = fds[1];
    return pids;
}

TEST_F(ConcurrentSavesTest, TwoProcessesSavingAtOnceKeepEverySave) {
    constexpr int kSaves = 300;
    // The first save of both meets no bank yet: both create it at once.
    int go = -1;
    std::vector<pid_t> pids = startSavers(2, kSaves, go);
    ASSERT_EQ(pids.size(), 2u);
    ::close(go);
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "saves failed in a saver: status " << status;
    }

    DeviceFiles files;
    files.openFile("BANK.DAT", 1, FileMode::Input);
    std::map<int, int> next;  // each saver's records, in the order it saved them
    int records = 0;
    try {
        for (;; ++records) {
            QuestionRecord r = readQuestion(files, 1);
            ASSERT_EQ(r.type, "N") << "record " << records;
            const int process = r.question[1] - '0';
            const int i = std::stoi(r.question.substr(r.question.find('Q') + 1));
            ASSERT_EQ(r.question, numbered(process, i).question) << "record " << records;
            ASSERT_EQ(r.correct, numbered(process, i).correct) << "record " << records;
            ASSERT_EQ(i, next[process]) << "saver " << process << " at record " << records;
            ++next[process];
        }
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.kind, ErrorKind::InputPastEndOfFile);
    }
    EXPECT_EQ(records, 2 * kSaves);
}

TEST_F(ConcurrentSavesTest, ASaveThatCannotGetTheLockFailsAndChangesNothing) {
    const std::string before = "\"N\"\r\n\"Q\",\"A\"\r\n\"N\"\r\n\"CUT";
    writeFile(dir() / "BANK.DAT", before);
    // Another program holds the bank (a lock of its own opening, as another
    // process would have it).
    const int holder = ::open((dir() / "BANK.DAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    DeviceFiles files;
    EXPECT_FAILS_WITH(ErrorKind::FileAlreadyOpen,
                      appendQuestion(files, "BANK.DAT", {"N", "NEW", {}, "B"}));
    EXPECT_FALSE(files.isOpen(1));
    ::close(holder);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), before);
    // Once it is let go, the next save goes through.
    appendQuestion(files, "BANK.DAT", {"N", "NEW", {}, "B"});
    EXPECT_TRUE(readFile(dir() / "BANK.DAT").ends_with("\"N\"\r\n\"NEW\",\"B\"\r\n"));
}

// A save that had to wait for the lock writes into the bank as the holder
// left it: after what the holder added, and into the file that has the
// bank's name then, should the holder have put a new one in its place.
TEST_F(ConcurrentSavesTest, ASaveThatWaitedWritesAtTheEndOfTheBankAsItIsThen) {
    const std::string first = "\"N\"\r\n\"Q\",\"A\"\r\n";
    const std::string added = "\"N\"\r\n\"ADDED\",\"B\"\r\n";
    const std::string saved = "\"N\"\r\n\"SAVED\",\"C\"\r\n";
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced while the save waited" : "grown while the save waited");
        writeFile(dir() / "BANK.DAT", first);
        const int holder = ::open((dir() / "BANK.DAT").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(holder);  // the holder's lock is the parent's alone
            DeviceFiles files;
            try {
                appendQuestion(files, "BANK.DAT", {"N", "SAVED", {}, "C"});
            } catch (const DeviceError&) {
                _exit(1);
            }
            _exit(0);
        }
        // Time for the saver to come to the lock; it finds the same bank
        // whether it waits for it or not.
        usleep(200 * 1000);
        if (replaced) {
            writeFile(dir() / "BANK.NEW", first + added);
            fs::rename(dir() / "BANK.NEW", dir() / "BANK.DAT");
        } else {
            ASSERT_EQ(write(holder, added.data(), added.size()),
                      static_cast<ssize_t>(added.size()));
        }
        ::close(holder);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(readFile(dir() / "BANK.DAT"), first + added + saved);
    }
}

}  // namespace
}  // namespace questioneer
