/*
 * Exercises a text screen of 25 rows and 40 or 80 columns, mostly by filling it, placing the
 * cursor, writing one piece of text and comparing cells and cursor. Rows 1 to 24 form the text
 * area that scrolls; row 25 is reached by moving the cursor there and stays put when the rest
 * scrolls. Much depends on the pending wrap: after a full row the cursor stands at column width+1,
 * and the next write or line end decides where it goes. The last tests cover print zones, the
 * change stamps a display asks for, and the text forms of a row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/Screen.h"

namespace questioneer {
namespace {

// A screen of the given width whose 25 rows are filled with `fill`, cursor 1,1.
Screen filledScreen(int width, char fill = 'X') {
    Screen screen(width);
    // Each write fills its row exactly and leaves the cursor at the pending wrap. Moving to the
    // next row before writing again replaces that position, so neither a wrap nor a scroll
    // happens, and row 25 can be filled as well.
    for (int r = 1; r <= Screen::kRows; ++r) {
        screen.moveTo(r, 1);
        screen.write(std::string(static_cast<std::size_t>(width), fill));
    }
    screen.moveTo(1, 1);
    return screen;
}

std::string repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// Row text of exactly `width` characters: `text` at `column`, `fill` elsewhere.
std::string rowWith(int width, char fill, int column, const std::string& text) {
    std::string row = repeat(fill, width);
    // Columns count from 1 and string positions from 0. The replacement is as long as what it
    // covers, so the row keeps its width as long as the text ends within it.
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row;
}

// Setting the width already in use must not act as a clear: text, colours, border and cursor are
// set to values other than the start values so that a hidden reset would show.
TEST(ScreenSetWidth, SameWidthChangesNothing) {
    Screen screen(40);
    screen.setColors(14, 1, 3);
    screen.write("HELLO");
    screen.moveTo(7, 12);
    const std::string before = screen.dump();

    screen.setWidth(40);

    EXPECT_EQ(screen.width(), 40);
    EXPECT_EQ(screen.dump(), before);
    EXPECT_EQ(screen.cell(1, 1).fg, 14);
    EXPECT_EQ(screen.foreground(), 14);
    EXPECT_EQ(screen.background(), 1);
    EXPECT_EQ(screen.border(), 3);
    EXPECT_EQ(screen.row(), 7);
    EXPECT_EQ(screen.column(), 12);
}

TEST(ScreenSetWidth, OtherWidthClearsToGreyOnBlackAtHome) {
    struct Case {
        int from;
        int to;
    };
    for (const Case& c : std::vector<Case>{{40, 80}, {80, 40}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        Screen screen = filledScreen(c.from);
        // These colours give a blinking foreground and a non-black background and border, so the
        // values checked below can only come from the change of width.
        screen.setColors(30, 13, 5);
        screen.moveTo(10, 10);
        screen.write("ABC");

        screen.setWidth(c.to);

        EXPECT_EQ(screen.width(), c.to);
        EXPECT_EQ(screen.foreground(), 7);
        EXPECT_EQ(screen.background(), 0);
        EXPECT_EQ(screen.border(), 0);
        EXPECT_EQ(screen.row(), 1);
        EXPECT_EQ(screen.column(), 1);
        for (int r = 1; r <= Screen::kRows; ++r) {
            EXPECT_EQ(screen.rowText(r), repeat(' ', c.to)) << "row " << r;
            for (int col = 1; col <= c.to; ++col) ASSERT_EQ(screen.cell(r, col), Cell{});
        }
        // Writing once more shows that new cells are really drawn in grey on black without blink,
        // not just that the reported colours were reset.
        screen.write("A");
        EXPECT_EQ(screen.cell(1, 1), (Cell{'A', 7, 0, false}));
    }
}

// This clear takes in row 25, unlike the form feed character, which stops at row 24. Foreground 17
// is stored as 1 with blink and background 9 as 1, so even the blanks carry the reduced
// attributes.
TEST(ScreenClear, AllRowsInCurrentColoursCursorHome) {
    Screen screen = filledScreen(40);
    screen.setColors(17, 9, 0);
    screen.moveTo(12, 30);
    screen.clear();
    EXPECT_EQ(screen.row(), 1);
    EXPECT_EQ(screen.column(), 1);
    for (int r = 1; r <= Screen::kRows; ++r) {
        for (int col = 1; col <= 40; ++col) {
            ASSERT_EQ(screen.cell(r, col), (Cell{' ', 1, 1, true})) << r << "," << col;
        }
    }
}

TEST(ScreenAttributes, CellsTakeForegroundMod16BackgroundMod8BlinkFrom16) {
    struct Case {
        int fg, bg;
        Cell expected;
    };
    // A foreground of 20 is 16 + 4, giving colour 4 with blink, and a background of 12 is 8 + 4,
    // giving 4. A background of 8 or more loses its high part without causing a blink, as the pair
    // 0, 8 shows.
    const std::vector<Case> cases = {
        {7, 0, {'A', 7, 0, false}},   {15, 7, {'A', 15, 7, false}}, {16, 0, {'A', 0, 0, true}},
        {31, 15, {'A', 15, 7, true}}, {20, 12, {'A', 4, 4, true}},  {0, 8, {'A', 0, 0, false}},
        {9, 9, {'A', 9, 1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("F=" + std::to_string(c.fg) + " B=" + std::to_string(c.bg));
        Screen screen(40);
        screen.setColors(c.fg, c.bg, 0);
        screen.write("A");
        EXPECT_EQ(screen.cell(1, 1), c.expected);
        // Cells already on the screen keep their colours.
        screen.setColors(2, 3, 0);
        EXPECT_EQ(screen.cell(1, 1), c.expected);
    }
}

// Forty blanks leave the cursor at column 41 of the same row, and the line end then uses up the
// pending wrap instead of adding a second move. Four rounds therefore end on row 5, with that row
// untouched.
TEST(ScreenWrite, FortyBlanksWithLineEndFourTimesBlankRowsOneToFour) {
    Screen screen = filledScreen(40);
    for (int i = 0; i < 4; ++i) {
        screen.write(repeat(' ', 40));
        screen.lineEnd();
    }
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(screen.rowText(r), repeat(' ', 40)) << r;
    EXPECT_EQ(screen.rowText(5), repeat('X', 40));
    EXPECT_EQ(screen.row(), 5);
    EXPECT_EQ(screen.column(), 1);
}

// Where a piece of text lands, by the fit rule and the pending wrap.
TEST(ScreenWrite, PlacementOfPieces) {
    struct Case {
        const char* name;
        int width;
        int row, column;  // the cursor before the write
        int length;       // a text of this many letters A, B, C, ...
        int firstRow, firstColumn;
        int endRow, endColumn;
    };
    // A piece moves to the next row first when the cursor is past column 1 and column - 1 + length
    // exceeds the width. At column 20 of 40, a length of 21 gives 19 + 21 = 40 and stays, while 22
    // gives 41 and moves. At column 1 nothing is gained by moving, so a long piece starts there
    // and wraps: 50 letters leave 10 on the next row and the cursor at column 11. An empty piece
    // at column 41 gives 40 + 0 and stays.
    const std::vector<Case> cases = {
        {"27 at col 20 of 40 moves to next row", 40, 1, 20, 27, 2, 1, 2, 28},
        {"21 at col 20 of 40 fits exactly", 40, 1, 20, 21, 1, 20, 1, 41},
        {"22 at col 20 of 40 moves", 40, 1, 20, 22, 2, 1, 2, 23},
        {"W at col 1 fills the row, pending wrap", 40, 3, 1, 40, 3, 1, 3, 41},
        {"W+1 at col 1 last char on next row", 40, 3, 1, 41, 3, 1, 4, 2},
        {"longer than a row at col 1 not moved", 40, 3, 1, 50, 3, 1, 4, 11},
        {"longer than a row at col 2 moved first", 40, 3, 2, 50, 4, 1, 5, 11},
        {"1 at pending wrap goes to next row", 40, 3, 41, 1, 4, 1, 4, 2},
        {"80 at col 1 of 80", 80, 5, 1, 80, 5, 1, 5, 81},
        {"81 at col 1 of 80", 80, 5, 1, 81, 5, 1, 6, 2},
        {"41 at col 40 of 80 fits", 80, 5, 40, 41, 5, 40, 5, 81},
        {"42 at col 40 of 80 moves", 80, 5, 40, 42, 6, 1, 6, 43},
        {"empty text at pending wrap stays", 40, 3, 41, 0, 3, 41, 3, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen(c.width);
        screen.moveTo(c.row, c.column);
        std::string text;
        for (int i = 0; i < c.length; ++i) text.push_back(static_cast<char>('A' + i % 26));
        screen.write(text);
        if (c.length > 0) {
            EXPECT_EQ(screen.cell(c.firstRow, c.firstColumn).ch, 'A');
        }
        EXPECT_EQ(screen.row(), c.endRow);
        EXPECT_EQ(screen.column(), c.endColumn);
    }
}

// The 27 characters do not fit after column 20, so they start on row 2. The skipped cells of row 1
// are not blanked, in contrast to a move to the next zone within a row.
TEST(ScreenWrite, MovedPieceLeavesTheOldRowAlone) {
    Screen screen = filledScreen(40, '.');
    screen.moveTo(1, 20);
    screen.write("ABCDEFGHIJKLMNOPQRSTUVWXYZ!");
    EXPECT_EQ(screen.rowText(1), repeat('.', 40));
    EXPECT_EQ(screen.rowText(2), rowWith(40, '.', 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ!"));
}

TEST(ScreenWrite, LineEndAfterFullRowMovesOnce) {
    struct Case {
        int width;
        int length;
        int endRow;
        int endColumn;
    };
    // With 41 letters in 40 columns the last one has already wrapped to row 2, so the line end
    // goes on to row 3. With exactly 40 it only completes the wrap to row 2.
    for (const Case& c : std::vector<Case>{{40, 40, 2, 1}, {40, 41, 3, 1}, {80, 80, 2, 1}}) {
        SCOPED_TRACE(std::to_string(c.length) + " in " + std::to_string(c.width));
        Screen screen = filledScreen(c.width, '.');
        screen.write(repeat('A', c.length));
        screen.lineEnd();
        EXPECT_EQ(screen.row(), c.endRow);
        EXPECT_EQ(screen.column(), c.endColumn);
        EXPECT_EQ(screen.rowText(1), repeat('A', c.width));
        EXPECT_EQ(screen.rowText(2), c.length > c.width
                                         ? rowWith(c.width, '.', 1, repeat('A', c.length - c.width))
                                         : repeat('.', c.width));
    }
}

TEST(ScreenWrite, LineEndOnRow23OnlyMovesToRow24) {
    Screen screen = filledScreen(40);
    const std::string before = screen.dump();
    screen.moveTo(23, 5);
    screen.lineEnd();
    EXPECT_EQ(screen.row(), 24);
    EXPECT_EQ(screen.column(), 1);
    EXPECT_EQ(screen.dump(), before);
}

TEST(ScreenWrite, LineEndOnRow24ScrollsTextAreaAndKeepsRow25) {
    Screen screen(40);
    for (int r = 1; r <= Screen::kRows; ++r) {
        screen.moveTo(r, 1);
        screen.write("ROW" + std::to_string(r));
    }
    // New colours are set after the rows are written, so the check can tell the fresh blank row
    // 24, which takes them, from row 25, which keeps grey on black.
    screen.setColors(18, 5, 0);
    screen.moveTo(24, 10);
    screen.lineEnd();

    EXPECT_EQ(screen.row(), 24);
    EXPECT_EQ(screen.column(), 1);
    for (int r = 1; r <= 23; ++r) {
        EXPECT_EQ(screen.rowText(r), rowWith(40, ' ', 1, "ROW" + std::to_string(r + 1))) << r;
    }
    EXPECT_EQ(screen.rowText(24), repeat(' ', 40));
    for (int col = 1; col <= 40; ++col) EXPECT_EQ(screen.cell(24, col), (Cell{' ', 2, 5, true}));
    EXPECT_EQ(screen.rowText(25), rowWith(40, ' ', 1, "ROW25"));
    EXPECT_EQ(screen.cell(25, 1), (Cell{'R', 7, 0, false}));
}

TEST(ScreenWrite, WrapOnRow24Scrolls) {
    Screen screen(40);
    screen.moveTo(1, 1);
    screen.write("TOP");
    screen.moveTo(25, 1);
    screen.write("BOTTOM");
    screen.moveTo(24, 1);
    // The piece is longer than a row but starts at column 1, so it is not moved first. The 40
    // letters fill row 24, and only the B forces the scroll, which lifts them to row 23 and pushes
    // TOP off the screen.
    screen.write(repeat('A', 40) + "B");
    EXPECT_EQ(screen.rowText(1), repeat(' ', 40));
    EXPECT_EQ(screen.rowText(23), repeat('A', 40));
    EXPECT_EQ(screen.rowText(24), rowWith(40, ' ', 1, "B"));
    EXPECT_EQ(screen.rowText(25), rowWith(40, ' ', 1, "BOTTOM"));
    EXPECT_EQ(screen.row(), 24);
    EXPECT_EQ(screen.column(), 2);
}

// Control characters count towards the length of a piece in the fit rule. A lone CR at column 41
// does not fit, so the cursor goes to row 6 first and the CR then ends that row, giving row 7. The
// same CR at the end of a 41-character piece from column 1 finds the pending wrap and ends on row
// 6.
TEST(ScreenControl, CursorEffects) {
    struct Case {
        const char* name;
        int width;
        int row, column;
        std::string text;
        int endRow, endColumn;
    };
    // Within a piece, the cursor moves right, left and up treat a pending wrap as the last column:
    // after 40 letters, left goes to 39 and right to the next row. A tab there wraps first and
    // then runs to column 9. Tab stops lie at 9, 17, 25 and so on, and a tab with no stop left in
    // the row ends at width+1. Right from the last column of row 24 stays put instead of
    // scrolling.
    const std::vector<Case> cases = {
        {"LF line end", 40, 5, 10, "\n", 6, 1},
        {"CR line end", 40, 5, 10, "\r", 6, 1},
        {"CR alone at pending wrap: the piece does not fit", 40, 5, 41, "\r", 7, 1},
        {"CR after a full row in one piece: one line end", 40, 5, 1, std::string(40, 'A') + "\r", 6,
         1},
        {"CR on row 24 stays on 24", 40, 24, 10, "\r", 24, 1},
        {"VT homes", 40, 5, 10, "\x0B", 1, 1},
        {"tab from 1", 40, 5, 1, "\t", 5, 9},
        {"tab from 8", 40, 5, 8, "\t", 5, 9},
        {"tab from 9 at least one blank", 40, 5, 9, "\t", 5, 17},
        {"tab from 33 to pending wrap", 40, 5, 33, "\t", 5, 41},
        {"tab from 40", 40, 5, 40, "\t", 5, 41},
        {"tab alone at pending wrap", 40, 5, 41, "\t", 6, 9},
        {"tab from 75 of 80", 80, 5, 75, "\t", 5, 81},
        {"right", 40, 5, 10, "\x1C", 5, 11},
        {"right from W", 40, 5, 40, "\x1C", 6, 1},
        {"right alone at pending wrap", 40, 5, 41, "\x1C", 6, 2},
        {"right after a full row in one piece", 40, 5, 1, std::string(40, 'A') + "\x1C", 6, 1},
        {"right from W of row 24", 40, 24, 40, "\x1C", 24, 40},
        {"right from W of 80", 80, 5, 80, "\x1C", 6, 1},
        {"left", 40, 5, 10, "\x1D", 5, 9},
        {"left from 1", 40, 5, 1, "\x1D", 4, 40},
        {"left from 1 of 80", 80, 5, 1, "\x1D", 4, 80},
        {"left from 1,1", 40, 1, 1, "\x1D", 1, 1},
        {"left alone at pending wrap", 40, 5, 41, "\x1D", 5, 40},
        {"left after a full row in one piece", 40, 5, 1, std::string(40, 'A') + "\x1D", 5, 39},
        {"up after a full row, then a letter overwrites column W", 40, 5, 1,
         std::string(40, 'A') + "\x1E"
                                "B",
         4, 41},
        {"tab after a full row in one piece", 40, 5, 1, std::string(40, 'A') + "\t", 6, 9},
        {"up", 40, 5, 10, "\x1E", 4, 10},
        {"up from row 1", 40, 1, 10, "\x1E", 1, 10},
        {"down", 40, 5, 10, "\x1F", 6, 10},
        {"down from row 24", 40, 24, 10, "\x1F", 24, 10},
        {"bell does not move", 40, 5, 10, "\a", 5, 10},
        {"two rights then A", 40, 5, 10,
         "\x1C\x1C"
         "A",
         5, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen = filledScreen(c.width, '.');
        screen.moveTo(c.row, c.column);
        screen.write(c.text);
        EXPECT_EQ(screen.row(), c.endRow);
        EXPECT_EQ(screen.column(), c.endColumn);
    }
}

TEST(ScreenControl, MovesAndBellWriteNothing) {
    for (const char* text : {"\x1C", "\x1D", "\x1E", "\x1F", "\a", "\x0B", "\r", "\n"}) {
        SCOPED_TRACE(static_cast<int>(text[0]));
        Screen screen = filledScreen(40, '.');
        const std::string before = screen.dump();
        // Row 5 is far enough from row 24 that the line ends in this list cannot scroll, so the
        // dump must stay the same for them too.
        screen.moveTo(5, 10);
        screen.write(text);
        EXPECT_EQ(screen.dump(), before);
    }
}

TEST(ScreenControl, TabWritesBlanks) {
    Screen screen = filledScreen(40, '.');
    screen.moveTo(2, 3);
    // A lands in column 3 and the tab starts at 4, so it writes blanks over columns 4 to 8 and B
    // follows in column 9.
    screen.write("A\tB");
    EXPECT_EQ(screen.rowText(2), rowWith(40, '.', 3, "A     B"));
}

TEST(ScreenControl, BellCallsTheCallbackOnce) {
    Screen screen(40);
    int bells = 0;
    // A bell takes no cell and does not advance the cursor: A and B end up side by side, and the
    // column is still 3 after the later bell.
    screen.write("A\aB\a", [&] { ++bells; });
    EXPECT_EQ(bells, 2);
    EXPECT_EQ(screen.rowText(1), rowWith(40, ' ', 1, "AB"));
    screen.write("\a");  // without a callback: nothing happens
    EXPECT_EQ(screen.column(), 3);
}

// The form feed blanks rows 1 to 24 in the current colours and homes the cursor, but row 25 keeps
// its text.
TEST(ScreenControl, FormFeedClearsTextAreaInCurrentColours) {
    Screen screen = filledScreen(40);
    screen.setColors(1, 2, 0);
    screen.moveTo(10, 10);
    screen.write("\f");
    EXPECT_EQ(screen.row(), 1);
    EXPECT_EQ(screen.column(), 1);
    for (int r = 1; r <= 24; ++r) {
        for (int col = 1; col <= 40; ++col)
            ASSERT_EQ(screen.cell(r, col), (Cell{' ', 1, 2, false}));
    }
    EXPECT_EQ(screen.rowText(25), repeat('X', 40));
}

TEST(ScreenControl, OtherControlsAreGlyphs) {
    Screen screen(40);
    std::string text;
    std::string expected;
    for (int b = 0; b < 32; ++b) {
        // The skipped bytes are those that act on the screen: the bell, 9 to 13 and the cursor
        // moves 28 to 31. The 22 that remain fit in one row, so each one's cell is its position in
        // the string plus 1.
        if (b == 7 || b == 9 || b == 10 || b == 11 || b == 12 || b == 13 || b >= 28) continue;
        text.push_back(static_cast<char>(b));
    }
    screen.write(text);
    ASSERT_EQ(screen.column(), 1 + static_cast<int>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(screen.cell(1, static_cast<int>(i) + 1).ch, static_cast<std::uint8_t>(text[i]));
    }
    // The substring is counted in UTF-8 bytes: one for the blank and three for each of the two
    // faces.
    EXPECT_EQ(screen.rowText(1).substr(0, 1 + 3 + 3), " ☺☻");  // byte 0 shows as a blank
}

TEST(ScreenZone, NextZone) {
    struct Case {
        int width;
        int column;
        bool lineEnd;
        int endColumn;
    };
    // Zones are 14 columns wide and start at 1, 15, 29 and so on. The next one is used only if it
    // fits whole: at width 80 the zone from 57 ends at 70 and is taken, but one from 71 would end
    // at 84, so the move becomes a line end. At width 40 only the zone at 15 can be reached this
    // way.
    const std::vector<Case> cases = {
        {40, 1, false, 15},  {40, 2, false, 15},  {40, 14, false, 15}, {40, 15, true, 1},
        {40, 28, true, 1},   {40, 29, true, 1},   {40, 40, true, 1},   {40, 41, true, 1},
        {80, 1, false, 15},  {80, 15, false, 29}, {80, 29, false, 43}, {80, 43, false, 57},
        {80, 56, false, 57}, {80, 57, true, 1},   {80, 70, true, 1},   {80, 71, true, 1},
        {80, 81, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("W=" + std::to_string(c.width) + " col=" + std::to_string(c.column));
        Screen screen = filledScreen(c.width, '.');
        screen.moveTo(3, c.column);
        screen.nextZone();
        EXPECT_EQ(screen.row(), c.lineEnd ? 4 : 3);
        EXPECT_EQ(screen.column(), c.endColumn);
        if (c.lineEnd) {
            EXPECT_EQ(screen.rowText(3), repeat('.', c.width));
        } else {
            // Moving to a zone in the same row writes blanks over the cells it passes, while the
            // line end above leaves the row as it was.
            EXPECT_EQ(screen.rowText(3),
                      rowWith(c.width, '.', c.column, repeat(' ', c.endColumn - c.column)));
        }
    }
}

TEST(ScreenZone, EmptyTextsMoveThroughZones) {
    Screen screen(80);
    screen.write("");
    screen.nextZone();
    screen.write("");
    screen.nextZone();
    screen.write("ANSWER KEY");
    EXPECT_EQ(screen.rowText(1), rowWith(80, ' ', 29, "ANSWER KEY"));
}

// The cells (row, column) changed after `version`, as a display asks for them.
std::vector<std::pair<int, int>> changedSince(const Screen& screen, std::uint64_t version) {
    std::vector<std::pair<int, int>> cells;
    for (int r = 1; r <= Screen::kRows; ++r) {
        bool any = false;
        // The scan runs to the largest width even on a 40-column screen, so cells beyond the
        // current width are asked about too and must report no change. Each row's own answer has
        // to agree with its cells.
        for (int c = 1; c <= Screen::kMaxWidth; ++c) {
            if (screen.cellChangedSince(r, c, version)) {
                cells.emplace_back(r, c);
                any = true;
            }
        }
        EXPECT_EQ(screen.rowChangedSince(r, version), any) << "row " << r;
    }
    return cells;
}

// Each triple is a row with its first and last column, both included. The triples must be given in
// row order, since the result is compared in sequence with a row-by-row scan.
std::vector<std::pair<int, int>> spans(std::initializer_list<std::array<int, 3>> rowFirstLast) {
    std::vector<std::pair<int, int>> cells;
    for (const auto& [row, first, last] : rowFirstLast) {
        for (int c = first; c <= last; ++c) cells.emplace_back(row, c);
    }
    return cells;
}

TEST(ScreenChanges, OnlyCellsThatLookDifferentAreStamped) {
    struct Case {
        const char* what;
        std::function<void(Screen&)> before;  // not asked about
        std::function<void(Screen&)> change;
        std::vector<std::pair<int, int>> changed;
    };
    const auto nothing = [](Screen&) {};
    // Clearing and a new width blank every written cell of the 40 columns.
    std::vector<std::pair<int, int>> everyWritten;
    for (int r = 1; r <= Screen::kRows; ++r) {
        for (auto cell : spans({{r, 1, 40}})) everyWritten.push_back(cell);
    }
    // In the scroll case only row 3 differs, by ABC in columns 1 to 3. Moving up changes those
    // columns in row 2, where ABC arrives, and in row 3, where the X's return; row 24 turns blank,
    // and the other rows receive what they already showed. The change to 80 columns stamps just
    // columns 1 to 40, because the added columns were blank before and after.
    const std::vector<Case> cases = {
        {"a letter", nothing, [](Screen& s) { s.moveTo(8, 1), s.write("Q"); }, {{8, 1}}},
        {"the same letter again", nothing, [](Screen& s) { s.moveTo(8, 1), s.write("X"); }, {}},
        {"the same letter in other colours",
         nothing,
         [](Screen& s) { s.setColors(14, 1, 0), s.moveTo(2, 2), s.write("X"); },
         {{2, 2}}},
        {"cursor, colours and border",
         nothing,
         [](Screen& s) { s.moveTo(5, 5), s.setColors(1, 2, 3); },
         {}},
        {"a scroll, where rows differ", [](Screen& s) { s.moveTo(3, 1), s.write("ABC"); },
         [](Screen& s) { s.moveTo(24, 1), s.lineEnd(); },
         spans({{2, 1, 3}, {3, 1, 3}, {24, 1, 40}})},
        {"a clear", nothing, [](Screen& s) { s.clear(); }, everyWritten},
        {"a clear of a clear screen",
         [](Screen& s) { s.clear(); },
         [](Screen& s) { s.clear(); },
         {}},
        {"a change of width", nothing, [](Screen& s) { s.setWidth(80); }, everyWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen = filledScreen(40);
        c.before(screen);
        // The version is taken after the preparation, so its stamps are not counted as part of the
        // change.
        const std::uint64_t version = screen.version();
        c.change(screen);
        EXPECT_EQ(changedSince(screen, version), c.changed);
    }
}

TEST(ScreenText, RowTextIsUtf8OfCp437) {
    Screen screen(40);
    // Bytes 1 and 127 are no cursor controls here, so they take cells and appear as glyphs in the
    // UTF-8 form while the byte form returns them unchanged. Six characters and 34 blanks make up
    // the 40 columns.
    screen.write("\xC9\xCD\xBB\x01\x7F\xDB");
    EXPECT_EQ(screen.rowText(1), "╔═╗☺⌂█" + repeat(' ', 34));
    EXPECT_EQ(screen.rowBytes(1), "\xC9\xCD\xBB\x01\x7F\xDB" + repeat(' ', 34));
    const std::string dump = screen.dump();
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
}

}  // namespace
}  // namespace questioneer
