#include "platform/TerminalDisplay.h"

#include <algorithm>
#include <string>

#include "platform/GlyphMap.h"
#include "platform/TerminalSession.h"

namespace questioneer {

TerminalDisplay::TerminalDisplay(TerminalSession& session)
    : session_(session),
      depth_(colorDepthFor(session.terminfo().number("colors"))),
      renderer_(session.terminfo(), session.rows(), session.columns()) {}

bool TerminalDisplay::fits() const {
    return session_.columns() >= width_ && session_.rows() >= Screen::kTextRows;
}

void TerminalDisplay::present(const Screen& screen) {
    if (!session_.active()) return;
    serviceSignals();
    const CursorState cursor{screen.row(), std::min(screen.column(), screen.width()),
                             screen.cursorVisible()};
    if (!haveFrame_ || screen.width() != width_ || screen.border() != border_) {
        haveFrame_ = true;
        width_ = screen.width();
        border_ = screen.border();
        for (int r = 1; r <= Screen::kRows; ++r) {
            for (int c = 1; c <= width_; ++c) frame_[r - 1][c - 1] = screen.cell(r, c);
        }
        seen_ = screen.version();
        cursor_ = cursor;
        drawAll();
        return;
    }
    takeChanges(screen);
    cursor_ = cursor;
    if (!fits()) return;
    placeCursor();
    send();
}

void TerminalDisplay::takeChanges(const Screen& screen) {
    const bool shown = fits();
    for (int r = 1; r <= Screen::kRows; ++r) {
        if (!screen.rowChangedSince(r, seen_)) continue;
        for (int c = 1; c <= width_; ++c) {
            if (!screen.cellChangedSince(r, c, seen_)) continue;
            frame_[r - 1][c - 1] = screen.cell(r, c);
            if (shown && r <= shownRows_) drawCell(r, c);
        }
    }
    seen_ = screen.version();
}

void TerminalDisplay::restore() {
    session_.end();
}

void TerminalDisplay::bell() {
    renderer_.bell();
    send();
}

void TerminalDisplay::serviceSignals() {
    if (session_.handleSignals()) repaint();
}

void TerminalDisplay::repaint() {
    if (!session_.active()) return;
    const bool noticeWasShown = showsNotice();
    session_.applySize();
    // Keys typed while the notice was up, not yet read, were typed blind:
    // they go with it, before the screen shows again (the keyboard drops
    // those it reads under the notice).
    if (noticeWasShown && !showsNotice()) session_.flushInput();
    // The terminal may have reflowed or kept stale cells: send everything.
    renderer_.resize(session_.rows(), session_.columns());
    if (haveFrame_) drawAll();
}

Look TerminalDisplay::borderLook() const {
    // Border 0 (black, the default) leaves the terminal's own background.
    if (border_ == 0 || depth_ == ColorDepth::None) return Look{};
    const int colour = terminalColor(border_, depth_);
    // Eight colours have no bright background: a blank shows only its
    // background, so the dark one does.
    if (depth_ == ColorDepth::Eight) return Look{terminalColor(0, depth_), colour};
    return Look{colour, colour};
}

void TerminalDisplay::drawAll() {
    const int rows = session_.rows();
    const int columns = session_.columns();
    // A terminal of 24 rows shows rows 1-24: row 25 is never written.
    shownRows_ = std::min(rows, Screen::kRows);
    top_ = std::max(0, (rows - Screen::kRows) / 2);
    left_ = std::max(0, (columns - width_) / 2);
    if (!fits()) {
        drawNotice();
        return;
    }
    // The whole terminal is erased in the border colour where the terminal
    // erases in the current colour; where it does not, the blanks are put.
    const Look blank = borderLook();
    renderer_.erase(blank);
    for (int r = 0; r < rows; ++r) {
        const bool screenRow = r >= top_ && r < top_ + shownRows_;
        for (int c = 0; c < columns; ++c) {
            if (screenRow && c >= left_ && c < left_ + width_) continue;
            renderer_.put(r, c, U' ', blank);
        }
    }
    for (int r = 1; r <= shownRows_; ++r) {
        for (int c = 1; c <= width_; ++c) drawCell(r, c);
    }
    placeCursor();
    send();
}

void TerminalDisplay::drawNotice() {
    const std::string size = std::to_string(width_) + "x" + std::to_string(Screen::kTextRows);
    std::string notice = "Please enlarge the terminal to " + size;
    if (static_cast<int>(notice.size()) > session_.columns()) notice = "Enlarge to " + size;
    renderer_.erase(Look{});
    Look look;
    if (depth_ != ColorDepth::None) look = Look{terminalColor(7, depth_), terminalColor(0, depth_)};
    const int length = std::min(static_cast<int>(notice.size()), session_.columns());
    for (int c = 0; c < length; ++c) {
        renderer_.put(0, c, static_cast<unsigned char>(notice[static_cast<std::size_t>(c)]), look);
    }
    renderer_.placeCursor(false, 0, 0);
    send();
}

Look TerminalDisplay::lookOf(const Cell& cell, char32_t& glyph) const {
    glyph = terminalGlyph(cell.ch);
    Look look;
    look.blink = cell.blink;
    if (depth_ == ColorDepth::None) {
        look.reverse = cell.bg != 0;
        look.bold = cell.fg >= 8;
        return look;
    }
    look.fg = terminalColor(cell.fg, depth_);
    look.bg = terminalColor(cell.bg, depth_);
    look.bold = drawnBold(cell.fg, depth_);
    return look;
}

void TerminalDisplay::drawCell(int row, int column) {
    char32_t glyph = U' ';
    const Look look = lookOf(frame_[row - 1][column - 1], glyph);
    renderer_.put(top_ + row - 1, left_ + column - 1, glyph, look);
}

// With the cursor hidden it stays where the last cell was written, which
// costs no bytes and is often just where the next typed letter goes.
void TerminalDisplay::placeCursor() {
    const bool visible = cursor_.visible && cursor_.row <= shownRows_;
    // Column W+1 is the pending-wrap position: the cursor shows on column W.
    renderer_.placeCursor(visible, top_ + cursor_.row - 1, left_ + cursor_.column - 1);
}

void TerminalDisplay::send() {
    session_.output(renderer_.take());
}

}  // namespace questioneer
