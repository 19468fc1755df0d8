#pragma once

#include <optional>

#include "console/Devices.h"
#include "console/Screen.h"
#include "platform/ColorMap.h"

namespace questioneer {

class TerminalSession;

// Shows the screen model in the terminal: centred, every cell as the
// Unicode glyph of its code page 437 byte in its PC colours, the cursor only
// while a line is typed. A terminal too small for the screen shows a
// one-line notice instead until it grows.
class TerminalDisplay : public Display {
public:
    explicit TerminalDisplay(TerminalSession& session);

    void present(const Screen& screen) override;
    void restore() override;

    // Looks at the signals that arrived: a resize draws the last frame
    // again at once (a termination signal ends the process).
    void serviceSignals();
    // Takes the terminal's new size and draws the last frame again.
    void repaint();

private:
    struct Layout {
        int rows = -1;
        int columns = -1;
        int width = -1;
        int border = -1;
        bool operator==(const Layout&) const = default;
    };

    void initPairs();
    void draw();
    void drawNotice(int width);
    void fillBorder(int border);
    void drawCell(int y, int x, const Cell& cell);
    void placeCursor(int top, int left, int shownRows);

    TerminalSession& session_;
    ColorDepth depth_ = ColorDepth::None;
    int pairs_ = 0;
    std::optional<Screen> frame_;
    Layout layout_;
    int cursorState_ = -1;
};

}  // namespace questioneer
