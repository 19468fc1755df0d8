#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/Screen.h"
#include "platform/ColorMap.h"
#include "platform/TerminalRenderer.h"

namespace questioneer {

class Terminfo;

// The bytes that show the screen model in a terminal of a given size:
// centred, every cell as the Unicode glyph of its code page 437 byte in its
// PC colours, the terminal around it in the border colour, the cursor only
// while a line is typed. A terminal too small for the screen shows a
// one-line notice instead until it grows.
//
// A key costs what it changes: only the cells the model stamped since the
// last frame go to the renderer, which writes only those the terminal does
// not already show. A new width, a new border or a new terminal size draws
// everything again. No terminal here: the caller sends the bytes.
class FramePainter {
public:
    FramePainter(const Terminfo& info, int rows, int columns);

    // The bytes of the next frame ("" when nothing changed), valid until
    // the next call.
    std::string_view present(const Screen& screen);
    // The terminal has this size now (or may show anything): the bytes that
    // draw the last frame again, whole.
    std::string_view resize(int rows, int columns);
    std::string_view bell();
    // Whether the terminal shows the notice that it is too small.
    bool showsNotice() const { return haveFrame_ && !fits(); }

private:
    struct CursorState {
        int row = 0;
        int column = 0;
        bool visible = false;
        bool operator==(const CursorState&) const = default;
    };

    bool fits() const;
    void takeChanges(const Screen& screen);
    void drawAll();
    void drawNotice();
    void drawCell(int row, int column);
    void placeCursor();
    Look lookOf(const Cell& cell, char32_t& glyph) const;
    Look borderLook() const;

    ColorDepth depth_;
    TerminalRenderer renderer_;
    int rows_;
    int columns_;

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
