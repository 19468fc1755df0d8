#include "platform/TerminalDisplay.h"

#include <algorithm>
#include <string>

#include "platform/Curses.h"
#include "platform/GlyphMap.h"
#include "platform/TerminalSession.h"

namespace questioneer {

TerminalDisplay::TerminalDisplay(TerminalSession& session) : session_(session) {
    if (!session_.active()) return;
    // A refresh sends its few cells whole: without this ncurses polls the
    // keyboard during each one (to cut it short for a key typed meanwhile)
    // and writes it out in pieces.
    typeahead(-1);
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
    const bool changed = takeChanges(screen);
    const bool moved = !(cursor == cursor_);
    cursor_ = cursor;
    if (!(changed || moved) || !fits()) return;
    placeCursor();
    refresh();
}

bool TerminalDisplay::takeChanges(const Screen& screen) {
    const bool shown = fits();
    bool changed = false;
    for (int r = 1; r <= Screen::kRows; ++r) {
        if (!screen.rowChangedSince(r, seen_)) continue;
        for (int c = 1; c <= width_; ++c) {
            if (!screen.cellChangedSince(r, c, seen_)) continue;
            frame_[r - 1][c - 1] = screen.cell(r, c);
            changed = true;
            if (shown && r <= shownRows_) drawCell(r, c);
        }
    }
    seen_ = screen.version();
    return changed;
}

void TerminalDisplay::restore() {
    session_.end();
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
    if (noticeWasShown && !showsNotice()) flushinp();
    // The terminal may have reflowed or kept stale cells: send everything.
    clearok(curscr, TRUE);
    if (haveFrame_) drawAll();
}

void TerminalDisplay::drawAll() {
    const int rows = session_.rows();
    const int columns = session_.columns();
    // A terminal of 24 rows shows rows 1-24: row 25 is never written.
    shownRows_ = std::min(rows, Screen::kRows);
    top_ = std::max(0, (rows - Screen::kRows) / 2);
    left_ = std::max(0, (columns - width_) / 2);
    if (!fits()) {
        fillBorder(0);
        drawNotice(width_);
        return;
    }
    fillBorder(border_);
    for (int r = 1; r <= shownRows_; ++r) {
        for (int c = 1; c <= width_; ++c) drawCell(r, c);
    }
    placeCursor();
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
    leaveok(stdscr, TRUE);
    if (cursorShown_ != 0) curs_set(0);
    cursorShown_ = 0;
    refresh();
}

// The whole terminal is erased to a blank in the border colour (as the
// window's background, so that a terminal that erases in the current colour
// gets one clear, not a blank per cell); the screen is then drawn over it.
// Border 0 (black, the default) leaves the terminal's own background.
void TerminalDisplay::fillBorder(int border) {
    int pair = 0;
    if (border != 0 && depth_ != ColorDepth::None) {
        pair = borderPair(border);
        // Eight colours have no pairs to spare: a blank shows only its
        // background, so any pair with that background does (bright as dim).
        if (depth_ == ColorDepth::Eight || pair >= pairs_) pair = cellPair(0, border % 8, depth_);
    }
    cchar_t blank;
    wchar_t text[2] = {L' ', 0};
    setcchar(&blank, text, A_NORMAL, 0, &pair);
    bkgrndset(&blank);
    erase();
}

void TerminalDisplay::drawCell(int row, int column) {
    const Cell& cell = frame_[row - 1][column - 1];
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
    mvadd_wch(top_ + row - 1, left_ + column - 1, &glyph);
}

// With the cursor hidden, ncurses is told not to park it anywhere
// (leaveok): it stays where the last cell was written, which costs no bytes
// and is often just where the next typed letter goes.
void TerminalDisplay::placeCursor() {
    const bool visible = cursor_.visible && cursor_.row <= shownRows_;
    leaveok(stdscr, visible ? FALSE : TRUE);
    // Column W+1 is the pending-wrap position: the cursor shows on column W.
    if (visible) move(top_ + cursor_.row - 1, left_ + cursor_.column - 1);
    const int state = visible ? 1 : 0;
    if (state != cursorShown_) curs_set(state);
    cursorShown_ = state;
}

}  // namespace questioneer
