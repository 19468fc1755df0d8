// The whole-bank rewrite among the files a kill or a neighbour leaves: at
// most one file aside, taken over by the next rewrite, never a second name
// for the bank, a planted backup name passed over, and a clear refusal of a
// symbolic link to nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bank/BankRewrite.h"
#include "fakes/PlantedName.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "\"N\"\r\n\"OLD\",\"A\"\r\n";
const std::string kNew = "\"N\"\r\n\"NEW\",\"B\"\r\n";

class BankRewriteTest : public support::TempDirTest {
protected:
    static void rewrite(const std::string& bank, const std::string& bytes) {
        BankRewrite r(bank);
        r.write(bytes);
        r.commit();
    }
    // Every name in the directory, and the number of names of its inode.
    std::vector<std::pair<std::string, nlink_t>> names() const {
        std::vector<std::pair<std::string, nlink_t>> found;
        for (const auto& entry : fs::directory_iterator(dir())) {
            struct stat st {};
            lstat(entry.path().c_str(), &st);
            found.emplace_back(entry.path().filename().string(), st.st_nlink);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

using Names = std::vector<std::pair<std::string, nlink_t>>;

TEST_F(BankRewriteTest, WhatAKillLeftAsideIsTakenOverAndTheBankNeverGetsASecondName) {
    writeFile("BANK.DAT", kOld);
    // A kill between the steps of an earlier rewrite: its new bank named
    // aside, and (as an older version of the tool left it) the backup a
    // second name of the bank itself.
    writeFile(".BANK.DAT.new", "HALF");
    writeFile(".BANK.DAT.BAK.new", "HALF");
    fs::create_hard_link("BANK.DAT", "BANK.DAT.BAK");
    rewrite("BANK.DAT", kNew);
    EXPECT_EQ(readFile("BANK.DAT"), kNew);
    EXPECT_EQ(readFile("BANK.DAT.BAK"), kOld);
    EXPECT_EQ(names(), (Names{{"BANK.DAT", 1}, {"BANK.DAT.BAK", 1}}));
    rewrite("BANK.DAT", kOld + kNew);
    EXPECT_EQ(readFile("BANK.DAT.BAK"), kNew);
    EXPECT_EQ(names(), (Names{{"BANK.DAT", 1}, {"BANK.DAT.BAK", 1}}));
}

// Killed at random moments, a rewrite leaves the old bank or the new one,
// at most one file aside and never a second name for a file; the next
// rewrite leaves nothing aside.
TEST_F(BankRewriteTest, AKillAtAnyMomentLeavesAtMostOneFileAsideAndNoSecondNames) {
    std::string small;
    std::string large;
    for (int i = 0; i < 2000; ++i) small += kOld;
    for (int i = 0; i < 4000; ++i) large += kNew;
    writeFile("BANK.DAT", small);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> when(0, 20000);
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (bool big = true;; big = !big) {
                try {
                    rewrite("BANK.DAT", big ? large : small);
                } catch (...) {
                    _exit(3);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        int aside = 0;
        for (const auto& [name, links] : names()) {
            EXPECT_EQ(links, 1u) << name;
            aside += name.front() == '.';
        }
        EXPECT_LE(aside, 1);
        const std::string bank = readFile("BANK.DAT");
        EXPECT_TRUE(bank == small || bank == large) << bank.size() << " bytes";
        if (HasFailure()) return;
    }
    rewrite("BANK.DAT", small);
    EXPECT_EQ(names().size(), 2u);  // the bank and its backup
}

TEST_F(BankRewriteTest, APlantedBackupNameIsPassedOverAndNamedWhenNothingIsFree) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        fakes::PlantedNeighbour n;
        const std::string bank = (n.shared() / "BANK.DAT").string();
        writeFile(bank, kOld);
        n.plant(plant, "BANK.DAT.BAK");
        BankRewrite r(bank);
        r.write(kNew);
        r.commit();
        EXPECT_EQ(r.backupPath(), bank + ".2.BAK");
        EXPECT_EQ(readFile(bank), kNew);
        EXPECT_EQ(readFile(bank + ".2.BAK"), kOld);
        EXPECT_TRUE(n.intact());
    }
    writeFile("BANK.DAT", kOld);
    for (int i = 1; i <= durable::kMaxSideNames; ++i) {
        fs::create_directory(durable::sideName("BANK.DAT", ".BAK", i));
    }
    try {
        rewrite("BANK.DAT", kNew);
        ADD_FAILURE() << "the rewrite went through";
    } catch (const BankFailure& e) {
        EXPECT_NE(std::string(e.what()).find("BANK.DAT.BAK"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile("BANK.DAT"), kOld);
}

TEST_F(BankRewriteTest, ANewBankIsNeverMadeThroughALink) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    // The user's own link to nothing: a clear message at once.
    fs::create_symlink("/missing/x.dat", "D.DAT");
    try {
        BankRewrite r("D.DAT");
        ADD_FAILURE() << "a bank was opened through the link";
    } catch (const BankFailure& e) {
        EXPECT_EQ(e.step(), durable::WriteStep::DanglingLink);
        EXPECT_STREQ(e.what(),
                     "D.DAT is a symbolic link to a missing file; nothing is written through it");
    }
    // A neighbour's link in a shared directory is not followed at all.
    for (const fakes::Plant plant : {fakes::Plant::DanglingLink, fakes::Plant::LinkToVictim}) {
        SCOPED_TRACE(fakes::plantName(plant));
        fakes::PlantedNeighbour n;
        const std::string bank = (n.shared() / "D.DAT").string();
        n.plant(plant, "D.DAT");
        try {
            BankRewrite r(bank);
            ADD_FAILURE() << "a bank was opened through the link";
        } catch (const BankFailure& e) {
            EXPECT_EQ(e.step(), durable::WriteStep::Refused);
        }
        EXPECT_TRUE(n.intact());
    }

    // A link to a bank that is there is the user's own way of naming it.
    writeFile("REAL.DAT", kOld);
    fs::create_symlink("REAL.DAT", "LINKED.DAT");
    rewrite("LINKED.DAT", kNew);
    EXPECT_EQ(readFile("REAL.DAT"), kNew);
    EXPECT_TRUE(fs::is_symlink("LINKED.DAT"));
}

}  // namespace
}  // namespace questioneer
