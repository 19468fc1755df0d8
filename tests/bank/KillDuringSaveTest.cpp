// The kill test: a program that saves records of 100 bytes to 300 KiB
// without pause is killed (SIGKILL) at random moments, again and again, on
// a disk file system and on one in memory. After every kill the bank holds
// only records the game reads whole, byte for byte as saved (or, for one a
// kill cut inside its last field, as saved up to there and then closed by
// the next save), and every record whose save had reported done; and no byte
// is lost: what a later save cut off the end of the bank is in the file
// beside it. Every 50 kills the bank starts anew, so that kills also hit
// the creation of a bank: no bank may then exist without its first record.
//
// The same on a disk that has neither unnamed files nor hard links (FAT,
// exFAT), given to the saver by a preloaded library, with a new bank every
// second kill: a new bank is then created itself and its first record
// written into it, so a kill may leave it empty or with the start of its
// first record, which the next save handles like any record cut short.
//
// QUESTIONEER_KILLS sets the number of kills on each file system (300 in
// the ordinary run, a third of it without hard links; `make soak` runs
// 1,500). The moments of the kills come from a random seed that the test
// prints; QUESTIONEER_KILL_SEED sets it, to replay a run.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
// saved (or closed by a later save after a kill cut it inside its last
// field) and in the order saved, and at most the start of one more at the
// end, which a kill cut short and the next save completes or sets aside.
struct BankContents {
    std::set<std::uint64_t> ids;     // records as saved
    std::set<std::uint64_t> closed;  // records closed by a later save
    bool cutShortAtTheEnd = false;
    std::size_t cutShortAt = 0;  // where that record begins
    std::string fault;
};

// The number of fields a record of the type has.
int fieldsOf(char type) {
    return type == 'Y' ? 7 : 2;
}

// Whether the start of a record, cut short, reads back whole: its type line
// is there and every one of its fields has begun (the end of the data ends
// the last one). Fields hold no quotes or commas, so each "," begins one.
bool readsWhole(std::string_view start) {
    if (start.size() < 5 || start.substr(3, 2) != "\r\n") return false;
    const std::string_view fields = start.substr(5);
    int begun = fields.empty() ? 0 : 1;
    for (std::size_t at = fields.find("\",\""); at != std::string_view::npos;
         at = fields.find("\",\"", at + 3)) {
        ++begun;
    }
    return begun == fieldsOf(start[1]);
}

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

// Where new banks are made: aside and linked into place whole, or (no hard
// links) created themselves and written into.
struct Disk {
    bool hardLinks = true;
    int killsPerBank = kKillsPerBank;
};

BankContents readBank(const std::string& bank, const Disk& disk) {
    BankContents contents;
    std::size_t at = 0;
    std::uint64_t last = 0;
    auto cutShort = [&](std::size_t expected) {
        const bool first = contents.ids.empty() && contents.closed.empty();
        if ((first && disk.hardLinks) || bank.size() - at >= expected) return false;
        contents.cutShortAtTheEnd = true;
        contents.cutShortAt = at;
        return true;
    };
    // The record as a later save closed it: cut inside its last field, then
    // a closing quote and the line end. Its length, or 0 when it is not.
    auto closedLength = [&](std::string_view rest, const std::string& expected) -> std::size_t {
        const std::size_t lineEnd = rest.find("\r\n", 5);
        if (lineEnd == std::string_view::npos || lineEnd < 6 || rest[lineEnd - 1] != '"') return 0;
        const std::string_view start = rest.substr(0, lineEnd - 1);
        if (start.size() + 3 > expected.size() || !expected.starts_with(start)) return 0;
        return readsWhole(start) ? lineEnd + 2 : 0;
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
        std::size_t length = expected.size();
        bool closed = false;
        if (rest.substr(0, expected.size()) != expected) {
            if (expected.starts_with(rest) && cutShort(expected.size())) break;
            length = closedLength(rest, expected);
            closed = length != 0;
            if (!closed) {
                contents.fault = "record " + std::to_string(id) + " at byte " + std::to_string(at) +
                                 " is torn or altered";
                break;
            }
        }
        if ((!contents.ids.empty() || !contents.closed.empty()) && id <= last) {
            contents.fault = "record " + std::to_string(id) + " out of order";
            break;
        }
        (closed ? contents.closed : contents.ids).insert(id);
        last = id;
        at += length;
    }
    return contents;
}

