// Terminals whose cursor wraps at once when the last column is written (am
// without xenl: ansi, cons25, sun): the bottom-right cell written would
// scroll the whole terminal up one row.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Screen.h"
#include "platform/FramePainter.h"
#include "platform/Terminfo.h"

namespace questioneer {
namespace {

// What such a terminal does with the bytes the painter writes, as far as
// these entries' strings go: cursor addressing and moves, erasing, inserting
// blanks, colours (ignored), text that wraps at once at the margin and
// scrolls at the end of the last row.
class WrappingTerminal {
public:
    WrappingTerminal(int rows, int columns)
        : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns), ' ') {}

    void feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                i = control(bytes, i + 2);
            } else if (c == '\r') {
                column_ = 0;
            } else if (c == '\b') {
                column_ = std::max(0, column_ - 1);
            } else if (c == '\n') {
                lineFeed();
            } else if (c == '\f') {
                erase();
            } else if (c >= 0x20 && (c & 0xC0) != 0x80) {
                put(c < 0x80 ? static_cast<char>(c) : '*');
            }
        }
    }
    bool scrolled() const { return scrolled_; }
    char at(int row, int column) const {
        return cells_[static_cast<std::size_t>(row * columns_ + column)];
    }

private:
    // A control sequence from `i` (after "ESC ["); returns its last byte.
    std::size_t control(std::string_view bytes, std::size_t i) {
        const bool priv = i < bytes.size() && (bytes[i] == '=' || bytes[i] == '?');
        if (priv) ++i;
        std::vector<int> numbers{0};
        for (; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c >= '0' && c <= '9') {
                numbers.back() = numbers.back() * 10 + (c - '0');
            } else if (c == ';') {
                numbers.push_back(0);
            } else {
                if (!priv) act(c, numbers);
                return i;
            }
        }
        return i;
    }
    void act(char final, const std::vector<int>& n) {
        const int count = std::max(1, n[0]);
        switch (final) {
            case 'H':
                row_ = std::max(1, n[0]) - 1;
                column_ = n.size() > 1 ? std::max(1, n[1]) - 1 : 0;
                break;
            case 'A':
                row_ = std::max(0, row_ - count);
                break;
            case 'B':
                row_ = std::min(rows_ - 1, row_ + count);
                break;
            case 'C':
                column_ = std::min(columns_ - 1, column_ + count);
                break;
            case 'D':
                column_ = std::max(0, column_ - count);
                break;
            case 'G':
            case '`':
                column_ = count - 1;
                break;
            case 'd':
                row_ = count - 1;
                break;
            case '@': {
                // Inserts blanks at the cursor; the cells after it move right.
                auto begin = cells_.begin() + row_ * columns_;
                auto at = begin + column_;
                const auto end = begin + columns_;
                const auto kept = std::max<long>(0, (end - at) - count);
                std::move_backward(at, at + kept, end);
                std::fill(at, at + std::min<long>(count, end - at), ' ');
                break;
            }
            case 'J':
                if (n[0] == 0 && row_ == 0 && column_ == 0) erase();
                break;
            default:
                break;
        }
    }
    void erase() {
        std::fill(cells_.begin(), cells_.end(), ' ');
        row_ = column_ = 0;
    }
    void lineFeed() {
        if (row_ == rows_ - 1) {
            scrolled_ = true;
        } else {
            ++row_;
        }
    }
    void put(char c) {
        cells_[static_cast<std::size_t>(row_ * columns_ + column_)] = c;
        if (++column_ < columns_) return;
        column_ = 0;
        lineFeed();
    }

    int rows_;
    int columns_;
    std::vector<char> cells_;
    int row_ = 0;
    int column_ = 0;
    bool scrolled_ = false;
};

TEST(AutoMarginTest, TheBottomRightCellIsDrawnWithoutScrollingTheTerminal) {
    for (const char* term : {"ansi", "cons25", "sun"}) {
        SCOPED_TRACE(term);
        std::string error;
        const std::optional<Terminfo> info = Terminfo::load(term, error);
        ASSERT_TRUE(info) << error;
        ASSERT_TRUE(info->flag("am"));
        ASSERT_FALSE(info->flag("xenl"));
        FramePainter painter(*info, 25, 80);
        WrappingTerminal terminal(25, 80);
        // An 80-column screen filling the terminal, in white on blue: every
        // cell, the bottom-right one too, differs from an erased terminal.
        Screen screen(80);
        screen.setColors(15, 1, 0);
        screen.clear();
        screen.moveTo(1, 1);
        screen.write("TOP");
        screen.moveTo(24, 78);
        screen.write("END");
        terminal.feed(painter.present(screen));
        // Then the bottom-right cell itself changes.
        screen.moveTo(25, 79);
        screen.write("QR");
        terminal.feed(painter.present(screen));
        EXPECT_FALSE(terminal.scrolled());
        EXPECT_EQ(std::string({terminal.at(0, 0), terminal.at(0, 1), terminal.at(0, 2)}), "TOP");
        EXPECT_EQ(std::string({terminal.at(23, 77), terminal.at(23, 78), terminal.at(23, 79)}),
                  "END");
        // The cell itself shows what it should, put there from its left.
        EXPECT_EQ(terminal.at(24, 78), 'Q');
        EXPECT_EQ(terminal.at(24, 79), 'R');
    }
}

}  // namespace
}  // namespace questioneer
