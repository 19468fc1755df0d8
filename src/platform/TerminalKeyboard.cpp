#include "platform/TerminalKeyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Curses.h"
#include "platform/TerminalDisplay.h"
#include "platform/TerminalSession.h"

namespace questioneer {

namespace {

// Keys that arrive together (a paste) are taken one per poll; this bounds
// how many unmappable ones a single poll skips.
constexpr int kMaxSkipped = 64;

}  // namespace

TerminalKeyboard::TerminalKeyboard(TerminalSession& session, TerminalDisplay& display)
    : session_(session), display_(display) {
    if (session_.active()) decoder_.emplace();
}

// A key typed while the terminal is too small for the screen is dropped:
// the user cannot see what it would do, so it must not act later either.
bool TerminalKeyboard::takeKey(KeyPress& key) {
    for (int i = 0; i < kMaxSkipped; ++i) {
        if (!decoder_->read(key)) return false;
        if (!key.none() && !display_.showsNotice()) return true;
    }
    return false;
}

short TerminalKeyboard::waitForInput() {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session_.wakeFd(), POLLIN, 0}};
    TerminalSession::setWaiting(true);
    const int ready = ::poll(fds, 2, -1);
    TerminalSession::setWaiting(false);
    if (ready > 0 && fds[1].revents != 0) session_.drainWakeFd();
    // Also after EINTR: the signal that interrupted the wait has set its flag.
    display_.serviceSignals();
    return ready > 0 ? fds[0].revents : 0;
}

KeyPress TerminalKeyboard::poll() {
    if (!session_.active() || !decoder_) return pollAfterEnd();
    display_.serviceSignals();
    KeyPress key;
    if (!decoder_->settled() && takeKey(key)) return key;

    const short revents = waitForInput();
    if ((revents & POLLIN) != 0 && takeKey(key)) return key;
    // The terminal is gone (its window closed without a SIGHUP reaching us):
    // end as for SIGHUP rather than wake at once for ever.
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) session_.hangUp();
    return {};
}

KeyPress TerminalKeyboard::pollAfterEnd() {
    // Curses has ended (the program is on its way out): a wgetch now would
    // enter curses mode again, so read the bytes as they come.
    const short revents = waitForInput();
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
    napms(500);
    flushinp();
    if (decoder_) decoder_->clear();
}

}  // namespace questioneer
