#pragma once

#include <array>
#include <cstdint>

#include "console/Devices.h"
#include "console/Screen.h"
#include "platform/ColorMap.h"
#include "platform/TerminalRenderer.h"

namespace questioneer {

class TerminalSession;

// Shows the screen model in the terminal: centred, every cell as the
// Unicode glyph of its code page 437 byte in its PC colours, the terminal
// around it in the border colour, the cursor only while a line is typed. A
// terminal too small for the screen shows a one-line notice instead until it
// grows; keys typed meanwhile are dropped.
//
// A key costs what it changes: only the cells the model stamped since the
// last present go to the renderer, which writes only those the terminal
// does not already show. A new width, a new border, a resize or a continue
// after a stop draws everything again.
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
    bool showsNotice() const { return haveFrame_ && !fits(); }
    // Takes the terminal's new size and draws the last frame again.
    void repaint();
    // Rings the terminal's bell, in turn with the screen's output.
    void bell();

private:
    struct CursorState {
        int row = 0;
        int column = 0;
        bool visible = false;
        bool operator==(const CursorState&) const = default;
    };

    bool fits() const;
    // Copies the changed cells into the frame and hands them to the
    // renderer when the frame is shown.
    void takeChanges(const Screen& screen);
    void drawAll();
    void drawNotice();
    void drawCell(int row, int column);
    void placeCursor();
    void send();
    Look lookOf(const Cell& cell, char32_t& glyph) const;
    Look borderLook() const;

    TerminalSession& session_;
    ColorDepth depth_ = ColorDepth::None;
    TerminalRenderer renderer_;

    // The model as last presented: what the terminal shows once it fits.
    bool haveFrame_ = false;
    std::uint64_t seen_ = 0;
    int width_ = 0;
    int border_ = 0;
    CursorState cursor_;
    std::array<std::array<Cell, Screen::kMaxWidth>, Screen::kRows> frame_{};

    // Where the frame stands in the terminal, as last drawn.
    int top_ = 0;
    int left_ = 0;
    int shownRows_ = 0;
};

}  // namespace questioneer
