#pragma once

#include <functional>
#include <stdexcept>
#include <utility>

namespace questioneer {

// The terminal could not be taken over (no terminal, an unknown TERM).
class TerminalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets the locale from the environment, falling back to C.UTF-8 when it is
// not UTF-8: without it ncurses draws every box glyph as a blank and cannot
// read typed UTF-8.
void useUtf8Locale();

// The one curses session of the process, on standard input and output.
//
// Made: a UTF-8 locale, our signal handlers (before curses, so that ncurses
// keeps its own out of the way), raw mode without echo, Enter as 13, keypad
// keys, a 25 ms ESC delay, colours. Ended by end() or the destructor, and on
// every other way out:
// - SIGTERM, SIGHUP, SIGINT, SIGQUIT that arrive while the poll loop waits
//   for input only set a flag and wake it through a self-pipe; the loop
//   calls handleSignals(), which ends curses and dies of the same signal.
//   At any other moment (inside a system call that may wait for ever, in the
//   middle of a step) the handler gives the terminal back as a crash does
//   and the process dies of the signal at once.
// - A crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) writes the saved
//   terminfo reset strings and the saved terminal modes straight to the
//   terminal (both async-signal-safe), then dies of the signal.
class TerminalSession {
public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool active() const { return active_; }
    // Leaves curses mode and puts the terminal back as it was found. Idempotent.
    void end();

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

    int rows() const;
    int columns() const;
    // Takes the terminal's new size (after SIGWINCH) into curses.
    void applySize();

private:
    [[noreturn]] void dieOf(int signal);
    bool active_ = false;
    std::function<void()> lastWords_;
};

}  // namespace questioneer