struct KillStats {
    int kills = 0;
    int cutShort = 0;       // kills that left a record cut short at the end
    int closedRecords = 0;  // records a later save closed, in the banks checked last
    int tornBanks = 0;
    int emptyBanks = 0;
    int lostRecords = 0;
    int lostCuts = 0;        // records cut short that a save cut off and did not keep
    int emptyAfterKill = 0;  // new banks a kill left empty (no hard links)
    int asideLeft = 0;       // files written aside that a kill left behind
    std::size_t largestBank = 0;
    // The records left cut short, by where they begin in the bank, until a
    // save has closed them there (the game reads them whole) or they are
    // found in the file beside the bank (it cannot).
    std::map<std::string, std::size_t> toBeKept;
};

// Whether `piece` stands in the file beside the bank.
bool keptBeside(const std::string& beside, const std::string& piece) {
    return std::search(beside.begin(), beside.end(),
                       std::boyer_moore_horspool_searcher(piece.begin(), piece.end())) !=
           beside.end();
}

// Checks the bank after a kill; `finished`: a save has run since, so not
// even the end may be cut short.
void checkBank(const fs::path& dir, bool finished, const std::string& when, KillStats& stats,
               const Disk& disk) {
    std::set<std::uint64_t> done;
    std::istringstream log(readAll(dir / "DONE.LOG"));
    for (std::uint64_t id; log >> id;) done.insert(id);
    if (!fs::exists(dir / "BANK.DAT")) {
        stats.lostRecords += static_cast<int>(done.size());
        if (!done.empty()) ADD_FAILURE() << when << ": the bank is gone";
        return;
    }
    const std::string bytes = readAll(dir / "BANK.DAT");
    if (bytes.empty() && !disk.hardLinks && !finished) {
        ++stats.emptyAfterKill;
        return;
    }
    if (bytes.empty()) {
        ++stats.emptyBanks;
        ADD_FAILURE() << when << ": an empty bank";
        return;
    }
    BankContents contents = readBank(bytes, disk);
    stats.largestBank = std::max(stats.largestBank, bytes.size());
    if (contents.cutShortAtTheEnd) {
        if (finished) contents.fault = "a record cut short at the end after a whole save";
        ++stats.cutShort;
        stats.toBeKept.emplace(bytes.substr(contents.cutShortAt), contents.cutShortAt);
    }
    const std::string beside = readAll(dir / "BANK.DAT.TORN");
    for (auto it = stats.toBeKept.begin(); it != stats.toBeKept.end();) {
        const auto& [piece, at] = *it;
        const bool kept =
            readsWhole(piece)
                ? bytes.size() > at + piece.size() && bytes.compare(at, piece.size(), piece) == 0
                : !(contents.cutShortAtTheEnd && bytes.ends_with(piece)) &&
                      keptBeside(beside, piece);
        it = kept ? stats.toBeKept.erase(it) : std::next(it);
    }
    if (finished) {
        stats.closedRecords += static_cast<int>(contents.closed.size());
        for (std::uint64_t id : contents.closed) {
            if (done.count(id) != 0) contents.fault = "record " + std::to_string(id) + " altered";
        }
        if (!stats.toBeKept.empty()) {
            stats.lostCuts += static_cast<int>(stats.toBeKept.size());
            ADD_FAILURE() << when << ": " << stats.toBeKept.size()
                          << " records cut off the bank are not kept beside it";
            stats.toBeKept.clear();
        }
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

// Removes the bank and all that belongs to it, counting the files written
// aside that kills left (hidden, named after the bank).
void startAnew(const fs::path& dir, KillStats& stats) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with(".BANK.DAT.")) {
            ++stats.asideLeft;
            fs::remove(entry.path());
        }
    }
    fs::remove(dir / "BANK.DAT");
    fs::remove(dir / "BANK.DAT.TORN");
    fs::remove(dir / "DONE.LOG");
    expectedRecords().clear();
}

