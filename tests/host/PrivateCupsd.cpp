/*
 * Runs a print server of its own for tests, on a loopback port and out of a temporary directory,
 * and hands back the bytes its queues print. Starting writes the configuration and backend script,
 * forks the server and waits until the port accepts; only then can queues be added and jobs sent,
 * through command line tools run as child processes. A relay can stand between clients and the
 * server: one thread accepts, a further thread per passed connection moves the bytes, and all
 * watch one stop flag. A separate guard puts changed environment variables back when it is
 * destroyed.
 */
#include "host/PrivateCupsd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace questioneer::host {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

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
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // caller goes on to fork or send a job.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The CUPS administration tools (lpadmin, cupsenable, ...) live in
// /usr/sbin, which is not on an ordinary user's PATH: look there too.
std::string toolPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "";
    directories += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    // The last piece has no colon, so end becomes the size and start then passes it: "a:b" gives
    // pieces at 0 and 2, then start is 4 and the loop ends.
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        const std::string directory = directories.substr(start, end - start);
        if (!directory.empty()) {
            const std::string candidate = directory + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    // execv searches no PATH, so with a bare name runTool normally ends in exit code 127 and
    // returns false.
    return name;
}

// The group of the user who runs the tests: the server runs as that user,
// and its system group must be theirs for it to take their lpadmin.
std::string ownGroup() {
    // A group id without an entry in the group database is given as its number.
    if (const group* own = getgrgid(getgid())) return own->gr_name;
    return std::to_string(getgid());
}

