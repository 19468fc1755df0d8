#include "platform/TerminalDisplay.h"

#include <algorithm>
#include <string>

#include "platform/Curses.h"
#include "platform/GlyphMap.h"
#include "platform/TerminalSession.h"

namespace questioneer {

namespace {

bool sameFrame(const Screen& a, const Screen& b) {
    if (a.width() != b.width() || a.border() != b.border() ||
        a.cursorVisible() != b.cursorVisible() || a.row() != b.row() || a.column() != b.column()) {
        return false;
    }
    for (int r = 1; r <= Screen::kRows; ++r) {
        for (int c = 1; c <= a.width(); ++c) {
            if (!(a.cell(r, c) == b.cell(r, c))) return false;
        }
    }
    return true;
}

}  // namespace

TerminalDisplay::TerminalDisplay(TerminalSession& session) : session_(session) {
    if (!session_.active()) return;
    depth_ = colorDepthFor(has_colors(), COLORS);
    pairs_ = COLOR_PAIRS;
    initPairs();
}

void TerminalDisplay::initPairs() {
    if (depth_ == ColorDepth::None) return;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            int pair = cellPair(fg, bg, depth_);
            if (pair < pairs_) {
                init_extended_pair(pair, terminalColor(fg, depth_), terminalColor(bg, depth_));
            }
        }
    }
    for (int border = 0; border < 16; ++border) {
        int pair = borderPair(border);
        int color = terminalColor(border, depth_);
        if (depth_ != ColorDepth::Eight && pair < pairs_) init_extended_pair(pair, color, color);
    }
}

void TerminalDisplay::present(const Screen& screen) {
    if (!session_.active()) return;
    serviceSignals();
    if (frame_ && sameFrame(*frame_, screen)) return;
    frame_ = screen;
    draw();
}

void TerminalDisplay::restore() {
    session_.end();
}

void TerminalDisplay::serviceSignals() {
    if (session_.handleSignals()) repaint();
}

void TerminalDisplay::repaint() {
    if (!session_.active()) return;
    session_.applySize();
    // The terminal may have reflowed or kept stale cells: send everything.
    clearok(curscr, TRUE);
    layout_ = Layout{};
    if (frame_) draw();
}

void TerminalDisplay::draw() {
    const Screen& frame = *frame_;
    const int rows = session_.rows();
    const int columns = session_.columns();
    const int width = frame.width();
    Layout now{rows, columns, width, frame.border()};
    if (!(now == layout_)) {
        erase();
        layout_ = now;
        if (columns >= width && rows >= Screen::kTextRows) fillBorder(frame.border());
    }
    if (columns < width || rows < Screen::kTextRows) {
        drawNotice(width);
        return;
    }
    // A terminal of 24 rows shows rows 1-24: row 25 is never written.
    const int shownRows = std::min(rows, Screen::kRows);
    const int top = std::max(0, (rows - Screen::kRows) / 2);
    const int left = std::max(0, (columns - width) / 2);
    for (int r = 1; r <= shownRows; ++r) {
        for (int c = 1; c <= width; ++c) drawCell(top + r - 1, left + c - 1, frame.cell(r, c));
    }
    placeCursor(top, left, shownRows);
    refresh();
}

void TerminalDisplay::drawNotice(int width) {
    std::string size = std::to_string(width) + "x" + std::to_string(Screen::kTextRows);
    std::string notice = "Please enlarge the terminal to " + size;
    if (static_cast<int>(notice.size()) > session_.columns()) notice = "Enlarge to " + size;
    int pair = depth_ == ColorDepth::None ? 0 : cellPair(7, 0, depth_);
    attr_set(A_NORMAL, static_cast<short>(pair), &pair);
    mvaddnstr(0, 0, notice.c_str(), std::max(0, session_.columns()));
    attr_set(A_NORMAL, 0, nullptr);
    if (cursorState_ != 0) curs_set(0);
    cursorState_ = 0;
    refresh();
}

void TerminalDisplay::fillBorder(int border) {
    // The default border (black) leaves the terminal's own background.
    if (border == 0 || depth_ == ColorDepth::None || depth_ == ColorDepth::Eight) return;
    int pair = borderPair(border);
    if (pair >= pairs_) return;
    cchar_t blank;
    wchar_t text[2] = {L' ', 0};
    setcchar(&blank, text, A_NORMAL, 0, &pair);
    for (int y = 0; y < session_.rows(); ++y) {
        for (int x = 0; x < session_.columns(); ++x) mvadd_wch(y, x, &blank);
    }
}

void TerminalDisplay::drawCell(int y, int x, const Cell& cell) {
    wchar_t text[2] = {static_cast<wchar_t>(terminalGlyph(cell.ch)), 0};
    attr_t attrs = cell.blink ? A_BLINK : A_NORMAL;
    int pair = 0;
    if (depth_ == ColorDepth::None) {
        if (cell.bg != 0) attrs |= A_REVERSE;
        if (cell.fg >= 8) attrs |= A_BOLD;
    } else {
        if (drawnBold(cell.fg, depth_)) attrs |= A_BOLD;
        pair = cellPair(cell.fg, cell.bg, depth_);
        if (pair >= pairs_) {
            // Eight colours offer 63 pairs for 64 combinations: grey text on
            // grey is shown as black on grey (and as a blank when not bright).
            pair = cellPair(0, cell.bg, depth_);
            if (cell.fg < 8) text[0] = L' ';
            attrs &= ~static_cast<attr_t>(A_BOLD);
        }
    }
    cchar_t glyph;
    setcchar(&glyph, text, attrs, 0, &pair);
    mvadd_wch(y, x, &glyph);
}

void TerminalDisplay::placeCursor(int top, int left, int shownRows) {
    const Screen& frame = *frame_;
    // Column W+1 is the pending-wrap position: the cursor shows on column W.
    int column = std::min(frame.column(), frame.width());
    bool visible = frame.cursorVisible() && frame.row() <= shownRows;
    if (visible) move(top + frame.row() - 1, left + column - 1);
    int state = visible ? 1 : 0;
    if (state != cursorState_) curs_set(state);
    cursorState_ = state;
}

}  // namespace questioneer
