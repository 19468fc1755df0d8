#pragma once

#include <chrono>
#include <optional>

#include "console/Display.h"
#include "platform/BellPacer.h"
#include "platform/FramePainter.h"

namespace questioneer {

class TerminalSession;

// Shows the screen model in the session's terminal (see FramePainter), and
// follows the terminal: a resize, or a continue after a stop, draws
// everything again at once. Keys typed while the terminal is too small for
// the screen are dropped.
class TerminalDisplay : public Display {
public:
    explicit TerminalDisplay(TerminalSession& session);

    void present(const Screen& screen) override;
    void restore() override;

    // Looks at the signals that arrived: a resize draws the last frame
    // again at once (a termination signal ends the process).
    void serviceSignals();
    // Whether the terminal shows the notice that it is too small, as last
    // drawn (a resize counts once serviceSignals has acted on it).
    bool showsNotice() const { return painter_.showsNotice(); }
    // Takes the terminal's new size and draws the last frame again.
    void repaint();
    // Rings the terminal's bell, in turn with the screen's output: at once,
    // or when the bell before it has had its quarter second (see BellPacer).
    void bell();
    // Rings a bell that waited and is due now.
    void ringDueBell();
    // When a waiting bell is due: the keyboard wakes for it.
    std::optional<std::chrono::steady_clock::time_point> nextBell() const { return pacer_.next(); }

private:
    TerminalSession& session_;
    FramePainter painter_;
    BellPacer pacer_;
};

}  // namespace questioneer
