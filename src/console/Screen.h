#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace questioneer {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t fg = 7;  // 0-15
    std::uint8_t bg = 0;  // 0-7
    bool blink = false;
    bool operator==(const Cell&) const = default;
};

// The PC text screen: 25 rows of 40 or 80 cells, the cursor, the current
// colours, and every rule of where written text goes. It knows nothing of
// terminals. Rows and columns count from 1; the cursor column may be W+1
// (the pending-wrap position). Arguments are assumed valid: the Console
// checks them first.
//
// The screen also knows which cells changed: every cell whose character or
// attribute becomes different is stamped with a new version number, so a
// display that remembers the version it last showed hands the host only the
// cells changed since (the cursor, colours and width it compares itself).
class Screen {
public:
    static constexpr int kRows = 25;
    static constexpr int kTextRows = 24;  // scrolling moves rows 1-24 only
    static constexpr int kMaxWidth = 80;

    explicit Screen(int width = 80);

    int width() const { return width_; }
    int row() const { return row_; }
    int column() const { return column_; }
    int foreground() const { return fg_; }  // 0-31
    int background() const { return bg_; }  // 0-15
    int border() const { return border_; }  // 0-15
    bool cursorVisible() const { return cursorVisible_; }
    const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }

    // The stamp of the latest change to any cell; 0 before the first.
    std::uint64_t version() const { return version_; }
    // Whether a cell of the row, or that one cell, changed after `version`.
    bool rowChangedSince(int row, std::uint64_t version) const {
        return rowVersion_[row - 1] > version;
    }
    bool cellChangedSince(int row, int column, std::uint64_t version) const {
        return cellVersion_[row - 1][column - 1] > version;
    }

    // A change of width clears to grey on black, border 0, cursor 1,1; the same width does nothing.
    void setWidth(int width);
    void setColors(int fg, int bg, int border);
    void clear();  // all 25 rows in the current colours, cursor 1,1
    void moveTo(int row, int column);
    void setCursorVisible(bool visible) { cursorVisible_ = visible; }

    // Writes one piece of text by the writing rules (moving a piece that does
    // not fit, pending wrap, control characters). `bell` is called for byte 7.
    void write(std::string_view text, const std::function<void()>& bell = {});
    // The same rules, but every byte is shown as its glyph: none acts as a
    // control character. For texts that come from the disk.
    void writeGlyphs(std::string_view text);
    void lineEnd();
    // Blanks up to the next print zone (columns 14k+1), or a line end when
    // those blanks and 14 more columns would not fit.
    void nextZone();

    // The row's characters as bytes (code page 437), W of them.
    std::string rowBytes(int row) const;
    // The row as UTF-8 text, for tests and diagnostics.
    std::string rowText(int row) const;
    // All 25 rows as UTF-8 text, one per line.
    std::string dump() const;

private:
    // Every change of a cell goes through here (0-based), so that it is stamped.
    void set(int row, int column, const Cell& cell) {
        Cell& target = cells_[row][column];
        if (target == cell) return;
        target = cell;
        cellVersion_[row][column] = rowVersion_[row] = ++version_;
    }
    void fillRow(int row, const Cell& cell);
    void put(std::uint8_t ch);
    void scroll();
    void clearTextArea();  // rows 1-24 in the current colours, cursor 1,1
    int room() const;      // W - column + 1, 0 at the pending-wrap position
    Cell blankCell() const;
    void control(std::uint8_t ch, const std::function<void()>& bell);

    int width_;
    int row_ = 1;
    int column_ = 1;
    int fg_ = 7;
    int bg_ = 0;
    int border_ = 0;
    bool cursorVisible_ = false;
    std::array<std::array<Cell, kMaxWidth>, kRows> cells_{};
    std::uint64_t version_ = 0;
    std::array<std::uint64_t, kRows> rowVersion_{};
    std::array<std::array<std::uint64_t, kMaxWidth>, kRows> cellVersion_{};
};

}  // namespace questioneer
