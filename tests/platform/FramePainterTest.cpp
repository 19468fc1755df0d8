// The bytes a frame costs, for the transitions a user makes all the time,
// with the terminfo entries of the terminals the program meets. Each
// string was checked by hand against the entry: the fewest bytes that bring
// the terminal from the last frame to the next.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "console/Screen.h"
#include "platform/FramePainter.h"
#include "platform/Terminfo.h"

namespace questioneer {
namespace {

// The bytes as C escapes, so that a failure shows what went out.
std::string escaped(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c == '\b') {
            out += "\\b";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A 40-column screen in an 80 x 25 terminal (so at column 21), with the
// data file entry screen's prompt on row 8 and the cursor after it.
class Frames {
public:
    explicit Frames(const char* term) {
        std::string error;
        info_ = Terminfo::load(term, error);
        EXPECT_TRUE(info_) << term << ": " << error;
        painter_.emplace(*info_, 25, 80);
        screen_.moveTo(8, 1);
        screen_.write("? ");
        screen_.setCursorVisible(true);
        painter_->present(screen_);
    }
    Screen& screen() { return screen_; }
    std::string next() { return escaped(painter_->present(screen_)); }
    std::string resize(int rows, int columns) { return escaped(painter_->resize(rows, columns)); }

private:
    std::optional<Terminfo> info_;
    std::optional<FramePainter> painter_;
    Screen screen_{40};
};

struct Golden {
    const char* term;
    const char* letter;
    const char* backspace;
    const char* colour;  // a cell in yellow on blue, the cursor hidden
    const char* erase;   // the start of a whole frame
    const char* grey;    // the colours of grey on black
    const char* hide;    // the cursor hidden
};
void PrintTo(const Golden& g, std::ostream* out) {
    *out << g.term;
}

// The same on every terminal: rows 1-24 up by one, the grey colours already set.
constexpr const char* kScroll = "\\e[1d\\b\\b \\e[6B\\b?\\n\\b \\e[14B\\bAB\\n\\b\\bCD\\n\\b\\b  ";

class FramePainterTest : public testing::TestWithParam<Golden> {};

TEST_P(FramePainterTest, EachTransitionCostsTheFewestBytes) {
    const Golden& g = GetParam();
    Frames f(g.term);
    Screen& s = f.screen();

    // The letter where the cursor stands; Backspace back over it.
    s.write("Q");
    EXPECT_EQ(f.next(), g.letter);
    s.moveTo(8, 3);
    s.write(" ");
    s.moveTo(8, 3);
    EXPECT_EQ(f.next(), g.backspace);

    // From row 8, column 3 to row 1, column 1: up and back beats an address.
    s.setCursorVisible(false);
    s.setColors(14, 1, 0);
    s.moveTo(1, 1);
    s.write("X");
    EXPECT_EQ(f.next(), g.colour);

    // A scroll rewrites the cells that change, each reached the cheapest way.
    s.setColors(7, 0, 0);
    s.moveTo(23, 1);
    s.write("AB");
    s.moveTo(24, 1);
    s.write("CD");
    f.next();
    s.lineEnd();
    EXPECT_EQ(f.next(), kScroll);

    // A new size: all erased, then the screen two columns further right
    // (at column 22), row by row, each row reached from the end of the one
    // before; the blanks around it are the erased terminal's own.
    std::string frame = std::string(g.erase) + "\\e[21C" + g.grey;
    for (int row = 1; row <= 25; ++row) {
        std::string text = row == 7 ? "?" : row == 22 ? "AB" : row == 23 ? "CD" : "";
        text.resize(40, ' ');
        frame += (row == 1 ? "" : "\\n\\e[40D") + text;
    }
    // What the terminal shows after a resize is not known: nor is the cursor.
    frame += g.hide;
    EXPECT_EQ(f.resize(25, 82), frame);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FramePainterTest,
    testing::Values(Golden{"xterm-256color", "Q", "\\b \\b",
                           "\\e[7A\\b\\b\\e[38;5;227m\\e[48;5;19mX\\e[?25l",
                           "\\e(B\\e[m\\e[H\\e[2J", "\\e[38;5;248m\\e[48;5;16m", "\\e[?25l"},
                    // Eight colours: bright yellow is brown made bold.
                    Golden{"xterm", "Q", "\\b \\b", "\\e[7A\\b\\b\\e[1m\\e[33m\\e[44mX\\e[?25l",
                           "\\e(B\\e[m\\e[H\\e[2J", "\\e[37m\\e[40m", "\\e[?25l"},
                    Golden{"linux", "Q", "\\b \\b",
                           "\\e[7A\\b\\b\\e[1m\\e[33m\\e[44mX\\e[?25l\\e[?1c",
                           "\\e[m\\x0f\\e[H\\e[J", "\\e[37m\\e[40m", "\\e[?25l\\e[?1c"},
                    Golden{"screen", "Q", "\\b \\b", "\\e[7A\\b\\b\\e[1m\\e[33m\\e[44mX\\e[?25l",
                           "\\e[m\\x0f\\e[H\\e[J", "\\e[37m\\e[40m", "\\e[?25l"}),
    [](const testing::TestParamInfo<Golden>& info) {
        std::string name = info.param.term;
        for (char& c : name) {
            if (c == '-') c = '_';
        }
        return name;
    });

// Moving right by writing again what the cells between show is cheaper than
// a cursor move, but only where they show it in the look being written: a
// yellow, a red and a yellow cell of which the first and third change must
// not turn the red one yellow.
TEST(FramePainterLookTest, AMoveWritesAgainOnlyCellsOfTheLookInForce) {
    Frames f("xterm-256color");
    Screen& s = f.screen();
    s.setCursorVisible(false);
    s.moveTo(3, 1);
    for (int colour : {14, 4, 14}) {
        s.setColors(colour, 1, 0);
        s.write(colour == 4 ? "B" : "A");
    }
    f.next();
    s.setColors(14, 1, 0);
    s.moveTo(3, 1);
    s.write("X");
    s.moveTo(3, 3);
    s.write("Z");
    EXPECT_EQ(f.next(), "\\b\\b\\bX\\e[CZ");
    // Where the cell between is yellow too, writing it again is the move.
    s.moveTo(3, 2);
    s.write("Y");
    f.next();
    s.moveTo(3, 1);
    s.write("W");
    s.moveTo(3, 3);
    s.write("V");
    EXPECT_EQ(f.next(), "\\b\\bWYV");
}

// The area around the screen in the border colour: a terminal that erases
// in the current colour (bce) is erased in it at once; one that does not is
// erased in its own colours and the blanks around the screen are written.
TEST(FramePainterBorderTest, ErasedInTheBorderColourOnlyWhereTheTerminalCan) {
    struct Case {
        const char* term;
        std::string start;
    };
    const Case cases[] = {
        // Erased in blue; the screen begins at column 2, reached by writing
        // the blank of column 1 again.
        {"xterm", "\\e(B\\e[m\\e[30m\\e[44m\\e[H\\e[2J \\e[37m"},
        // Erased in the terminal's colours; column 1 and 82 of each row in blue.
        {"screen", "\\e[m\\x0f\\e[H\\e[J\\e[30m\\e[44m \\e[80C \\e[2;1H \\e[80C \\e[3;1H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        std::string error;
        auto info = Terminfo::load(c.term, error);
        ASSERT_TRUE(info) << error;
        FramePainter painter(*info, 25, 82);
        Screen screen(80);
        screen.setColors(7, 1, 1);
        screen.clear();
        const std::string frame = escaped(painter.present(screen));
        EXPECT_TRUE(frame.starts_with(c.start)) << frame.substr(0, 80);
    }
}

}  // namespace
}  // namespace questioneer
