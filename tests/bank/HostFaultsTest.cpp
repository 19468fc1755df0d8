// Saves on disks unlike the build machine's, given to the saver by a
// preloaded library: a file system with neither unnamed files nor hard links
// (FAT, exFAT: a bank on a USB stick) still gets its new bank, and a disk
// whose fsync fails fails the save and keeps the bank as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/TestSupport.h"
#include "soak/SoakRecords.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using support::TempDirTest;

class HostFaultsTest : public TempDirTest {
protected:
    // Runs the saver in the test's directory for `count` records from
    // `first` on, with the faults listed; returns its exit code (4: a save
    // failed).
    int save(const std::string& faults, int first, int count) {
        const std::string log = (dir() / "REFUSED.LOG").string();
        std::vector<std::string> env{std::string("LD_PRELOAD=") + QUESTIONEER_HOST_FAULTS_LIBRARY,
                                     "QUESTIONEER_HOST_FAULTS=" + faults,
                                     "QUESTIONEER_HOST_FAULTS_LOG=" + log};
        // A sanitizer's runtime would otherwise insist on coming first; its
        // other options stay as the test run has them.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
        for (const char* name : {"LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        }
        const std::string firstText = std::to_string(first);
        const std::string countText = std::to_string(count);
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            execle(QUESTIONEER_SOAK_SAVER, QUESTIONEER_SOAK_SAVER, firstText.c_str(),
                   countText.c_str(), nullptr, envp.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    }
    std::string refused() { return readFile(dir() / "REFUSED.LOG"); }
    // The names in the directory besides the logs.
    std::vector<std::string> names() {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir())) {
            const std::string name = entry.path().filename().string();
            if (name != "REFUSED.LOG" && name != "DONE.LOG") found.push_back(name);
        }
        return found;
    }
};

std::string records(int first, int count) {
    std::string bytes;
    for (int id = first; id < first + count; ++id) bytes += soak::soakBytes(soak::soakRecord(id));
    return bytes;
}

TEST_F(HostFaultsTest, ANewBankWithoutUnnamedFilesOrHardLinksIsCreatedItself) {
    ASSERT_EQ(save("no-tmpfile,no-link", 1, 3), 0);
    EXPECT_TRUE(readFile(dir() / "BANK.DAT") == records(1, 3)) << "records 1 to 3 are not the bank";
    EXPECT_EQ(readFile(dir() / "DONE.LOG"), "1\n2\n3\n");
    // Nothing left beside it of the attempt to write it aside.
    EXPECT_EQ(names(), std::vector<std::string>{"BANK.DAT"});
    EXPECT_NE(refused().find("open O_TMPFILE\n"), std::string::npos) << refused();
    EXPECT_NE(refused().find("link\n"), std::string::npos) << refused();
}

TEST_F(HostFaultsTest, ASaveWhoseFsyncFailsFailsAndLeavesTheBankAsItWas) {
    writeFile(dir() / "BANK.DAT", records(1, 1));
    EXPECT_EQ(save("fail-fsync", 2, 1), 4);
    EXPECT_TRUE(readFile(dir() / "BANK.DAT") == records(1, 1)) << "the bank has changed";
    EXPECT_EQ(readFile(dir() / "DONE.LOG"), "");
    EXPECT_NE(refused().find("fsync\n"), std::string::npos) << refused();

    // A new bank, on either kind of file system, does not come into being.
    for (const char* faults : {"fail-fsync", "fail-fsync,no-tmpfile,no-link"}) {
        SCOPED_TRACE(faults);
        fs::remove(dir() / "BANK.DAT");
        EXPECT_EQ(save(faults, 2, 1), 4);
        EXPECT_EQ(names(), std::vector<std::string>{});
    }
}

// The new bank's name is made, but the directory that holds it cannot be
// flushed: the name could be gone after a crash, so the save fails and takes
// the name back. An existing bank, whose name is not new, is saved.
TEST_F(HostFaultsTest, ANewBankWhoseDirectoryCannotBeFlushedIsNotSaved) {
    EXPECT_EQ(save("fail-directory-fsync", 1, 1), 4);
    EXPECT_EQ(names(), std::vector<std::string>{});
    EXPECT_NE(refused().find("fsync directory\n"), std::string::npos) << refused();

    writeFile(dir() / "BANK.DAT", records(1, 1));
    EXPECT_EQ(save("fail-directory-fsync", 2, 1), 0);
    EXPECT_TRUE(readFile(dir() / "BANK.DAT") == records(1, 2))
        << "records 1 and 2 are not the bank";
}

}  // namespace
}  // namespace questioneer
