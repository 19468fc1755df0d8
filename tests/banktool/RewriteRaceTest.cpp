// A whole-bank change is one step against saves and kills: a save made while
// the tool rewrites the bank waits for it and lands in the new bank, and a
// kill of the tool at any moment leaves the old bank or the whole new one.
//
// QUESTIONEER_KILLS sets the number of kills of each command (60 in the
// ordinary run).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bank/QuestionFile.h"
#include "banktool/Commands.h"
#include "devices/DeviceFiles.h"
#include "fakes/TestSupport.h"
#include "host/PrivateMount.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using support::TempDirTest;

class RewriteRaceTest : public TempDirTest {};

std::string openRecord(const std::string& question, const std::string& answer) {
    return "\"N\"\r\n\"" + question + "\",\"" + answer + "\"\r\n";
}

TEST_F(RewriteRaceTest, SavesDuringRewritesAreAllKept) {
    constexpr int kSaves = 300;
    constexpr int kImports = 60;
    writeFile(dir() / "BANK.DAT", openRecord("FIRST", "A"));
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t saver = fork();
    if (saver == 0) {
        ::close(go[1]);
        char byte;
        while (read(go[0], &byte, 1) > 0) {
        }
        int failed = 0;
        DeviceFiles files;
        for (int i = 0; i < kSaves; ++i) {
            try {
                appendQuestion(files, "BANK.DAT", {"N", "SAVE " + std::to_string(i), {}, "S"});
            } catch (const DeviceError&) {
                ++failed;
            }
        }
        _exit(std::min(failed, 100));
    }
    ::close(go[0]);
    ::close(go[1]);
    std::ostringstream out;
    std::ostringstream err;
    for (int i = 0; i < kImports; ++i) {
        writeFile(dir() / "ROW.CSV", "type,question,a,b,c,d,e,answer\r\nN,IMPORT " +
                                         std::to_string(i) + ",,,,,,I\r\n");
        EXPECT_EQ(banktool::importCommand("ROW.CSV", "BANK.DAT", {out, err}), 0) << err.str();
    }
    int status = 0;
    waitpid(saver, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "saves failed: " << status;

    // Every save and every imported row once, each kind in its own order.
    const std::string bank = readFile(dir() / "BANK.DAT");
    EXPECT_TRUE(bank.starts_with(openRecord("FIRST", "A")));
    std::size_t at = 0;
    for (int i = 0; i < kSaves; ++i) {
        const std::size_t found = bank.find(openRecord("SAVE " + std::to_string(i), "S"), at);
        ASSERT_NE(found, std::string::npos) << "save " << i << " is lost";
        at = found;
    }
    at = 0;
    for (int i = 0; i < kImports; ++i) {
        const std::size_t found = bank.find(openRecord("IMPORT " + std::to_string(i), "I"), at);
        ASSERT_NE(found, std::string::npos) << "import " << i << " is lost";
        at = found;
    }
    // ... and nothing more: each of them once.
    std::size_t records = 0;
    for (std::size_t p = bank.find("\"N\"\r\n"); p != std::string::npos;
         p = bank.find("\"N\"\r\n", p + 1)) {
        ++records;
    }
    EXPECT_EQ(records, 1u + kSaves + kImports);
}

int killCount() {
    const char* text = std::getenv("QUESTIONEER_KILLS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 60;
}

// Runs the tool in `dir` with `args` and kills it after `delay` (or lets it
// end when delay is negative); true when it was killed. `hostFaults`: the
// disk of another host, through the preloaded library.
bool runTool(const fs::path& dir, const std::vector<std::string>& args,
             std::chrono::microseconds delay, const char* hostFaults = nullptr,
             int* exitCode = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (hostFaults != nullptr) {
            setenv("QUESTIONEER_HOST_FAULTS", hostFaults, 1);
            setenv("QUESTIONEER_HOST_FAULTS_LOG", (dir.string() + ".faults").c_str(), 1);
            setenv("LD_PRELOAD", QUESTIONEER_HOST_FAULTS_LIBRARY, 1);
            // A sanitizer's runtime would otherwise insist on coming first.
            const char* asan = std::getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS",
                   ((asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0")
                       .c_str(),
                   1);
        }
        std::vector<char*> argv{const_cast<char*>(QUESTIONEER_BANK_TOOL)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        execv(QUESTIONEER_BANK_TOOL, argv.data());
        _exit(127);
    }
    if (delay.count() >= 0) {
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode != nullptr) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFSIGNALED(status);
}

TEST_F(RewriteRaceTest, AKillDuringImportOrDeleteLeavesTheOldBankOrTheWholeNewOne) {
    std::string old;
    for (int i = 0; i < 3000; ++i) old += openRecord("OLD QUESTION " + std::to_string(i), "A");
    std::string csv = "type,question,a,b,c,d,e,answer\r\n";
    std::string added;
    for (int i = 0; i < 30000; ++i) {
        csv += "Y,NEW QUESTION " + std::to_string(i) + ",ONE,TWO,THREE,FOUR,FIVE,C\r\n";
        added += "\"Y\"\r\n\"NEW QUESTION " + std::to_string(i) +
                 "\",\"ONE\",\"TWO\",\"THREE\",\"FOUR\",\"FIVE\",\"C\"\r\n";
    }
    writeFile(dir() / "NEW.CSV", csv);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string after;
    } commands[] = {
        {"import", {"import", "NEW.CSV", "BANK.DAT"}, old + added},
        {"delete",
         {"delete", "BANK.DAT", "1"},
         old.substr(openRecord("OLD QUESTION 0", "A").size())},
    };
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::cout << "seed " << seed << std::endl;
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        // How long the command takes, so that the kills fall before, during
        // and after its rename.
        writeFile(dir() / "BANK.DAT", old);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_FALSE(runTool(dir(), c.args, std::chrono::microseconds(-1)));
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        ASSERT_EQ(readFile(dir() / "BANK.DAT"), c.after);
        std::uniform_int_distribution<long> when(0, took.count() * 5 / 4);
        int sawOld = 0;
        int sawNew = 0;
        for (int k = 0; k < killCount(); ++k) {
            writeFile(dir() / "BANK.DAT", old);
            runTool(dir(), c.args, std::chrono::microseconds(when(random)));
            const std::string bank = readFile(dir() / "BANK.DAT");
            if (bank == old) {
                ++sawOld;
            } else if (bank == c.after) {
                ++sawNew;
            } else {
                ADD_FAILURE() << "after kill " << k + 1 << " the bank is neither (" << bank.size()
                              << " bytes)";
                break;
            }
        }
        std::cout << c.name << ": " << sawOld << " kills left the old bank, " << sawNew
                  << " the new one" << std::endl;
    }
}

TEST_F(RewriteRaceTest, AFullDiskLeavesTheBankAsItWasAndNothingBeside) {
    fs::create_directory(dir() / "SMALL");
    const std::string small = (dir() / "SMALL").string();
    std::string old;
    for (int i = 0; i < 300; ++i) old += openRecord("OLD QUESTION " + std::to_string(i), "A");
    // The disk fills at the end, and (the larger) while the rows are still read.
    std::string csv = "type,question,a,b,c,d,e,answer\r\n";
    for (int i = 0; i < 3000; ++i) csv += "N,NEW QUESTION " + std::to_string(i) + ",,,,,,B\r\n";
    writeFile(dir() / "NEW.CSV", csv);
    for (int i = 3000; i < 100000; ++i)
        csv += "N,NEW QUESTION " + std::to_string(i) + ",,,,,,B\r\n";
    writeFile(dir() / "LARGE.CSV", csv);
    const int code = host::inPrivateMountNamespace([&] {
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
        writeFile(small + "/BANK.DAT", old);
        for (const char* name : {"NEW.CSV", "LARGE.CSV"}) {
            std::ostringstream out;
            std::ostringstream err;
            if (banktool::importCommand((dir() / name).string(), small + "/BANK.DAT", {out, err}) !=
                2) {
                return 10;
            }
            if (err.str().find("No space left on device") == std::string::npos) return 11;
            if (readFile(small + "/BANK.DAT") != old) return 12;
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(small))
                files += entry.is_regular_file();
            if (files != 1) return 13;  // no backup, no new bank left half-written
        }
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace";
    EXPECT_EQ(code, 0);
}

// Where the file system has no unnamed files and no hard links (FAT, exFAT)
// the new bank is written aside under a hidden name (its backup is a copy
// everywhere);
// where the disk cannot write back what it was given, nothing changes.
TEST_F(RewriteRaceTest, ChangesOnTheDiskOfAnotherHost) {
    writeFile(dir() / "ROWS.CSV",
              "type,question,a,b,c,d,e,answer\r\nN,ONE,,,,,,A\r\nN,TWO,,,,,,B\r\n");
    const std::string one = openRecord("ONE", "A");
    const std::string two = openRecord("TWO", "B");
    const char* fat = "no-tmpfile,no-link";
    int code = -1;
    runTool(dir(), {"import", "ROWS.CSV", "BANK.DAT"}, std::chrono::microseconds(-1), fat, &code);
    EXPECT_EQ(code, 0);
    runTool(dir(), {"import", "ROWS.CSV", "BANK.DAT"}, std::chrono::microseconds(-1), fat, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), one + two + one + two);
    EXPECT_EQ(readFile(dir() / "BANK.DAT.BAK"), one + two);
    runTool(dir(), {"delete", "BANK.DAT", "2", "3"}, std::chrono::microseconds(-1), fat, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), one + two);
    EXPECT_EQ(readFile(dir() / "BANK.DAT.BAK"), one + two + one + two);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BANK.DAT", "BANK.DAT.BAK", "ROWS.CSV"}));
    const fs::path log = dir().string() + ".faults";
    const std::string met = readFile(log);
    fs::remove(log);
    EXPECT_NE(met.find("open"), std::string::npos) << met;

    runTool(dir(), {"import", "ROWS.CSV", "BANK.DAT"}, std::chrono::microseconds(-1), "fail-fsync",
            &code);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), one + two);
    EXPECT_EQ(readFile(dir() / "BANK.DAT.BAK"), one + two + one + two);
    fs::remove(log);
}

}  // namespace
}  // namespace questioneer
