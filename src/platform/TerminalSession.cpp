#include "platform/TerminalSession.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/PrintableName.h"

namespace questioneer {

namespace {

// Every signal whose default action ends the process is caught, so that the
// terminal is given back before the process dies of it. Those sent from
// outside (kill, a timer, a CPU or file limit, a hang-up) end the program
// from its main loop when it waits for the terminal (see the class comment).
// SIGPIPE is among them until the print library ignores it at its first
// use; the real-time signals are added when the handlers are installed.
constexpr std::array kTerminationSignals{SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                         SIGPWR,  SIGIO,   SIGSTKFLT, SIGPIPE};
// Those that a fault of the program itself raises, in the middle of a step.
constexpr std::array kCrashSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
                                   SIGILL,  SIGTRAP, SIGSYS, SIGXFSZ};

std::vector<int> terminationSignals() {
    std::vector<int> all(kTerminationSignals.begin(), kTerminationSignals.end());
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) all.push_back(signal);
    return all;
}

// Shared with the signal handlers, so plain globals of async-signal-safe types.
volatile std::sig_atomic_t gTermination = 0;
// Set while the program waits for the terminal: only then does it see the pipe.
volatile std::sig_atomic_t gWaiting = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gContinued = 0;
// Set while the last words are said: further termination signals are ignored.
volatile std::sig_atomic_t gSayingLastWords = 0;
int gWakePipe[2] = {-1, -1};
// Where the output goes: a descriptor of our own in non-blocking mode.
volatile std::sig_atomic_t gOutput = -1;
// The string that gives the terminal back, in two slots: a new one (after a
// resize) is written into the slot not in use, then made the current one.
char gRestore[2][512];
volatile std::sig_atomic_t gRestoreLength[2] = {0, 0};
volatile std::sig_atomic_t gRestoreSlot = 0;
termios gSavedModes{};
termios gRawModes{};
volatile std::sig_atomic_t gHaveSavedModes = 0;

// What each signal did before we caught it, by its number.
struct sigaction gPrevious[_NSIG];
struct sigaction gPreviousResize;
struct sigaction gPreviousContinue;
struct sigaction gPreviousStop;

bool gInUse = false;

void wake() {
    if (gWakePipe[1] < 0) return;
    char byte = 1;
    // A full pipe already wakes the loop: the lost byte does not matter.
    ssize_t ignored = write(gWakePipe[1], &byte, 1);
    (void)ignored;
}

// Gives the terminal back with nothing but async-signal-safe calls: the
// restore string, and when the terminal does not take it at once (its
// reader has stopped), what it has not yet sent is dropped and the string
// goes again; then the modes found at the start.
void emergencyRestore() {
    const int fd = gOutput;
    const int slot = gRestoreSlot;
    const auto length = static_cast<std::size_t>(gRestoreLength[slot]);
    if (fd >= 0 && length > 0) {
        const ssize_t written = write(fd, gRestore[slot], length);
        if (written != static_cast<ssize_t>(length)) {
            tcflush(fd, TCOFLUSH);
            ssize_t ignored = write(fd, gRestore[slot], length);
            (void)ignored;
        }
    }
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

void onTermination(int signal) {
    if (gSayingLastWords != 0) return;
    int savedErrno = errno;
    if (gTermination == 0) gTermination = signal;
    if (gWaiting == 0) {
        // Not waiting for the terminal: the program may be inside a system
        // call that waits for ever, or in the middle of a long step. End
        // now, with the terminal given back; the default action follows the
        // return.
        emergencyRestore();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
        return;
    }
    wake();
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    gResized = 1;
    wake();
    errno = savedErrno;
}

void onStop(int);

void catchStops() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
}

// Asked to stop (kill -TSTP: in raw mode Ctrl+Z is a key): the terminal is
// given back first, as it is on the way out, and taken again once the
// process goes on (continued, or at once when the stop was not allowed: a
// process group with no shell to continue it is never stopped).
void onStop(int) {
    int savedErrno = errno;
    emergencyRestore();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGTSTP, &fallback, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);
    catchStops();
    gContinued = 1;
    wake();
    errno = savedErrno;
}

