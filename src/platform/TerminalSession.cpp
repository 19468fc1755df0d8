#include "platform/TerminalSession.h"

#include <fcntl.h>
#include <langinfo.h>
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

#include "platform/Curses.h"
#include "platform/KeyDecoder.h"

namespace questioneer {

namespace {

constexpr std::array<int, 4> kTerminationSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array<int, 5> kCrashSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Shared with the signal handlers, so plain globals of async-signal-safe types.
volatile std::sig_atomic_t gTermination = 0;
// Set while the poll loop waits for input: only then does it see the pipe.
volatile std::sig_atomic_t gWaiting = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gContinued = 0;
// Set while the last words are said: further termination signals are ignored.
volatile std::sig_atomic_t gSayingLastWords = 0;
int gWakePipe[2] = {-1, -1};
// What the crash handler writes: the terminfo strings sgr0, cnorm, rmkx and
// rmcup, and the terminal modes found at start.
char gResetStrings[512];
volatile std::sig_atomic_t gResetLength = 0;
termios gSavedModes{};
volatile std::sig_atomic_t gHaveSavedModes = 0;

struct sigaction gPreviousTermination[kTerminationSignals.size()];
struct sigaction gPreviousCrash[kCrashSignals.size()];
struct sigaction gPreviousResize;
struct sigaction gPreviousContinue;

SCREEN* gScreen = nullptr;

void wake() {
    if (gWakePipe[1] < 0) return;
    char byte = 1;
    // A full pipe already wakes the loop: the lost byte does not matter.
    ssize_t ignored = write(gWakePipe[1], &byte, 1);
    (void)ignored;
}

// Gives the terminal back from inside a signal handler: the saved terminfo
// reset strings and modes, with nothing but async-signal-safe calls.
void emergencyRestore() {
    if (gResetLength > 0) {
        ssize_t ignored = write(STDOUT_FILENO, gResetStrings, static_cast<size_t>(gResetLength));
        (void)ignored;
    }
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
}

void onTermination(int signal) {
    if (gSayingLastWords != 0) return;
    int savedErrno = errno;
    if (gTermination == 0) gTermination = signal;
    if (gWaiting == 0) {
        // Not in the poll loop's wait: the program may be inside a system call
        // that waits for ever, or in the middle of a long step. End now, with
        // the terminal given back; the default action follows the return.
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

// A terminfo string without its padding ("$<5>"), which only tputs understands.
std::string withoutPadding(const char* capability) {
    std::string out;
    if (capability == nullptr || capability == reinterpret_cast<char*>(-1)) return out;
    for (const char* p = capability; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close != nullptr) {
                p = close;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

void saveResetStrings() {
    // CAN first: it cancels a control sequence that the signal cut short,
    // which would otherwise swallow the start of the reset strings.
    std::string all = "\x18";
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        all += withoutPadding(tigetstr(const_cast<char*>(name)));
    }
    std::size_t length = std::min(all.size(), sizeof gResetStrings);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): written with write() and its length.
    std::memcpy(gResetStrings, all.data(), length);
    gResetLength = static_cast<std::sig_atomic_t>(length);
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
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        install(kTerminationSignals[i], onTermination, SA_RESTART, &gPreviousTermination[i]);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (gPreviousTermination[i].sa_handler == SIG_IGN) {
            sigaction(kTerminationSignals[i], &gPreviousTermination[i], nullptr);
        }
    }
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        install(kCrashSignals[i], onCrash, SA_RESETHAND, &gPreviousCrash[i]);
    }
    install(SIGWINCH, onResize, SA_RESTART, &gPreviousResize);
    install(SIGCONT, onContinue, SA_RESTART, &gPreviousContinue);
}

void restoreHandlers() {
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        sigaction(kTerminationSignals[i], &gPreviousTermination[i], nullptr);
    }
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
        sigaction(kCrashSignals[i], &gPreviousCrash[i], nullptr);
    }
    sigaction(SIGWINCH, &gPreviousResize, nullptr);
    sigaction(SIGCONT, &gPreviousContinue, nullptr);
}

// Undoes the start of a session that cannot go on, and says why.
[[noreturn]] void abandonStart(const std::string& what) {
    restoreHandlers();
    closeWakePipe();
    gHaveSavedModes = 0;
    const char* term = std::getenv("TERM");
    throw TerminalError(what + " \"" + (term != nullptr ? term : "") + "\"");
}

// A terminal that cannot place the cursor (TERM=dumb) cannot show a screen.
bool canPlaceCursor() {
    const char* cup = tigetstr(const_cast<char*>("cup"));
    return cup != nullptr && cup != reinterpret_cast<const char*>(-1);
}

}  // namespace

void useUtf8Locale() {
    std::setlocale(LC_ALL, "");
    std::string_view codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8") return;
    // Without a UTF-8 locale ncurses draws every box glyph as a blank.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "en_US.UTF-8");
}

TerminalSession::TerminalSession() {
    if (gScreen != nullptr) throw TerminalError("the terminal is already in use");
    useUtf8Locale();
    makeWakePipe();
    if (tcgetattr(STDIN_FILENO, &gSavedModes) == 0) gHaveSavedModes = 1;
    installHandlers();

    gScreen = newterm(nullptr, stdout, stdin);
    if (gScreen == nullptr) abandonStart("cannot use the terminal type");
    set_term(gScreen);
    if (!canPlaceCursor()) {
        endwin();
        delscreen(gScreen);
        gScreen = nullptr;
        abandonStart("cannot place the cursor on the terminal type");
    }
    active_ = true;
    configureKeyboardInput();
    // Until a screen has once been left and resumed, ncurses writes out
    // what it has gathered at every cursor move: a refresh of a few cells
    // took two writes, the title forty. So it is left and resumed at once,
    // before anything is drawn, and before colours start (resuming with
    // colours on would reset the terminal's palette).
    endwin();
    refresh();
    if (has_colors()) {
        start_color();
        // Pair 0 stays the terminal's own colours: the area around the screen keeps them.
        use_default_colors();
    }
    curs_set(0);
    saveResetStrings();
}

TerminalSession::~TerminalSession() {
    end();
    if (gScreen != nullptr) {
        delscreen(gScreen);
        gScreen = nullptr;
    }
    restoreHandlers();
    closeWakePipe();
    int pending = gTermination;
    if (pending != 0) {
        gTermination = 0;
        signal(pending, SIG_DFL);
        raise(pending);
    }
}

void TerminalSession::end() {
    if (!active_) return;
    active_ = false;
    gResetLength = 0;
    endwin();
    gHaveSavedModes = 0;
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
        // Stopped and continued: the shell may have put its own modes back meanwhile.
        reset_prog_mode();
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
    end();
    std::fflush(stdout);
    if (lastWords_) std::exchange(lastWords_, {})();
    signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

int TerminalSession::rows() const {
    return LINES;
}
int TerminalSession::columns() const {
    return COLS;
}

void TerminalSession::applySize() {
    if (!active_) return;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
}

}  // namespace questioneer
