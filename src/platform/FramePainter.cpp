#include "platform/FramePainter.h"

#include <algorithm>
#include <string>

#include "platform/GlyphMap.h"
#include "platform/Terminfo.h"

namespace questioneer {

FramePainter::FramePainter(const Terminfo& info, int rows, int columns)
    : depth_(colorDepthFor(info.number("colors"))),
      renderer_(info, rows, columns),
      rows_(rows),
      columns_(columns) {}

std::string_view FramePainter::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    // The terminal may have reflowed or kept stale cells: everything again.
    renderer_.resize(rows, columns);
    if (haveFrame_) drawAll();
    return renderer_.take();
}

std::string_view FramePainter::bell() {
    renderer_.bell();
    return renderer_.take();
}

bool FramePainter::fits() const {
    return columns_ >= width_ && rows_ >= Screen::kTextRows;
}

std::string_view FramePainter::present(const Screen& screen) {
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
        return renderer_.take();
    }
    takeChanges(screen);
    cursor_ = cursor;
    if (fits()) placeCursor();
    return renderer_.take();
}

void FramePainter::takeChanges(const Screen& screen) {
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

Look FramePainter::borderLook() const {
    // Border 0 (black, the default) leaves the terminal's own background.
    if (border_ == 0 || depth_ == ColorDepth::None) return Look{};
    const int colour = terminalColor(border_, depth_);
    // Eight colours have no bright background: a blank shows only its
    // background, so the dark one does.
    if (depth_ == ColorDepth::Eight) return Look{terminalColor(0, depth_), colour};
    return Look{colour, colour};
}

void FramePainter::drawAll() {
    const int rows = rows_;
    const int columns = columns_;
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
}

void FramePainter::drawNotice() {
    const std::string size = std::to_string(width_) + "x" + std::to_string(Screen::kTextRows);
    std::string notice = "Please enlarge the terminal to " + size;
    if (static_cast<int>(notice.size()) > columns_) notice = "Enlarge to " + size;
    renderer_.erase(Look{});
    Look look;
    if (depth_ != ColorDepth::None) look = Look{terminalColor(7, depth_), terminalColor(0, depth_)};
    const int length = std::min(static_cast<int>(notice.size()), columns_);
    for (int c = 0; c < length; ++c) {
        renderer_.put(0, c, static_cast<unsigned char>(notice[static_cast<std::size_t>(c)]), look);
    }
    renderer_.placeCursor(false, 0, 0);
}

Look FramePainter::lookOf(const Cell& cell, char32_t& glyph) const {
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

void FramePainter::drawCell(int row, int column) {
    char32_t glyph = U' ';
    const Look look = lookOf(frame_[row - 1][column - 1], glyph);
    renderer_.put(top_ + row - 1, left_ + column - 1, glyph, look);
}

// With the cursor hidden it stays where the last cell was written, which
// costs no bytes and is often just where the next typed letter goes.
void FramePainter::placeCursor() {
    const bool visible = cursor_.visible && cursor_.row <= shownRows_;
    // Column W+1 is the pending-wrap position: the cursor shows on column W.
    renderer_.placeCursor(visible, top_ + cursor_.row - 1, left_ + cursor_.column - 1);
}

}  // namespace questioneer
