#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Terminfo.h"

namespace questioneer {

// How a terminal cell looks: terminal colour numbers (-1: the terminal's
// own default colour) and the attributes the program uses.
struct Look {
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Look&) const = default;
};

// The bytes that bring a terminal from what it shows to what it should
// show. It keeps a model of the terminal (every cell, the current
// attributes, the cursor and whether it is shown), so that for a cell that
// changes it writes the cheapest cursor move, the attributes only where
// they differ from the terminal's current ones, and the glyph, and for a
// cell that already shows what it should nothing at all. Moves and colours
// are expanded once and kept. What it writes collects until taken, so that a
// frame goes out in one write.
class TerminalRenderer {
public:
    TerminalRenderer(const Terminfo& info, int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // The terminal has a new size, or may show anything (a stop and continue):
    // nothing of the model is known any more.
    void resize(int rows, int columns);
    void forget();
    // Erases the whole terminal to blanks that look like `blank` where the
    // terminal can (its background colour erase, or the default look);
    // blanks it could not give that look are put by the caller.
    void erase(const Look& blank);
    // The cell at row, column (from 0) shows the glyph in that look.
    void put(int row, int column, char32_t glyph, const Look& look);
    // Ends a frame with the cursor shown at row, column, or hidden.
    void placeCursor(bool visible, int row, int column);
    // The bell, in the same stream.
    void bell();

    // What was written since the last take; valid until the next take.
    std::string_view take();

private:
    struct Cell {
        char32_t glyph = 0;  // 0: unknown
        Look look;
    };
    // Cached expansions of a parameterised capability, by argument: the
    // small ones (counts, rows, columns, palette colours) by index.
    struct Expansions {
        static constexpr int kSmall = 512;
        const char* name;
        std::vector<std::optional<std::string>> small;
        std::unordered_map<int, std::string> large;
    };

    // A way to move the cursor: how, by how much, and what it costs.
    struct Way {
        enum Kind {
            kNone,  // the entry offers no way
            kStay,
            kRight,
            kLeft,
            kDown,
            kUp,
            kRightBy,
            kLeftBy,
            kDownBy,
            kUpBy,
            kColumn,
            kRow,
            kWriteAgain,
            kReturn,
            kReturnRight,
            kReturnRightBy,
        };
        Kind kind = kNone;
        std::size_t cost = static_cast<std::size_t>(-1);
        int count = 0;
    };

    const std::string& expanded(Expansions& cap, int value);
    void moveTo(int row, int column);
    Way horizontal(int row, int from, int to);
    Way vertical(int from, int to);
    // Writes the way from column `from` of the row.
    void write(const Way& way, int row, int from);
    void setLook(const Look& look);
    void resetAttributes();
    // The bottom-right cell of a terminal that scrolls when it is written
    // (am without xenl): written one cell to the left, then pushed into
    // place by inserting its left neighbour before it.
    void putCorner(char32_t glyph, const Look& look);
    // The cell at a place on the screen (both in range).
    Cell& cellAt(int row, int column) {
        return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                      static_cast<std::size_t>(column)];
    }

    const Terminfo& info_;
    int rows_;
    int columns_;
    std::vector<Cell> cells_;
    std::string out_;
    std::string taken_;

    // The terminal's state; -1 (row) or !lookKnown_: not known.
    int row_ = -1;
    int column_ = -1;
    Look look_;
    bool lookKnown_ = false;
    int cursorShown_ = -1;  // -1 not known

    const bool autoMargins_;
    const bool lateWrap_;
    const bool colourErase_;
    const bool moveInAttributes_;
    const std::string sgr0_, bold_, blink_, reverse_;
    const std::string cr_, cuf1_, cub1_, cud1_, cuu1_;
    const std::string insertOne_;  // inserts one blank at the cursor ("": cannot)
    Expansions setaf_{"setaf", {}, {}};
    Expansions setab_{"setab", {}, {}};
    Expansions cub_{"cub", {}, {}};
    Expansions cuf_{"cuf", {}, {}};
    Expansions cuu_{"cuu", {}, {}};
    Expansions cud_{"cud", {}, {}};
    Expansions hpa_{"hpa", {}, {}};
    Expansions vpa_{"vpa", {}, {}};
    std::unordered_map<int, std::string> cup_;
};

// The UTF-8 bytes of a code point.
void appendUtf8(std::string& out, char32_t c);

}  // namespace questioneer
