#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Terminfo.h"

namespace questioneer {

// The terminal could not be taken over (no terminal, an unknown TERM).
class TerminalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets the locale from the environment, falling back to C.UTF-8 when it is
// not UTF-8 (the terminal is spoken to in UTF-8).
void useUtf8Locale();

// The one terminal session of the process, on standard input and output.
//
// Made: a UTF-8 locale, our signal handlers, the terminal's capabilities
// from terminfo, raw mode (Ctrl+C is the character 3, Enter 13, no echo),
// the alternate screen and the keypad's keys. Given back by end() or the
// destructor, and on every other way out, with a string made at the start
// (CAN, sgr0, cnorm, rmkx, rmcup) and the terminal modes found at the start,
// both written with async-signal-safe calls:
// - Every signal sent to end the process (SIGTERM, SIGHUP, SIGINT,
//   SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
//   SIGPWR, SIGIO, SIGSTKFLT, SIGPIPE, the real-time signals) that arrives
//   while the program waits for the terminal (for input, or for room for
//   its output) only sets a flag and wakes the wait through a self-pipe;
//   handleSignals() then gives the terminal back and dies of the same
//   signal. At any other moment (inside a system call that may wait for
//   ever, in the middle of a step) the handler gives the terminal back and
//   the process dies at once.
// - A crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
//   SIGXFSZ) gives the terminal back from the handler, then dies of the
//   signal.
// - SIGTSTP gives the terminal back from the handler and stops; a continue
//   takes it again and draws everything anew.
// The output goes through a descriptor of its own that never blocks: a
// terminal that stops reading holds the output in poll(2), beside the
// self-pipe, so a signal still ends the program at once; on the way out a
// stalled terminal's unsent output is dropped so that the string that gives
// it back gets through.
class TerminalSession {
public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool active() const { return active_; }
    // Puts the terminal back as it was found. Idempotent.
    void end();
    const Terminfo& terminfo() const { return *info_; }

    // Sends the bytes to the terminal, all of them, in one write(2) when it
    // takes them; while it does not, waits beside the signal pipe.
    void output(std::string_view bytes);
    // Throws away what was typed and not yet read.
    void flushInput();
    // How often the typed input was thrown away, so that a reader drops
    // what it had read ahead of it too.
    unsigned inputFlushes() const { return inputFlushes_; }

    // The read end of the self-pipe: readable after a signal arrived, so
    // that a wait in poll(2) on it and the terminal wakes at once.
    int wakeFd() const;
    // Around the poll loop's wait for input (see the class comment).
    static void setWaiting(bool waiting);
    // Empties the self-pipe, once poll(2) found it readable.
    void drainWakeFd();
    // Acts on the signals that arrived (no system call when none did): a
    // termination signal ends the terminal session and the process (by that
    // signal); returns whether the whole terminal must be drawn again (it
    // was resized, or the program was stopped and continued) since the last
    // call.
    bool handleSignals();
    // The terminal went away (hang-up on standard input): as SIGHUP.
    [[noreturn]] void hangUp();
    // Runs once when a termination signal or a hang-up ends the process,
    // after the terminal has been given back and before the process dies:
    // the last chance to hand over work in progress (never from inside a
    // signal handler).
    void setLastWords(std::function<void()> lastWords) { lastWords_ = std::move(lastWords); }

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // Takes the terminal's new size (after SIGWINCH).
    void applySize();

private:
    [[noreturn]] void dieOf(int signal);
    // Raw mode, the alternate screen and the keypad's keys, again after a stop.
    void takeOver();
    // Writes to the terminal, waiting for room; false when the terminal is
    // gone, or when a termination signal came and `untilSignal` is set.
    bool writeAll(std::string_view bytes, bool untilSignal);
    void giveBack(bool dying);
    void saveRestoreString();

    bool active_ = false;
    bool broken_ = false;  // the terminal refused output: it is gone
    std::optional<Terminfo> info_;
    int rows_ = 24;
    int columns_ = 80;
    unsigned inputFlushes_ = 0;
    std::function<void()> lastWords_;
};

}  // namespace questioneer
