// The kill test: a program that saves records of 100 bytes to 300 KiB
// without pause is killed (SIGKILL) at random moments, again and again, on
// a disk file system and on one in memory. After every kill the bank holds
// only whole records, byte for byte, and every record whose save had
// reported done. Every 50 kills the bank starts anew, so that kills also hit
// the creation of a bank: no bank may then exist without its first record.
//
// QUESTIONEER_KILLS sets the number of kills on each file system (300 in
// the ordinary run; `make soak` runs 1,500).
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"
#include "fakes/TempDir.h"
#include "soak/SoakRecords.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;

constexpr int kKillsPerBank = 50;

int killCount() {
    const char* text = std::getenv("QUESTIONEER_KILLS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 300;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return {};
    bytes.resize(size);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Whether `rest` could be the start of a record's bytes up to its number.
bool recordHeadPrefix(std::string_view rest) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        const bool fits = i == 1  ? (c == 'Y' || c == 'N')
                          : i < 7 ? c == "\"?\"\r\n\"Q"[i]
                                  : (c >= '0' && c <= '9');
        if (!fits) return false;
    }
    return true;
}

// What a bank holds, checked byte for byte: whole records, each exactly as
// saved and in the order saved, and at most the start of one more at the
// end, which a kill cut short and the next save cuts off.
struct BankContents {
    std::set<std::uint64_t> ids;
    bool cutShortAtTheEnd = false;
    std::string fault;
};

// The bytes of each record of the bank in use, made once: the bank is read
// after every kill, and making a record costs more than comparing it.
std::unordered_map<std::uint64_t, std::string>& expectedRecords() {
    static std::unordered_map<std::uint64_t, std::string> records;
    return records;
}

const std::string& expectedBytes(std::uint64_t id) {
    auto [it, added] = expectedRecords().try_emplace(id);
    if (added) it->second = soak::soakBytes(soak::soakRecord(id));
    return it->second;
}

BankContents readBank(const std::string& bank) {
    BankContents contents;
    std::size_t at = 0;
    std::uint64_t last = 0;
    auto cutShort = [&](std::size_t expected) {
        if (contents.ids.empty() || bank.size() - at >= expected) return false;
        contents.cutShortAtTheEnd = true;
        return true;
    };
    while (at < bank.size()) {
        const std::string_view rest = std::string_view(bank).substr(at);
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos || colon > 30 ||
            !recordHeadPrefix(rest.substr(0, colon))) {
            if (colon == std::string_view::npos && recordHeadPrefix(rest) && cutShort(SIZE_MAX))
                break;
            contents.fault = "no record begins at byte " + std::to_string(at);
            break;
        }
        const std::uint64_t id = std::stoull(std::string(rest.substr(7, colon - 7)));
        const std::string& expected = expectedBytes(id);
        if (rest.substr(0, expected.size()) != expected) {
            if (expected.starts_with(rest) && cutShort(expected.size())) break;
            contents.fault = "record " + std::to_string(id) + " at byte " + std::to_string(at) +
                             " is torn or altered";
            break;
        }
        if (!contents.ids.empty() && id <= last) {
            contents.fault = "record " + std::to_string(id) + " out of order";
            break;
        }
        contents.ids.insert(id);
        last = id;
        at += expected.size();
    }
    return contents;
}

struct KillStats {
    int kills = 0;
    int cutShort = 0;  // kills that left a record cut short at the end
    int tornBanks = 0;
    int emptyBanks = 0;
    int lostRecords = 0;
    std::size_t largestBank = 0;
};

// Checks the bank after a kill; `finished`: a save has run since, so not
// even the end may be cut short.
void checkBank(const fs::path& dir, bool finished, const std::string& when, KillStats& stats) {
    std::set<std::uint64_t> done;
    std::istringstream log(readAll(dir / "DONE.LOG"));
    for (std::uint64_t id; log >> id;) done.insert(id);
    if (!fs::exists(dir / "BANK.DAT")) {
        stats.lostRecords += static_cast<int>(done.size());
        if (!done.empty()) ADD_FAILURE() << when << ": the bank is gone";
        return;
    }
    const std::string bytes = readAll(dir / "BANK.DAT");
    if (bytes.empty()) {
        ++stats.emptyBanks;
        ADD_FAILURE() << when << ": an empty bank";
        return;
    }
    BankContents contents = readBank(bytes);
    stats.largestBank = std::max(stats.largestBank, bytes.size());
    if (contents.cutShortAtTheEnd) {
        if (finished) contents.fault = "a record cut short at the end after a whole save";
        ++stats.cutShort;
    }
    if (!contents.fault.empty()) {
        ++stats.tornBanks;
        ADD_FAILURE() << when << ": " << contents.fault;
        return;
    }
    for (std::uint64_t id : done) {
        if (contents.ids.count(id) == 0) {
            ++stats.lostRecords;
            ADD_FAILURE() << when << ": record " << id << " reported done is not in the bank";
        }
    }
}