void onContinue(int) {
    int savedErrno = errno;
    gContinued = 1;
    wake();
    errno = savedErrno;
}

void onCrash(int signal) {
    // Installed with SA_RESETHAND: the default action is back in place.
    emergencyRestore();
    // Blocked until the handler returns; then the default action ends the process.
    raise(signal);
}

void install(int signal, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, previous);
}

void makeWakePipe() {
    if (pipe(gWakePipe) != 0) throw TerminalError("cannot create a pipe");
    for (int fd : gWakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

void closeWakePipe() {
    for (int& fd : gWakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void installHandlers() {
    for (int signal : terminationSignals()) {
        install(signal, onTermination, SA_RESTART, &gPrevious[signal]);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (gPrevious[signal].sa_handler == SIG_IGN) {
            sigaction(signal, &gPrevious[signal], nullptr);
        }
    }
    for (int signal : kCrashSignals) install(signal, onCrash, SA_RESETHAND, &gPrevious[signal]);
    install(SIGWINCH, onResize, SA_RESTART, &gPreviousResize);
    install(SIGCONT, onContinue, SA_RESTART, &gPreviousContinue);
    install(SIGTSTP, onStop, SA_RESTART, &gPreviousStop);
    // A stop ignored by whoever started us stays ignored.
    if (gPreviousStop.sa_handler == SIG_IGN) {
        sigaction(SIGTSTP, &gPreviousStop, nullptr);
    }
}

void restoreHandlers() {
    for (int signal : terminationSignals()) sigaction(signal, &gPrevious[signal], nullptr);
    for (int signal : kCrashSignals) sigaction(signal, &gPrevious[signal], nullptr);
    sigaction(SIGWINCH, &gPreviousResize, nullptr);
    sigaction(SIGCONT, &gPreviousContinue, nullptr);
    sigaction(SIGTSTP, &gPreviousStop, nullptr);
}

// A descriptor of the terminal of our own, so that making it non-blocking
// leaves the one we share with the shell as it is.
int openOutput() {
    const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = open("/proc/self/fd/1", flags);
    if (fd < 0) {
        if (const char* name = ttyname(STDOUT_FILENO)) fd = open(name, flags);
    }
    return fd >= 0 ? fd : dup(STDOUT_FILENO);
}

// Raw mode: every key as its bytes, at once, without echo or signals;
// output as written.
termios rawModes(termios modes) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                            ICRNL | IXON | IXOFF);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    modes.c_cflag |= CS8;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

}  // namespace

void useUtf8Locale() {
    std::setlocale(LC_ALL, "");
    std::string_view codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8") return;
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "en_US.UTF-8");
}

TerminalSession::TerminalSession() {
    if (gInUse) throw TerminalError("the terminal is already in use");
    useUtf8Locale();
    const char* term = std::getenv("TERM");
    const std::string shown = "\"" + printableName(term != nullptr ? term : "") + "\"";
    std::string error;
    info_ = Terminfo::load(term, error);
    if (!info_) throw TerminalError(error + " " + shown);
    // A terminal that cannot place the cursor (TERM=dumb) cannot show a screen.
    if (info_->expand("cup", 0, 0).empty()) {
        throw TerminalError("cannot place the cursor on the terminal type " + shown);
    }
    gInUse = true;
    makeWakePipe();
    if (tcgetattr(STDIN_FILENO, &gSavedModes) == 0) gHaveSavedModes = 1;
    gRawModes = rawModes(gSavedModes);
    gOutput = openOutput();
    installHandlers();
    applySize();
    active_ = true;
    takeOver();
}

TerminalSession::~TerminalSession() {
    end();
    restoreHandlers();
    closeWakePipe();
    if (gOutput >= 0) close(gOutput);
    gOutput = -1;
    gInUse = false;
    int pending = gTermination;
    if (pending != 0) {
        gTermination = 0;
        signal(pending, SIG_DFL);
        raise(pending);
    }
}

void TerminalSession::takeOver() {
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gRawModes);
    output(info_->text("smcup") + info_->text("smkx"));
}

