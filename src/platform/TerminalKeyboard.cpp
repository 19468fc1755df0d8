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

bool TerminalKeyboard::takeKey(KeyPress& key) {
    for (int i = 0; i < kMaxSkipped; ++i) {
        if (!decoder_->read(key)) return false;
        if (!key.none()) return true;
    }
    return false;
}

KeyPress TerminalKeyboard::poll() {
    if (!session_.active() || !decoder_) return pollAfterEnd();
    display_.serviceSignals();
    KeyPress key;
    if (takeKey(key)) return key;

    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session_.wakeFd(), POLLIN, 0}};
    TerminalSession::setWaiting(true);
    int ready = ::poll(fds, 2, kIdleWaitMs);
    TerminalSession::setWaiting(false);
    display_.serviceSignals();
    if (ready <= 0) return {};
    if ((fds[0].revents & POLLIN) != 0 && takeKey(key)) return key;
    // The terminal is gone (its window closed without a SIGHUP reaching us):
    // end as for SIGHUP rather than wake at once for ever.
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) session_.hangUp();
    return {};
}

KeyPress TerminalKeyboard::pollAfterEnd() {
    // Curses has ended (the program is on its way out): a wgetch now would
    // enter curses mode again, so read the bytes as they come.
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, kIdleWaitMs) <= 0 || (fd.revents & POLLIN) == 0) return {};
    unsigned char byte = 0;
    if (read(STDIN_FILENO, &byte, 1) != 1 || byte == 0) return {};
    return KeyPress::character(byte);
}

void TerminalKeyboard::pauseAndFlush() {
    if (!session_.active()) return;
    napms(500);
    flushinp();
    if (decoder_) decoder_->clear();
}

}  // namespace questioneer