// One save run to its end, as the next use of the program would make it.
void saveOnce(const fs::path& dir, std::uint64_t id) {
    fakes::WorkingDirectory inside(dir);
    DeviceFiles files;
    appendQuestion(files, "BANK.DAT", soak::soakRecord(id));
    std::ofstream(dir / "DONE.LOG", std::ios::app) << id << "\n";
}

KillStats killSavesIn(const fs::path& dir, int kills) {
    KillStats stats;
    std::mt19937 random(std::random_device{}());
    // Half of the kills within the first milliseconds (the creation of a
    // bank, the first saves), the rest anywhere in a run of saves.
    std::uniform_int_distribution<int> soon(0, 3000);
    std::uniform_int_distribution<int> later(0, 40000);
    for (int k = 0; k < kills; ++k) {
        if (k % kKillsPerBank == 0) {
            fs::remove(dir / "BANK.DAT");
            fs::remove(dir / "DONE.LOG");
            expectedRecords().clear();
        }
        const std::uint64_t first = std::uint64_t(k + 1) * 1000000;
        const std::string firstText = std::to_string(first);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            execl(QUESTIONEER_SOAK_SAVER, QUESTIONEER_SOAK_SAVER, firstText.c_str(), nullptr);
            _exit(127);
        }
        const int wait = random() % 2 == 0 ? soon(random) : later(random);
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status)) {
            ADD_FAILURE() << "the saver ended by itself with status " << status;
            return stats;
        }
        ++stats.kills;
        const std::string when = "after kill " + std::to_string(k + 1);
        checkBank(dir, false, when, stats);
        if ((k + 1) % kKillsPerBank == 0 || k + 1 == kills) {
            saveOnce(dir, first + 999999);
            checkBank(dir, true, when + " and one more save", stats);
        }
    }
    return stats;
}

std::string fileSystemName(const fs::path& dir) {
    struct statfs st {};
    if (statfs(dir.c_str(), &st) != 0) return "?";
    switch (st.f_type) {
        case EXT4_SUPER_MAGIC:
            return "ext4";
        case TMPFS_MAGIC:
            return "tmpfs";
        case BTRFS_SUPER_MAGIC:
            return "btrfs";
        case XFS_SUPER_MAGIC:
            return "xfs";
        case OVERLAYFS_SUPER_MAGIC:
            return "overlayfs";
        default:
            return "type 0x" + [&] {
                std::ostringstream hex;
                hex << std::hex << st.f_type;
                return hex.str();
            }();
    }
}

void runKillTest(const fs::path& dir) {
    const int kills = killCount();
    KillStats stats = killSavesIn(dir, kills);
    std::printf(
        "kill test on %s: %d kills (%d of them cut a record short), %d torn banks, "
        "%d empty banks, %d records lost that a save had reported done; banks up to %zu KiB\n",
        fileSystemName(dir).c_str(), stats.kills, stats.cutShort, stats.tornBanks, stats.emptyBanks,
        stats.lostRecords, stats.largestBank / 1024);
    EXPECT_EQ(stats.kills, kills);
    EXPECT_EQ(stats.tornBanks, 0);
    EXPECT_EQ(stats.emptyBanks, 0);
    EXPECT_EQ(stats.lostRecords, 0);
}

// A directory of its own under `parent`, removed at the end.
void runKillTestUnder(const fs::path& parent) {
    std::string name = (parent / "questioneer-kill-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr) << parent;
    runKillTest(name);
    std::error_code ignored;
    fs::remove_all(name, ignored);
}

// The build directory, on the disk wherever the temporary directory is.
TEST(KillDuringSave, DiskFileSystem) {
    runKillTestUnder(QUESTIONEER_DISK_SCRATCH);
}

TEST(KillDuringSave, MemoryFileSystem) {
    struct statfs st {};
    if (statfs("/dev/shm", &st) != 0 || st.f_type != TMPFS_MAGIC) {
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    }
    runKillTestUnder("/dev/shm");
}

}  // namespace
}  // namespace questioneer
