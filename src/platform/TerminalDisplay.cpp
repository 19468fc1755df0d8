#include "platform/TerminalDisplay.h"

#include "platform/TerminalSession.h"

namespace questioneer {

TerminalDisplay::TerminalDisplay(TerminalSession& session)
    : session_(session), painter_(session.terminfo(), session.rows(), session.columns()) {}

void TerminalDisplay::present(const Screen& screen) {
    if (!session_.active()) return;
    serviceSignals();
    ringDueBell();
    session_.output(painter_.present(screen));
}

void TerminalDisplay::restore() {
    session_.end();
}

void TerminalDisplay::bell() {
    if (pacer_.ask(std::chrono::steady_clock::now())) session_.output(painter_.bell());
}

void TerminalDisplay::ringDueBell() {
    if (pacer_.due(std::chrono::steady_clock::now())) session_.output(painter_.bell());
}

void TerminalDisplay::serviceSignals() {
    if (session_.handleSignals()) repaint();
}

void TerminalDisplay::repaint() {
    if (!session_.active()) return;
    const bool noticeWasShown = showsNotice();
    session_.applySize();
    const std::string_view frame = painter_.resize(session_.rows(), session_.columns());
    // Keys typed while the notice was up, not yet read, were typed blind:
    // they go with it, before the screen shows again (the keyboard drops
    // those it reads under the notice).
    if (noticeWasShown && !showsNotice()) session_.flushInput();
    session_.output(frame);
}

}  // namespace questioneer
