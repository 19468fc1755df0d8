// "LPT1:" on a real print server: a private cupsd of the test's own, with a
// capture backend that writes each job to a file and can report faults.
// Skipped when no cupsd can be started here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/TestSupport.h"
#include "harness/ScriptedRun.h"
#include "platform/CupsPrinter.h"
#include "screens/ScreenTest.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using fakes::TempDir;
using harness::onDataFileEntry;
using harness::ScriptedRun;
using namespace std::chrono_literals;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kCupsLibraries = "/usr/lib/cups";

// The capture backend: appends the job to the path of its device URI; a word
// in the file beside it ("PATH.ctl") makes it report out of paper instead.
// clang-format off
constexpr const char* kCaptureBackend = R"sh(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Test capture"'; exit 0; fi
out="${DEVICE_URI#capture:}"
if [ "$(cat "$out.ctl" 2>/dev/null)" = media-empty ]; then
  echo "STATE: +media-empty-error" >&2
  exit 0
fi
echo "STATE: -media-empty-error" >&2
if [ -n "$6" ]; then cat "$6" >> "$out"; else cat >> "$out"; fi
)sh";
// clang-format on

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program to its end with stdout and stderr discarded; true on exit 0.
bool runTool(std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A TCP port on the loopback that nothing listens on at the moment.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// cupsd with its own configuration, port, spool and logs in a temporary
// directory, and raw queues on the capture backend.
class PrivateCupsd {
public:
    PrivateCupsd() : port_(freePort()) {}
    ~PrivateCupsd() { stop(); }

    // Empty when the server is up; otherwise why it is not.
    std::string start() {
        if (access(kCupsd, X_OK) != 0) return "no cupsd on this machine";
        const fs::path root = dir_.path();
        for (const char* sub : {"spool", "tmp", "cache", "state", "log", "bin/backend"}) {
            fs::create_directories(root / sub);
        }
        for (const auto& entry : fs::directory_iterator(kCupsLibraries)) {
            if (entry.path().filename() != "backend") {
                fs::create_symlink(entry.path(), root / "bin" / entry.path().filename());
            }
        }
        writeFile(root / "bin/backend/capture", kCaptureBackend);
        chmod((root / "bin/backend/capture").c_str(), 0700);
        writeFile(root / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                           "\nBrowsing No\nDefaultAuthType None\n"
                                           "WebInterface No\nDirtyCleanInterval 0\n"
                                           "<Location />\nOrder allow,deny\nAllow all\n"
                                           "</Location>\n<Location /admin>\n"
                                           "Order allow,deny\nAllow all\n</Location>\n");
        const std::string r = root.string();
        writeFile(root / "cups-files.conf",
                  "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nTempDir " + r +
                      "/tmp\nCacheDir " + r + "/cache\nStateDir " + r + "/state\nServerBin " + r +
                      "/bin\nAccessLog " + r + "/log/access_log\nErrorLog " + r +
                      "/log/error_log\nPageLog " + r +
                      "/log/page_log\n"
                      "SystemGroup root\nFileDevice Yes\n");
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(kCupsd, "cupsd", "-f", "-c", (r + "/cupsd.conf").c_str(), "-s",
                  (r + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return "cannot fork";
        if (!waitFor([&] { return accepts(port_) || exited(); })) return "cupsd does not answer";
        if (exited()) return "cupsd ended at once (see " + r + "/log/error_log)";
        return "";
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string server() const { return "localhost:" + std::to_string(port_); }
    // The file that receives the jobs of queue `name`.
    fs::path capture(const std::string& name) const { return dir_.path() / (name + ".out"); }
    const fs::path& root() const { return dir_.path(); }

    bool addQueue(const std::string& name) {
        return runTool({"lpadmin", "-h", server(), "-p", name, "-E", "-v",
                        "capture:" + capture(name).string(), "-m", "raw"});
    }
    bool makeDefault(const std::string& name) {
        return runTool({"lpadmin", "-h", server(), "-d", name});
    }
    bool tool(const std::string& program, const std::string& queue) {
        return runTool({program, "-h", server(), queue});
    }
    // The jobs of the queue, done or not (lines of `lpstat -W all`).
    int jobs(const std::string& queue) const {
        const std::string command = "lpstat -h " + server() + " -W all -o " + queue;
        FILE* out = popen(command.c_str(), "r");
        if (!out) return -1;
        int lines = 0;
        for (int c = fgetc(out); c != EOF; c = fgetc(out)) lines += c == '\n';
        pclose(out);
        return lines;
    }
    // The next jobs of the queue leave it out of paper.
    bool runOutOfPaper(const std::string& name) {
        writeFile(capture(name).string() + ".ctl", "media-empty");
        const fs::path job = dir_.path() / "priming.txt";
        writeFile(job, "PRIMING\r\n");
        return runTool({"lp", "-h", server(), "-d", name, job.string()});
    }

private:
    bool exited() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }

    TempDir dir_;
    int port_;
    pid_t pid_ = -1;
};

// Sets environment variables for the life of the object, and puts the
// former values back.
class Environment {
public:
    void set(const char* name, const std::string& value) {
        remember(name);
        setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        unsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : former_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    void remember(const char* name) {
        if (former_.count(name)) return;
        const char* value = getenv(name);
        former_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> former_;
};

// A bank of two questions, and what a whole printing run of it sends.
const std::string kBank =
    "\"Y\"\r\n\"WHICH IS BLUE?\",\"GRASS\",\"SKY\",\"SNOW\",\"SOOT\",\"BLOOD\",\"B\"\r\n"
    "\"N\"\r\n\"WHAT IS TWO AND TWO?\",\"FOUR\"\r\n";

bool onFaultScreen(const ScriptedRun& run) {
    return !run.ended() && run.row(1).starts_with("THE PRINTER IS NOT ACCEPTING CHARACTERS");
}

class CupsPrinterTest : public ::testing::Test {
protected:
    PrivateCupsd cupsd;
    Environment env;
    TempDir work;

    void SetUp() override {
        const std::string why = cupsd.start();
        if (!why.empty()) GTEST_SKIP() << "no private print server: " << why;
        ASSERT_TRUE(cupsd.addQueue("capq"));
        ASSERT_TRUE(cupsd.addQueue("other"));
        ASSERT_TRUE(cupsd.makeDefault("capq"));
        // Only this server and no lpoptions or client.conf of the machine's.
        fs::create_directories(cupsd.root() / "home");
        fs::create_directories(cupsd.root() / "client");
        env.set("CUPS_SERVER", cupsd.server());
        env.set("HOME", (cupsd.root() / "home").string());
        env.set("CUPS_SERVERROOT", (cupsd.root() / "client").string());
        env.unset("LPDEST");
        env.unset("PRINTER");
        work.write("COLOR.DAT", "1,14\r\n");
        work.write("QUIZ.DAT", kBank);
    }

    // A run to the printer prompt of the bank, printing to `printer`.
    std::unique_ptr<ScriptedRun> toPrompt(LinePrinter* printer) {
        auto run = std::make_unique<ScriptedRun>(work, ScriptedRun::Options{}.printingTo(printer));
        run->press(keys::ch('X'));
        run->type("QUIZ");
        run->press(keys::enter());
        run->press(keys::ch('P'));
        EXPECT_TRUE(run->row(1).starts_with("PLEASE TURN ON THE PRINTER")) << run->dump();
        return run;
    }

    // What the recording printer gets from a whole run of the bank.
    std::string recorded() {
        auto run = toPrompt(nullptr);
        run->press(keys::ch('X'));
        return run->printer().jobs().empty() ? "" : run->printer().jobs().front();
    }

    // Waits for `bytes` bytes in the capture file of the queue.
    std::string captured(const std::string& queue, std::size_t bytes) {
        waitFor([&] {
            return fs::exists(cupsd.capture(queue)) && fs::file_size(cupsd.capture(queue)) >= bytes;
        });
        return readFile(cupsd.capture(queue));
    }
};

TEST_F(CupsPrinterTest, AWholeRunIsOneJobOfTheRecordedBytes) {
    const std::string expected = recorded();
    ASSERT_FALSE(expected.empty());
    CupsPrinter printer;
    auto run = toPrompt(&printer);
    run->press(keys::ch('X'));
    ASSERT_TRUE(onDataFileEntry(*run)) << run->dump();
    EXPECT_EQ(captured("capq", expected.size()), expected);
    EXPECT_EQ(cupsd.jobs("capq"), 1);
}

TEST_F(CupsPrinterTest, TheDestinationIsChosenAsCupsChoosesIt) {
    struct Case {
        const char* what;
        std::function<void(Environment&, const PrivateCupsd&)> setUp;
        const char* queue;
    } cases[] = {
        {"the server's default", [](Environment&, const PrivateCupsd&) {}, "capq"},
        {"PRINTER", [](Environment& e, const PrivateCupsd&) { e.set("PRINTER", "other"); },
         "other"},
        {"LPDEST before PRINTER",
         [](Environment& e, const PrivateCupsd&) {
             e.set("PRINTER", "capq");
             e.set("LPDEST", "other");
         },
         "other"},
        {"lpoptions",
         [](Environment&, const PrivateCupsd& d) {
             fs::create_directories(d.root() / "home/.cups");
             writeFile(d.root() / "home/.cups/lpoptions", "Default other\n");
         },
         "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Environment scoped;
        c.setUp(scoped, cupsd);
        const std::string job = std::string("JOB FOR ") + c.what + "\r\n";
        {
            CupsPrinter printer;
            printer.checkReady();
            printer.send(job);
            printer.finish();
        }
        EXPECT_EQ(captured(c.queue, job.size()), job);
        fs::remove(cupsd.capture(c.queue));
        fs::remove(cupsd.root() / "home/.cups/lpoptions");
    }
}

TEST_F(CupsPrinterTest, PrinterStatesAsFailures) {
    struct Case {
        const char* what;
        std::function<bool(PrivateCupsd&, Environment&)> setUp;
        ErrorKind kind;
    } cases[] = {
        {"a stopped queue",
         [](PrivateCupsd& d, Environment&) { return d.tool("cupsdisable", "capq"); },
         ErrorKind::DeviceFault},
        {"a queue not accepting jobs",
         [](PrivateCupsd& d, Environment&) { return d.tool("cupsreject", "capq"); },
         ErrorKind::DeviceFault},
        {"no such printer",
         [](PrivateCupsd&, Environment& e) {
             e.set("PRINTER", "nosuchqueue");
             return true;
         },
         ErrorKind::DeviceFault},
        {"out of paper",
         [](PrivateCupsd& d, Environment&) {
             if (!d.runOutOfPaper("capq")) return false;
             return waitFor([] {
                 try {
                     CupsPrinter{}.checkReady();
                 } catch (const DeviceError& e) {
                     return e.kind == ErrorKind::OutOfPaper;
                 }
                 return false;
             });
         },
         ErrorKind::OutOfPaper},
        {"no server",
         [](PrivateCupsd& d, Environment&) {
             d.stop();
             return true;
         },
         ErrorKind::DeviceTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a server of its own.
        PrivateCupsd own;
        if (const std::string why = own.start(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(own.addQueue("capq"));
        ASSERT_TRUE(own.makeDefault("capq"));
        Environment scoped;
        scoped.set("CUPS_SERVER", own.server());
        ASSERT_TRUE(c.setUp(own, scoped));
        CupsPrinter printer;
        EXPECT_FAILS_WITH(c.kind, printer.checkReady());

        // The program shows the fault screen on the first question line.
        auto run = toPrompt(&printer);
        run->press(keys::ch('X'));
        EXPECT_TRUE(onFaultScreen(*run)) << run->dump();
    }
}

TEST_F(CupsPrinterTest, AServerThatDoesNotAnswerIsATimeout) {
    // Takes connections and never answers.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    env.set("CUPS_SERVER", "localhost:" + std::to_string(ntohs(address.sin_port)));
    CupsPrinter printer(500);
    EXPECT_FAILS_WITH(ErrorKind::DeviceTimeout, printer.checkReady());
    printer.send("LOST\r\n");
    EXPECT_FAILS_WITH(ErrorKind::DeviceTimeout, printer.finish());
    close(fd);
}

TEST_F(CupsPrinterTest, ARefusedJobIsAFaultAndIsNotSentAgain) {
    ASSERT_TRUE(cupsd.tool("cupsreject", "capq"));
    CupsPrinter printer;
    printer.send("REFUSED\r\n");
    EXPECT_FAILS_WITH(ErrorKind::DeviceFault, printer.finish());
    ASSERT_TRUE(cupsd.tool("cupsaccept", "capq"));
    printer.send("ACCEPTED\r\n");
    printer.finish();
    EXPECT_EQ(captured("capq", 10), "ACCEPTED\r\n");
}

}  // namespace
}  // namespace questioneer