void TerminalSession::saveRestoreString() {
    // CAN first: it cancels a control sequence that a signal cut short,
    // which would otherwise swallow the start of the string.
    std::string all = "\x18" + info_->text("sgr0") + info_->text("cnorm") + info_->text("rmkx");
    // Without an alternate screen the shell goes on below the last row.
    if (info_->text("rmcup").empty()) all += info_->expand("cup", rows_ - 1, 0);
    all += info_->text("rmcup");
    const int slot = 1 - gRestoreSlot;
    const std::size_t length = std::min(all.size(), sizeof gRestore[slot]);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): written with write() and its length.
    std::memcpy(gRestore[slot], all.data(), length);
    gRestoreLength[slot] = static_cast<std::sig_atomic_t>(length);
    gRestoreSlot = slot;
}

bool TerminalSession::writeAll(std::string_view bytes, bool untilSignal) {
    while (!bytes.empty() && !broken_) {
        const ssize_t written = write(gOutput, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            broken_ = true;
            return false;
        }
        // The terminal does not take more now: wait for room, or a signal.
        pollfd fds[2] = {{gOutput, POLLOUT, 0}, {gWakePipe[0], POLLIN, 0}};
        gWaiting = 1;
        const int ready = ::poll(fds, 2, -1);
        gWaiting = 0;
        if (ready > 0 && fds[1].revents != 0) drainWakeFd();
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            broken_ = true;
            return false;
        }
        if (untilSignal && gTermination != 0) return false;
    }
    return !broken_;
}

void TerminalSession::output(std::string_view bytes) {
    if (!active_ || bytes.empty()) return;
    if (!writeAll(bytes, true)) {
        if (gTermination != 0) dieOf(gTermination);
        hangUp();
    }
}

void TerminalSession::flushInput() {
    tcflush(STDIN_FILENO, TCIFLUSH);
    ++inputFlushes_;
}

void TerminalSession::giveBack(bool dying) {
    if (!active_) return;
    active_ = false;
    const int slot = gRestoreSlot;
    const std::string_view restore(gRestore[slot], static_cast<std::size_t>(gRestoreLength[slot]));
    // On the way out after a signal nothing waits for the terminal.
    if (dying || !writeAll(restore, true)) {
        if (!broken_) emergencyRestore();
    }
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    gRestoreLength[0] = 0;
    gRestoreLength[1] = 0;
    gHaveSavedModes = 0;
}

void TerminalSession::end() {
    giveBack(false);
}

int TerminalSession::wakeFd() const {
    return gWakePipe[0];
}

void TerminalSession::setWaiting(bool waiting) {
    gWaiting = waiting ? 1 : 0;
}

void TerminalSession::drainWakeFd() {
    // The handlers set their flag before they write the byte, so a signal
    // that lands after this still finds its flag read after it.
    char buffer[64];
    while (gWakePipe[0] >= 0 && read(gWakePipe[0], buffer, sizeof buffer) == sizeof buffer) {
    }
}

bool TerminalSession::handleSignals() {
    if (gTermination != 0) dieOf(gTermination);
    if (gContinued != 0 && active_) {
        // Stopped and continued: the shell may have put its own modes and
        // screen back meanwhile.
        takeOver();
        gResized = 1;
    }
    gContinued = 0;
    bool resized = gResized != 0;
    gResized = 0;
    return resized;
}

void TerminalSession::hangUp() {
    dieOf(SIGHUP);
}

void TerminalSession::dieOf(int signalNumber) {
    // A second signal must not cut the last words short: a shell whose
    // terminal closes sends SIGHUP again after the kernel's, and a user may
    // send SIGTERM while a print job is being handed over. It is ignored, on
    // whichever thread it lands (the last words take a bounded time), and
    // the first one ends us.
    gSayingLastWords = 1;
    giveBack(true);
    if (lastWords_) std::exchange(lastWords_, {})();
    signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

void TerminalSession::applySize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
    } else if (info_->number("lines") > 0 && info_->number("cols") > 0) {
        rows_ = info_->number("lines");
        columns_ = info_->number("cols");
    }
    saveRestoreString();
}

}  // namespace questioneer
