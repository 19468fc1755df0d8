// Every durable write, each of its system calls failing in turn: every
// write, fsync, fdatasync, rename, link, ftruncate and opening for writing
// of a save, a new bank, the COLOR.DAT save, a kept printout and each of the
// bank tool's rewrites fails once (EIO, ENOSPC, or a write cut short by a
// filling disk), through the preloaded shim. After each run the old state or
// the whole new one is there, a failure was reported, nothing is left
// aside, and `questioneer-bank check` passes on the bank.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fakes/TempDir.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ADD_FAILURE() << "cannot write " << path;
    }
    ::close(fd);
}

std::string drain(int fd) {
    std::string bytes;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

struct Outcome {
    int code = -1;
    std::string err;
    std::string out;
};

// Runs `argv` in `dir` with the shim and `env` added; its exit code and output.
Outcome run(const fs::path& dir, const std::vector<std::string>& argv,
            const std::vector<std::string>& env) {
    std::vector<std::string> environment{std::string("LD_PRELOAD=") +
                                         QUESTIONEER_HOST_FAULTS_LIBRARY};
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
    for (const char* name : {"LSAN_OPTIONS", "UBSAN_OPTIONS", "PATH"}) {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    // Pipes, not files: the shim counts only calls on files and directories,
    // so the messages are never among the calls that fail. (They are short
    // enough for a pipe's buffer.)
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) ADD_FAILURE() << "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = drain(out[0]);
    outcome.err = drain(err[0]);
    return outcome;
}

const std::string kOne = "\"N\"\r\n\"ONE\",\"A\"\r\n";
const std::string kTwo = "\"N\"\r\n\"TWO\",\"B\"\r\n";
const std::string kThree = "\"Y\"\r\n\"THREE\",\"1\",\"2\",\"3\",\"4\",\"5\",\"C\"\r\n";
const std::string kSaved = "\"N\"\r\n\"WHO SAVED THIS?\",\"THE SAVER\"\r\n";
const std::string kTorn = "\"N\"\r\n\"WHO";

// One durable path: the state before, the command, and what counts as its
// state afterwards.
struct DurablePath {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> command;
    // Names of the directory and their bytes as the old and the new state
    // (a state may also be mended: see `alsoSound`).
    std::vector<std::pair<std::string, std::string>> before = {};
    std::vector<std::pair<std::string, std::string>> after = {};
    // Further states that lose nothing: a torn end kept beside but not yet
    // cut, or cut with no record added.
    std::vector<std::vector<std::pair<std::string, std::string>>> alsoSound = {};
    const char* bank = nullptr;  // checked with `questioneer-bank check`
    // A failure while the printout is written is made good by writing it
    // again whole before it counts (the disk is a safeguard there).
    bool madeGood = false;
};

std::vector<std::pair<std::string, std::string>> stateOf(const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> state;
    for (const auto& entry : fs::directory_iterator(dir)) {
        state.emplace_back(entry.path().filename().string(), readFile(entry.path()));
    }
    std::sort(state.begin(), state.end());
    return state;
}

std::vector<DurablePath> durablePaths() {
    const std::string writer = QUESTIONEER_DURABLE_WRITER;
    const std::string tool = QUESTIONEER_BANK_TOOL;
    const std::string csv = "type,question,a,b,c,d,e,answer\r\nN,TWO,,,,,,B\r\n";
    const std::string printout = [&] {
        std::string text;
        for (int i = 1; i <= 40; ++i) text += "  " + std::to_string(i) + ".  A QUESTION\r\n";
        return text;
    }();
    return {
        {"a save",
         [](const fs::path& d) { writeFile(d / "BANK.DAT", kOne); },
         {writer, "save", "BANK.DAT"},
         {{"BANK.DAT", kOne}},
         {{"BANK.DAT", kOne + kSaved}},
         {},
         "BANK.DAT"},
        {"a save after a torn end",
         [](const fs::path& d) { writeFile(d / "BANK.DAT", kOne + kTorn); },
         {writer, "save", "BANK.DAT"},
         {{"BANK.DAT", kOne + kTorn}},
         {{"BANK.DAT", kOne + kSaved}, {"BANK.DAT.TORN", kTorn + "\r\n"}},
         {{{"BANK.DAT", kOne}, {"BANK.DAT.TORN", kTorn + "\r\n"}},
          {{"BANK.DAT", kOne + kTorn}, {"BANK.DAT.TORN", kTorn + "\r\n"}}}},
        {"a new bank",
         [](const fs::path&) {},
         {writer, "save", "NEW.DAT"},
         {},
         {{"NEW.DAT", kSaved}},
         {},
         "NEW.DAT"},
        {"a COLOR.DAT save",
         [](const fs::path& d) { writeFile(d / "COLOR.DAT", "1,7\r\n"); },
         {writer, "colors"},
         {{"COLOR.DAT", "1,7\r\n"}},
         {{"COLOR.DAT", "2,14\r\n"}}},
        {"a kept printout",
         [](const fs::path&) {},
         {writer, "printout"},
         {},
         {{"PRINT001.TXT", printout}},
         {},
         nullptr,
         true},
        {"import",
         [csv](const fs::path& d) {
             writeFile(d / "BANK.DAT", kOne);
             writeFile(d / "ROWS.CSV", csv);
         },
         {tool, "import", "ROWS.CSV", "BANK.DAT"},
         {{"BANK.DAT", kOne}, {"ROWS.CSV", csv}},
         {{"BANK.DAT", kOne + kTwo}, {"BANK.DAT.BAK", kOne}, {"ROWS.CSV", csv}},
         // The backup made, the new bank not yet in place.
         {{{"BANK.DAT", kOne}, {"BANK.DAT.BAK", kOne}, {"ROWS.CSV", csv}}},
         "BANK.DAT"},
        {"import into a new bank",
         [csv](const fs::path& d) { writeFile(d / "ROWS.CSV", csv); },
         {tool, "import", "ROWS.CSV", "NEW.DAT"},
         {{"ROWS.CSV", csv}},
         {{"NEW.DAT", kTwo}, {"ROWS.CSV", csv}},
         {},
         "NEW.DAT"},
        {"delete",
         [](const fs::path& d) { writeFile(d / "BANK.DAT", kOne + kTwo + kThree); },
         {tool, "delete", "BANK.DAT", "2"},
         {{"BANK.DAT", kOne + kTwo + kThree}},
         {{"BANK.DAT", kOne + kThree}, {"BANK.DAT.BAK", kOne + kTwo + kThree}},
         {{{"BANK.DAT", kOne + kTwo + kThree}, {"BANK.DAT.BAK", kOne + kTwo + kThree}}},
         "BANK.DAT"},
        {"repair",
         [](const fs::path& d) { writeFile(d / "BANK.DAT", kOne + kTorn); },
         {tool, "repair", "BANK.DAT"},
         {{"BANK.DAT", kOne + kTorn}},
         {{"BANK.DAT", kOne}, {"BANK.DAT.TORN", kTorn + "\r\n"}},
         {{{"BANK.DAT", kOne + kTorn}, {"BANK.DAT.TORN", kTorn + "\r\n"}}}},
    };
}

std::string describe(const std::vector<std::pair<std::string, std::string>>& state) {
    std::string text;
    for (const auto& [name, bytes] : state)
        text += name + " (" + std::to_string(bytes.size()) + " bytes) ";
    return text;
}

// One fault: the n-th call of `kind` fails with `error` on `disk`. Whether
// the run met it (false: the path makes fewer such calls).
bool faultMet(const DurablePath& path, const std::string& disk, const std::string& kind,
              const std::string& error, int n) {
    SCOPED_TRACE(kind + " " + std::to_string(n) + " " + error);
    fakes::TempDir scratch;
    const fs::path dir = scratch.path() / "files";
    fs::create_directory(dir);
    path.prepare(dir);
    const fs::path log = scratch.path() / "faults.log";
    const Outcome outcome =
        run(dir, path.command,
            {"QUESTIONEER_HOST_FAULTS=" + disk, "QUESTIONEER_FAULT_CALL=" + kind,
             "QUESTIONEER_FAULT_AT=" + std::to_string(n), "QUESTIONEER_FAULT_ERROR=" + error,
             "QUESTIONEER_HOST_FAULTS_LOG=" + log.string()});
    const bool hit = readFile(log).find("fault ") != std::string::npos;
    const auto state = stateOf(dir);
    const bool sound =
        state == path.before || state == path.after ||
        std::find(path.alsoSound.begin(), path.alsoSound.end(), state) != path.alsoSound.end();
    EXPECT_TRUE(sound) << describe(state) << "\n" << outcome.err;
    if (hit && !(path.madeGood && outcome.code == 0)) {
        EXPECT_NE(outcome.code, 0) << "the failure was not reported";
        EXPECT_FALSE(outcome.err.empty()) << "the failure was not reported";
    }
    // Without a failure, or past one made good, the whole new state.
    if (!hit) {
        EXPECT_EQ(outcome.code, 0) << outcome.err;
    }
    if (outcome.code == 0) {
        EXPECT_EQ(state, path.after) << describe(state) << outcome.err;
    }
    if (path.bank != nullptr && sound && fs::exists(dir / path.bank)) {
        const Outcome check = run(dir, {QUESTIONEER_BANK_TOOL, "check", path.bank}, {});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
    return hit;
}

TEST(FaultInjection, EveryCallOfEveryDurableWriteFailsInTurnAndNothingIsLost) {
    const char* kinds[] = {"write", "fsync", "fdatasync", "rename", "link", "ftruncate", "open"};
    int runs = 0;
    // Also on a disk with neither unnamed files nor hard links (FAT, exFAT),
    // where new files are written aside under names.
    for (const char* disk : {"", "no-tmpfile,no-link"}) {
        for (const DurablePath& path : durablePaths()) {
            SCOPED_TRACE(path.name + std::string(" ") + disk);
            for (const std::string kind : kinds) {
                for (const std::string error : {"EIO", "ENOSPC", "short"}) {
                    if (error == "short" && kind != "write") continue;
                    for (int n = 1; faultMet(path, disk, kind, error, n); ++n) {
                        ++runs;
                        if (::testing::Test::HasFailure()) return;
                    }
                }
            }
        }
    }
    std::cout << runs << " runs with a failed call" << std::endl;
}

}  // namespace
}  // namespace questioneer
