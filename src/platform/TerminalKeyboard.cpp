#include "platform/TerminalKeyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/TerminalDisplay.h"
#include "platform/TerminalSession.h"

namespace questioneer {

namespace {

// Keys that arrive together (a paste) are taken one per poll; this bounds
// how many unmappable ones a single poll skips.
constexpr int kMaxSkipped = 64;
using Clock = std::chrono::steady_clock;

}  // namespace

TerminalKeyboard::TerminalKeyboard(TerminalSession& session, TerminalDisplay& display)
    : session_(session),
      display_(display),
      reader_(keySequencesOf(session.terminfo())),
      flushesSeen_(session.inputFlushes()),
      escapeDelay_(escapeDelay(std::getenv("ESCDELAY"))) {}

// A key typed while the terminal is too small for the screen is dropped:
// the user cannot see what it would do, so it must not act later either.
bool TerminalKeyboard::takeKey(KeyPress& key) {
    if (session_.inputFlushes() != flushesSeen_) {
        flushesSeen_ = session_.inputFlushes();
        reader_.clear();
    }
    for (int i = 0; i < kMaxSkipped; ++i) {
        if (!reader_.read(key)) return false;
        if (!key.none() && !display_.showsNotice()) return true;
    }
    return false;
}

short TerminalKeyboard::waitForInput(int timeout, bool* timedOut) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session_.wakeFd(), POLLIN, 0}};
    TerminalSession::setWaiting(true);
    const int ready = ::poll(fds, 2, timeout);
    TerminalSession::setWaiting(false);
    if (timedOut != nullptr) *timedOut = ready == 0;
    if (ready > 0 && fds[1].revents != 0) session_.drainWakeFd();
    // Also after EINTR: the signal that interrupted the wait has set its flag.
    display_.serviceSignals();
    return ready > 0 ? fds[0].revents : 0;
}

bool TerminalKeyboard::readInput() {
    char buffer[4096];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
        reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        lastInput_ = Clock::now();
    }
    return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
}

int TerminalKeyboard::sleepLimit(bool waiting) const {
    std::optional<Clock::time_point> until = display_.nextBell();
    if (waiting) {
        const Clock::time_point escapeEnd = lastInput_ + escapeDelay_;
        until = until ? std::min(*until, escapeEnd) : escapeEnd;
    }
    if (!until) return -1;
    // Rounded up: a wake a little early would only sleep again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

KeyPress TerminalKeyboard::poll() {
    if (!session_.active()) return pollAfterEnd();
    display_.serviceSignals();
    display_.ringDueBell();
    KeyPress key;
    if (takeKey(key)) return key;

    const bool waiting = reader_.waiting();
    bool timedOut = false;
    const short revents = waitForInput(sleepLimit(waiting), &timedOut);
    if ((revents & POLLIN) != 0) {
        if (!readInput()) session_.hangUp();
    } else if (timedOut && waiting && Clock::now() >= lastInput_ + escapeDelay_) {
        // Not after a signal or a bell: they do not cut a sequence short.
        reader_.timeOut();
    }
    display_.ringDueBell();
    if (takeKey(key)) return key;
    // The terminal is gone (its window closed without a SIGHUP reaching us):
    // end as for SIGHUP rather than wake at once for ever.
    if ((revents & POLLIN) == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        session_.hangUp();
    }
    return {};
}

KeyPress TerminalKeyboard::pollAfterEnd() {
    // The session has ended (the program is on its way out): the bytes are
    // taken as they come.
    const short revents = waitForInput(-1);
    if ((revents & POLLIN) == 0) {
        if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) session_.hangUp();
        return {};
    }
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) session_.hangUp();
    if (got != 1 || byte == 0) return {};
    return KeyPress::character(byte);
}

void TerminalKeyboard::pauseAndFlush() {
    if (!session_.active()) return;
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(500);
    for (auto now = steady_clock::now(); now < until; now = steady_clock::now()) {
        ::poll(nullptr, 0, static_cast<int>(duration_cast<milliseconds>(until - now).count()) + 1);
    }
    session_.flushInput();
    reader_.clear();
}

}  // namespace questioneer
