// The kill test of the history: a program that records judged questions
// without pause (appending to the journal, and every 16 entries writing the
// whole history aside and renaming it into place) is killed (SIGKILL) at
// random moments, again and again, on a disk file system and on one in
// memory. After every kill the history loads whole and undamaged, and holds
// every entry whose record had reported done: for each question at least
// the count of asks last reported. Each kill may leave one record more
// than reported (written, but killed before it said so), no more.
//
// QUESTIONEER_KILLS sets the number of kills on each file system (300 in
// the ordinary run).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "fakes/TempDir.h"
#include "study/History.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;

int killCount() {
    const char* text = std::getenv("QUESTIONEER_KILLS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 300;
}

struct KillStats {
    int kills = 0;
    int damaged = 0;
    int lost = 0;
    std::size_t largest = 0;
};

// `kills`: since the history began.
void checkHistory(const fs::path& dir, int kills, const std::string& when, KillStats& stats) {
    std::map<std::uint64_t, std::uint32_t> done;
    std::ifstream log(dir / "DONE.LOG");
    for (std::uint64_t key, asked; log >> key >> asked;)
        done[key] = static_cast<std::uint32_t>(asked);
    History history((dir / "state").string(), "/kill/test/bank.dat");
    if (!history.load() || !history.error().empty()) {
        ++stats.damaged;
        ADD_FAILURE() << when << ": " << history.error();
        return;
    }
    if (fs::exists(history.path()))
        stats.largest = std::max<std::size_t>(stats.largest, fs::file_size(history.path()));
    std::uint64_t reported = 0;
    for (const auto& [key, asked] : done) {
        const QuestionHistory* entry = history.find(key);
        const std::uint32_t kept = entry == nullptr ? 0 : entry->asked;
        reported += asked;
        if (kept < asked) {
            ++stats.lost;
            ADD_FAILURE() << when << ": question " << key << " asked " << kept
                          << " times in the history, " << asked << " reported done";
            return;
        }
    }
    std::uint64_t kept = 0;
    for (const QuestionHistory& entry : history.entries()) kept += entry.asked;
    if (kept > reported + static_cast<std::uint64_t>(kills)) {
        ++stats.lost;
        ADD_FAILURE() << when << ": " << kept << " asks in the history, " << reported
                      << " reported done, after " << kills << " kills";
    }
}

KillStats killRecordsIn(const fs::path& dir, int kills) {
    KillStats stats;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> soon(0, 3000);
    std::uniform_int_distribution<int> later(0, 30000);
    for (int k = 0; k < kills; ++k) {
        if (k % 50 == 0) {
            fs::remove_all(dir / "state");
            fs::remove(dir / "DONE.LOG");
        }
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            const std::string first = std::to_string(std::uint64_t(k) * 1000003);
            const std::string state = (dir / "state").string();
            execl(QUESTIONEER_HISTORY_SAVER, QUESTIONEER_HISTORY_SAVER, state.c_str(),
                  first.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(k % 2 ? soon(random) : later(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            ADD_FAILURE() << "the saver stopped by itself with status " << WEXITSTATUS(status);
            break;
        }
        ++stats.kills;
        checkHistory(dir, k % 50 + 1, "after kill " + std::to_string(k), stats);
        if (stats.damaged + stats.lost > 0) break;
    }
    return stats;
}

void runKillTest(const fs::path& dir) {
    const KillStats stats = killRecordsIn(dir, killCount());
    std::printf("%d kills, %d damaged, %d lost, largest history %zu bytes\n", stats.kills,
                stats.damaged, stats.lost, stats.largest);
    EXPECT_EQ(stats.damaged, 0);
    EXPECT_EQ(stats.lost, 0);
}

TEST(HistoryKillTest, DiskFileSystem) {
    const fs::path dir =
        fs::path(QUESTIONEER_DISK_SCRATCH) / ("history-kill-" + std::to_string(getpid()));
    fs::create_directories(dir);
    runKillTest(dir);
    fs::remove_all(dir);
}

TEST(HistoryKillTest, MemoryFileSystem) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    const fs::path dir = fs::path("/dev/shm") / ("history-kill-" + std::to_string(getpid()));
    fs::create_directories(dir);
    runKillTest(dir);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace questioneer