// Runs a program to its end with stdout and stderr discarded; true on exit 0.
bool runTool(std::vector<std::string> args) {
    args[0] = toolPath(args[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        // The pointers borrow the strings in args, which must stay unchanged until execv; the null
        // pointer marks the end of the list.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the buffered output
        // copied from the test process.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back; closing
// the socket lets the server bind it.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    // Port 0 is never listened on: the server then fails to start, and says so.
    return bound ? ntohs(address.sin_port) : 0;
}

namespace {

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

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a limit of zero,
// and once more after the last sleep.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// cupsd with its own configuration, port, spool and logs in a temporary
// directory, and raw queues on the capture backend.

PrivateCupsd::PrivateCupsd() : port_(freePort()) {}

// The body runs before the members are destroyed, so the server is gone while dir_ still exists.
PrivateCupsd::~PrivateCupsd() {
    stop();
}

// Returns an empty string once the port accepts connections, otherwise the reason for the failure.
// The files must be written before the fork, since the server reads them as it starts.
std::string PrivateCupsd::start() {
    if (access(kCupsd, X_OK) != 0) return "no cupsd on this machine";
    const fs::path root = dir_.path();
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "bin/backend"}) {
        fs::create_directories(root / sub);
    }
    // Everything installed except the backends is linked in, so the server finds its usual helpers
    // while its backend directory holds just the capture script.
    for (const auto& entry : fs::directory_iterator(kCupsLibraries)) {
        const fs::path link = root / "bin" / entry.path().filename();
        // Started again after a stop, the links are there already.
        if (entry.path().filename() != "backend" && !fs::is_symlink(link)) {
            fs::create_symlink(entry.path(), link);
        }
    }
    writeFile(root / "bin/backend/capture", kCaptureBackend);
    // A newly written file is not executable, and the server has to execute this one.
    chmod((root / "bin/backend/capture").c_str(), 0700);
    writeFile(root / "cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                       "\nBrowsing No\nDefaultAuthType None\n"
                                       "WebInterface No\nDirtyCleanInterval 0\n"
                                       "<Location />\nOrder allow,deny\nAllow all\n"
                                       "</Location>\n<Location /admin>\n"
                                       "Order allow,deny\nAllow all\n</Location>\n" +
                                       extraConfiguration_);
    const std::string r = root.string();
    writeFile(root / "cups-files.conf", "ServerRoot " + r + "\nRequestRoot " + r +
                                            "/spool\nTempDir " + r + "/tmp\nCacheDir " + r +
                                            "/cache\nStateDir " + r + "/state\nServerBin " + r +
                                            "/bin\nAccessLog " + r + "/log/access_log\nErrorLog " +
                                            r + "/log/error_log\nPageLog " + r + "/log/page_log\n" +
                                            "SystemGroup " + ownGroup() + "\nFileDevice Yes\n");
    pid_ = fork();
    if (pid_ == 0) {
        // A test that dies (a failed assertion that aborts, a timeout) takes
        // its server along rather than leaving it running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // With -f the server stays in the foreground and remains the forked process, so pid_ is
        // the right target for signals and waitpid.
        execl(kCupsd, "cupsd", "-f", "-c", (r + "/cupsd.conf").c_str(), "-s",
              (r + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) return "cannot fork";
    bool ended = false;
    // Testing for an ended server first saves waiting out the whole limit when it dies early.
    // After a timeout pid_ stays set, so stop() can still end it.
    if (!waitFor([&] { return (ended = exited()) || accepts(port_); })) {
        return "cupsd does not answer";
    }
    if (ended) return "cupsd ended at once (see " + r + "/log/error_log)";
    return "";
}

void PrivateCupsd::stop() {
    // The guard also matters because kill with -1, the value left after a stop, would signal every
    // process the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // A frozen server takes the signal once it runs again.
    kill(pid_, SIGCONT);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// The kernel keeps the listening socket while the process is stopped, so clients can still connect
// but get no reply until thaw().
void PrivateCupsd::freeze() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void PrivateCupsd::thaw() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

bool PrivateCupsd::lpadmin(const std::vector<std::string>& args) {
    std::vector<std::string> command{"lpadmin", "-h", server()};
    command.insert(command.end(), args.begin(), args.end());
    return runTool(command);
}

bool PrivateCupsd::lp(const std::string& queue, const fs::path& file) {
    return runTool({"lp", "-h", server(), "-d", queue, file.string()});
}

bool PrivateCupsd::exited() {
    if (pid_ <= 0) return true;
    // WNOHANG returns 0 while the server runs. Once it has ended, this call reaps it, and clearing
    // pid_ keeps stop() from signalling a process that later gets the same number.
    if (waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
}

std::string PrivateCupsd::server() const {
    return "localhost:" + std::to_string(port_);
}

fs::path PrivateCupsd::capture(const std::string& name) const {
    return dir_.path() / (name + ".out");
}

bool PrivateCupsd::addQueue(const std::string& name) {
    // After -p, -E enables the queue and makes it accept jobs. For queue "laser" the URI is
    // "capture:" plus the path of laser.out, and the backend strips that prefix to get its output
    // file.
    return runTool({"lpadmin", "-h", server(), "-p", name, "-E", "-v",
                    "capture:" + capture(name).string(), "-m", "raw"});
}

bool PrivateCupsd::makeDefault(const std::string& name) {
    return runTool({"lpadmin", "-h", server(), "-d", name});
}

bool PrivateCupsd::tool(const std::string& program, const std::string& queue) {
    return runTool({program, "-h", server(), queue});
}

int PrivateCupsd::jobs(const std::string& queue) const {
    return countJobs(queue, true);
}

int PrivateCupsd::pendingJobs(const std::string& queue) const {
    return countJobs(queue, false);
}

// Counts the newlines lpstat prints, one line per job; without "-W all" it lists unfinished jobs
// only. Gives -1 if the command cannot be launched. The line passes through a shell, so the queue
// name must be a plain word.
int PrivateCupsd::countJobs(const std::string& queue, bool all) const {
    const std::string command =
        toolPath("lpstat") + " -h " + server() + (all ? " -W all" : "") + " -o " + queue;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return -1;
    int lines = 0;
    for (int c = fgetc(out); c != EOF; c = fgetc(out)) lines += c == '\n';
    pclose(out);
    return lines;
}

bool PrivateCupsd::runOutOfPaper(const std::string& name) {
    // The backend looks at this word only while handling a job, hence the priming job below. That
    // job is consumed without reaching the .out file, and true means only that lp accepted it.
    writeFile(capture(name).string() + ".ctl", "media-empty");
    const fs::path job = dir_.path() / "priming.txt";
    writeFile(job, "PRIMING\r\n");
    return runTool({"lp", "-h", server(), "-d", name, job.string()});
}

std::string PrivateCupsd::captured(const std::string& queue, std::size_t bytes) const {
    const fs::path path = capture(queue);
    waitFor([&] {
        std::error_code error;
        // On failure file_size returns the largest possible value, which would pass the
        // comparison, so the error must be checked too. After a timeout whatever has arrived is
        // returned, possibly nothing.
        return fs::file_size(path, error) >= bytes && !error;
    });
    return readFile(path);
}

namespace {

// The caller owns the returned descriptor. Close-on-exec keeps programs started meanwhile from
// holding the connection open after it is closed here.
int connectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Moves bytes both ways until either side closes or the gate stops.
void shuttle(int a, int b, const std::atomic<bool>& stopping) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    bool open = true;
    while (open && !stopping) {
        // The 100 ms timeout lets the loop notice the stop flag on a silent connection.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // fds[1 - i] is the opposite side. End of stream, a read error or an incomplete write
            // ends the relay, and both sockets are then closed.
            open = n > 0 && write(fds[1 - i].fd, buffer, static_cast<std::size_t>(n)) == n;
        }
    }
    close(a);
    close(b);
}

}  // namespace

ServerGate::ServerGate(int serverPort) : serverPort_(serverPort) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses listen_ at once. If the setup above fails there is no
    // thread, which the destructor allows for.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ServerGate::~ServerGate() {
    stopping_ = true;
    // The acceptor is joined first because it adds to shuttles_ and held_; afterwards both lists
    // can be walked without the lock.
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& each : shuttles_) each.join();
    for (int fd : held_) close(fd);
    if (listen_ >= 0) close(listen_);
}

std::string ServerGate::server() const {
    return port_ ? "localhost:" + std::to_string(port_) : "";
}

void ServerGate::acceptLoop() {
    pollfd fd{listen_, POLLIN, 0};
    while (!stopping_) {
        if (poll(&fd, 1, 100) <= 0) continue;
        const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections_;
        // A negative count passes connections without limit and zero passes none. A positive one
        // counts down: 2 lets two clients through, then the gate is shut.
        int left = passLeft_;
        const bool passes = left != 0;
        if (left > 0) passLeft_ = left - 1;
        const int upstream = passes ? connectLoopback(serverPort_) : -1;
        const std::lock_guard lock(mutex_);
        if (upstream < 0) {
            // A client stopped by the gate is kept open and unanswered when hold_ is set. One that
            // passed but found no server is closed in either case.
            if (!passes && hold_) {
                held_.push_back(client);
            } else {
                close(client);
            }
            continue;
        }
        shuttles_.emplace_back([client, upstream, this] { shuttle(client, upstream, stopping_); });
    }
}

Environment::~Environment() {
    // An empty optional means the variable did not exist, which differs from existing with an
    // empty value.
    for (const auto& [name, value] : former_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

void Environment::set(const char* name, const std::string& value) {
    remember(name);
    setenv(name, value.c_str(), 1);
}

void Environment::unset(const char* name) {
    remember(name);
    unsetenv(name);
}

void Environment::remember(const char* name) {
    // Only the first value is kept: after setting A to B and then to C, the destructor restores A.
    if (former_.count(name)) return;
    const char* value = getenv(name);
    former_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace questioneer::host