// Gives the saver about to start a disk without unnamed files or hard links.
void preloadNoHardLinks() {
    setenv("LD_PRELOAD", QUESTIONEER_HOST_FAULTS_LIBRARY, 1);
    setenv("QUESTIONEER_HOST_FAULTS", "no-tmpfile,no-link", 1);
    // A sanitizer's runtime would otherwise insist on coming first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        (asan != nullptr ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
}

KillStats killSavesIn(const fs::path& dir, int kills, unsigned seed, const Disk& disk) {
    KillStats stats;
    std::mt19937 random(seed);
    // Half of the kills within the first milliseconds (the creation of a
    // bank, the first saves), the rest anywhere in a run of saves.
    std::uniform_int_distribution<int> soon(0, 3000);
    std::uniform_int_distribution<int> later(0, 40000);
    for (int k = 0; k < kills; ++k) {
        if (k % disk.killsPerBank == 0) startAnew(dir, stats);
        const std::uint64_t first = std::uint64_t(k + 1) * 1000000;
        const std::string firstText = std::to_string(first);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (!disk.hardLinks) preloadNoHardLinks();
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
        checkBank(dir, false, when, stats, disk);
        if ((k + 1) % disk.killsPerBank == 0 || k + 1 == kills) {
            saveOnce(dir, first + 999999);
            checkBank(dir, true, when + " and one more save", stats, disk);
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

unsigned killSeed() {
    const char* text = std::getenv("QUESTIONEER_KILL_SEED");
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                           : std::random_device{}();
}

void runKillTest(const fs::path& dir, const Disk& disk, int kills) {
    const unsigned seed = killSeed();
    const std::string where = fileSystemName(dir) + (disk.hardLinks ? "" : " without hard links");
    std::printf("kill test on %s: seed %u (QUESTIONEER_KILL_SEED=%u replays it)\n", where.c_str(),
                seed, seed);
    std::fflush(stdout);
    SCOPED_TRACE("QUESTIONEER_KILL_SEED=" + std::to_string(seed));
    KillStats stats = killSavesIn(dir, kills, seed, disk);
    startAnew(dir, stats);
    std::printf(
        "kill test on %s: %d kills (%d of them cut a record short, %d records closed by a later "
        "save, %d new banks left empty, %d files written aside left behind), %d torn banks, "
        "%d empty banks, %d records lost that a save had reported done, %d records cut off and "
        "not kept; banks up to %zu KiB\n",
        where.c_str(), stats.kills, stats.cutShort, stats.closedRecords, stats.emptyAfterKill,
        stats.asideLeft, stats.tornBanks, stats.emptyBanks, stats.lostRecords, stats.lostCuts,
        stats.largestBank / 1024);
    EXPECT_EQ(stats.kills, kills);
    EXPECT_EQ(stats.tornBanks, 0);
    EXPECT_EQ(stats.emptyBanks, 0);
    EXPECT_EQ(stats.lostRecords, 0);
    EXPECT_EQ(stats.lostCuts, 0);
}

// A directory of its own under `parent`, removed at the end.
void runKillTestUnder(const fs::path& parent, const Disk& disk = {}, int kills = killCount()) {
    std::string name = (parent / "questioneer-kill-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr) << parent;
    runKillTest(name, disk, kills);
    std::error_code ignored;
    fs::remove_all(name, ignored);
}

// The build directory, on the disk wherever the temporary directory is.
TEST(KillDuringSave, DiskFileSystem) {
    runKillTestUnder(QUESTIONEER_DISK_SCRATCH);
}

TEST(KillDuringSave, DiskWithoutHardLinks) {
    // A new bank every second kill: the creation is the part that differs.
    runKillTestUnder(QUESTIONEER_DISK_SCRATCH, Disk{false, 2}, std::max(1, killCount() / 3));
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
