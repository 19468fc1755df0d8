/*
 * Turns written bytes into cells of the grid. Text passes byte by byte to put, which stores a
 * glyph and advances the column, or to control, which moves the cursor, clears or rings. After the
 * last cell of a row put leaves the column at W+1, so the wrap happens only when another glyph
 * arrives. Cell changes end in set, which stamps just the cells that differ. Colours are read when
 * a cell is written, so setColors must come before the text or the clear that is to show them.
 */
#include "console/Screen.h"

#include <algorithm>

#include "console/Cp437.h"

namespace questioneer {

namespace {
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kTabChar = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kHome = 11;
constexpr std::uint8_t kFormFeed = 12;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kRight = 28;
constexpr std::uint8_t kLeft = 29;
constexpr std::uint8_t kUp = 30;
constexpr std::uint8_t kDown = 31;

constexpr int kTabStop = 8;
constexpr int kZoneWidth = 14;

// Bytes below 32 that are not listed here are shown as glyphs by write.
bool actsAsControl(std::uint8_t ch) {
    switch (ch) {
        case kBell:
        case kTabChar:
        case kLineFeed:
        case kHome:
        case kFormFeed:
        case kCarriageReturn:
        case kRight:
        case kLeft:
        case kUp:
        case kDown:
            return true;
        default:
            return false;
    }
}
}  // namespace

Screen::Screen(int width) : width_(width) {}

void Screen::setWidth(int width) {
    if (width == width_) return;
    width_ = width;
    fg_ = 7;
    bg_ = 0;
    border_ = 0;
    // Cell{} and not blankCell: its defaults are the grey on black that the colours were just
    // reset to.
    for (int r = 0; r < kRows; ++r) fillRow(r, Cell{});
    row_ = 1;
    column_ = 1;
}

void Screen::setColors(int fg, int bg, int border) {
    fg_ = fg;
    bg_ = bg;
    border_ = border;
}

Cell Screen::blankCell() const {
    // Foregrounds 16-31 are colours 0-15 blinking, and backgrounds 8-15 fold onto 0-7: colours 20
    // and 9 give a blinking 4 on 1.
    return Cell{' ', static_cast<std::uint8_t>(fg_ % 16), static_cast<std::uint8_t>(bg_ % 8),
                fg_ >= 16};
}

void Screen::fillRow(int row, const Cell& cell) {
    // At width 40 the hidden columns are filled too, so no old text waits there.
    for (int c = 0; c < kMaxWidth; ++c) set(row, c, cell);
}

void Screen::clear() {
    const Cell blank = blankCell();
    for (int r = 0; r < kRows; ++r) fillRow(r, blank);
    row_ = 1;
    column_ = 1;
}

void Screen::clearTextArea() {
    const Cell blank = blankCell();
    for (int r = 0; r < kTextRows; ++r) fillRow(r, blank);
    row_ = 1;
    column_ = 1;
}

void Screen::moveTo(int row, int column) {
    row_ = row;
    column_ = column;
}

int Screen::room() const {
    return column_ > width_ ? 0 : width_ - column_ + 1;
}

void Screen::write(std::string_view text, const std::function<void()>& bell) {
    // A piece moves to the next row whole, unless it already starts in column 1. At width 80 and
    // column 75 the room is 6: six bytes stay and end at column 81, seven move. Control bytes
    // count towards the length, and an empty text never moves.
    if (static_cast<int>(text.size()) > room() && column_ != 1) lineEnd();
    for (char c : text) {
        const auto ch = static_cast<std::uint8_t>(c);
        if (actsAsControl(ch)) {
            control(ch, bell);
        } else {
            put(ch);
        }
    }
}

void Screen::writeGlyphs(std::string_view text) {
    if (static_cast<int>(text.size()) > room() && column_ != 1) lineEnd();
    for (char c : text) put(static_cast<std::uint8_t>(c));
}

void Screen::put(std::uint8_t ch) {
    if (column_ > width_) lineEnd();
    Cell cell = blankCell();
    cell.ch = ch;
    set(row_ - 1, column_ - 1, cell);
    ++column_;
}

void Screen::lineEnd() {
    if (row_ >= kTextRows) {
        // Row 25 lies outside the text area: a line end there also lands on row 24.
        scroll();
        row_ = kTextRows;
    } else {
        ++row_;
    }
    column_ = 1;
}

void Screen::scroll() {
    // Cell by cell, so that only the cells that look different are stamped.
    for (int r = 0; r + 1 < kTextRows; ++r) {
        // Going from the top down, each row is read before it is overwritten.
        for (int c = 0; c < kMaxWidth; ++c) set(r, c, cells_[r + 1][c]);
    }
    fillRow(kTextRows - 1, blankCell());
}

void Screen::nextZone() {
    // Columns 1-14 lead to 15, and column 15 to 29. At width 80, column 57 leads to 71, whose zone
    // would end at 84, so the line ends instead.
    const int zone = ((column_ - 1) / kZoneWidth + 1) * kZoneWidth + 1;
    if (zone + kZoneWidth - 1 > width_) {
        lineEnd();
        return;
    }
    while (column_ < zone) put(' ');
}

// The pending-wrap position only matters to characters that are written: a
// line end there is one line end, and the cursor moves start from the visible
// cursor in column W.
void Screen::control(std::uint8_t ch, const std::function<void()>& bell) {
    const int visibleColumn = std::min(column_, width_);
    switch (ch) {
        case kBell:
            if (bell) bell();
            break;
        case kTabChar:
            // At least one blank is written, so column 9 goes on to 17. From column 80 the single
            // blank leaves the wrap pending.
            do {
                put(' ');
            } while ((column_ - 1) % kTabStop != 0);
            break;
        case kLineFeed:
        // Each of the two is a full line end, so the pair of them moves down two rows.
        case kCarriageReturn:
            lineEnd();
            break;
        case kHome:
            moveTo(1, 1);
            break;
        case kFormFeed:
            clearTextArea();
            break;
        case kRight:
            if (visibleColumn < width_) {
                column_ = visibleColumn + 1;
            } else if (row_ < kTextRows) {
                ++row_;
                column_ = 1;
            } else {
                // In the last column of row 24 the cursor stays put and nothing scrolls, but a
                // pending wrap is dropped.
                column_ = visibleColumn;
            }
            break;
        case kLeft:
            if (visibleColumn > 1) {
                column_ = visibleColumn - 1;
            } else if (row_ > 1) {
                // Going left from column 1 lands at the end of the row above; at 1,1 nothing
                // moves.
                --row_;
                column_ = width_;
            }
            break;
        case kUp:
            column_ = visibleColumn;
            if (row_ > 1) --row_;
            break;
        case kDown:
            column_ = visibleColumn;
            if (row_ < kTextRows) ++row_;
            break;
        default:
            break;
    }
}

std::string Screen::rowBytes(int row) const {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(width_));
    for (int c = 0; c < width_; ++c) bytes.push_back(static_cast<char>(cells_[row - 1][c].ch));
    return bytes;
}

std::string Screen::rowText(int row) const {
    return cp437ToUtf8(rowBytes(row));
}

std::string Screen::dump() const {
    std::string text;
    for (int r = 1; r <= kRows; ++r) {
        text += rowText(r);
        text += '\n';
    }
    return text;
}

}  // namespace questioneer
