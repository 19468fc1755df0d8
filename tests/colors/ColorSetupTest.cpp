/*
 * Drives the program with scripted key presses and compares what it shows on the colour screen
 * with a screen computed here. A Look states which menu is open and in which colours,
 * expectedScreen paints that into an 80 by 25 grid, and looksLike checks the running screen
 * against the grid and the border against the background. Runs come in by two ways, with F1 from
 * data file entry or straight from a 40 column game screen, and the two differ in what is drawn at
 * first. The save tests also read COLOR.DAT, whose one line holds background and foreground in
 * that order. The failing saves run in a child process, because they mount a full or read-only
 * place over the run's directory.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/Cp437.h"
#include "console/Screen.h"
#include "fakes/TestSupport.h"
#include "harness/RunHelpers.h"
#include "host/PrivateMount.h"
#include "shell/Steps.h"

namespace questioneer::harness {
namespace {

namespace fs = std::filesystem;

enum class Menu { Background, Foreground };

// What the colour screen should look like.
struct Look {
    // Takes only the three values a test has to state. A plain {menu, bg, fg} thus stands for a
    // screen drawn in full and cleared, with the save hint in the current foreground.
    Look(Menu menu, int bg, int fg) : menu(menu), bg(bg), fg(fg) {}

    // Entered from the game, before the first full draw: what lies outside
    // the menus is what the change of width left, grey on black.
    Look afterWidthChange() const {
        // The copy lets these methods be chained on a temporary and leaves the Look they are
        // called on unchanged.
        Look look = *this;
        look.cleared = false;
        return look;
    }
    // ... and before the first foreground menu, also without the menu bar
    // and the save hint.
    Look withoutBarAndHint() const {
        // Builds on afterWidthChange, so the area outside the menus is expected uncleared here as
        // well.
        Look look = afterWidthChange();
        look.full = false;
        return look;
    }
    // The save hint was last drawn with another foreground.
    Look hintIn(int hintFg) const {
        Look look = *this;
        look.hintFg = hintFg;
        return look;
    }

    Menu menu;
    // Also the border colour that looksLike asks for.
    int bg;
    // May lie above 7: 14 is the usual one in these tests, and 8 comes up in the grey on grey
    // test. The sample text is expected in it as it is, the save hint in the remainder by 8.
    int fg;
    // When false, the grid has neither the menu bar on row 1 nor the save hint on row 23; the two
    // titles are still expected.
    bool full = true;
    // Decides the background outside the menus, bg or 0, and whether the text colour of the blanks
    // there is compared.
    bool cleared = true;
    // Empty means that the hint was drawn with the current fg.
    std::optional<int> hintFg;
};

// What one cell must show. The text is a string because a line-drawing character takes three bytes
// in UTF-8 though it fills one cell.
struct Expected {
    std::string text = " ";
    int fg = 7;
    int bg = 0;
    bool anyFg = false;  // a blank whose text colour nobody sees
};
using Grid = std::array<std::array<Expected, 80>, 25>;

// A box row's text and, per character, 'h' for the red of the hot letters
// and the lines, 'i' for the black of the item texts.
struct BoxRow {
    std::string_view text;
    std::string_view colors;
};
// Each colors string must be as long as its text, since expectedScreen reads both with the same
// index. The nine rows fill screen rows 3 to 11, so another item would also move the bottom edge,
// which is set at row 12.
constexpr BoxRow kBoxRows[] = {
    {"Dark blue", "hiiiiiiii"},
    {"Green", "hiiii"},
    {"Light blue", "hiiiiiiiii"},
    {"Red", "hii"},
    {"Purple", "hiiiii"},
    {"Yellow", "hiiiii"},
    {"grEy  ", "iihiii"},
    {"Black", "hiiii"},
    {"reTurn to game", "iihiiiiiiiiiii"},
};

// Columns count from 1 and include both edges, so top and bottom must have right - left + 1
// characters: 3 to 22 makes 20, and 24 to 42 makes 19.
struct BoxShape {
    int left;
    int right;
    std::string_view top;
    std::string_view bottom;
};
constexpr BoxShape kBackgroundShape{3, 22, "├────────────────┴─┐", "└──────────────────┘"};
constexpr BoxShape kForegroundShape{24, 42, "├────────────────┴┐", "└─────────────────┘"};

// The UTF-8 characters of a text, one a cell.
std::vector<std::string> glyphs(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are joined to the byte
        // before. "│A" is the bytes E2 94 82 41 and gives two strings, of three bytes and of one.
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
            ++n;
        }
        out.emplace_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Writes a text from a position counted from 1, one cell a character, and replaces whatever an
// earlier call put there. Nothing is wrapped or clipped, so the text must fit in its row. The
// cells written always have their text colour compared, even blanks.
void place(Grid& grid, int row, int column, std::string_view text, int fg, int bg) {
    for (const std::string& g : glyphs(text)) grid[row - 1][column++ - 1] = {g, fg, bg, false};
}

// Paints in layers, where a later one covers an earlier one: the area outside, bar and hint, the
// middle rows, the sample, the titles and last the open box. The order matters, as the bar would
// wipe out the titles and the middle rows would wipe out the sample and the box.
Grid expectedScreen(const Look& look) {
    Grid grid;
    // Without a clear the cells keep background 0, whatever colour has been chosen.
    const int outside = look.cleared ? look.bg : 0;
    for (auto& row : grid) row.fill(Expected{" ", 7, outside, look.cleared});
    if (look.full) {
        place(grid, 1, 1, std::string(80, ' '), 4, 3);
        // The remainder by 8 drops the bright half of the colours: foreground 14 gives a hint in
        // 6, and 8 gives one in 0. The four blanks at the end are compared in these colours too.
        place(grid, 23, 1, "F2 - SAVE CURRENT COLORS AS DEFAULTS    ", look.bg,
              look.hintFg.value_or(look.fg) % 8);
    }
    // Rows 2 to 22 have the chosen background whether or not the screen was cleared. With the
    // background menu open their blanks must also have text colour 0; with the foreground menu
    // open that colour is left unchecked.
    for (int row = 2; row <= 22; ++row) {
        for (auto& cell : grid[row - 1]) cell = {" ", 0, look.bg, look.menu == Menu::Foreground};
    }
    place(grid, 17, 1, "THIS IS A SAMPLE OF HOW THE GAME WILL", look.fg, look.bg);
    place(grid, 18, 1, "LOOK WHEN YOU EXIT THE COLOR", look.fg, look.bg);
    place(grid, 19, 1, "CONFIGURATION PROGRAM", look.fg, look.bg);
    const bool background = look.menu == Menu::Background;
    // Both titles are always shown, and the open menu is told by background 4 behind its title
    // where the other has 3.
    place(grid, 1, 3, " Background Colors", 15, background ? 4 : 3);
    place(grid, 1, 24, " Foreground Colors", 15, background ? 3 : 4);

    const BoxShape& box = background ? kBackgroundShape : kForegroundShape;
    place(grid, 2, box.left, box.top, 4, 3);
    int row = 3;
    for (const BoxRow& item : kBoxRows) {
        place(grid, row, box.left, "│", 4, 3);
        place(grid, row, box.right, "│", 4, 3);
        // Blanks the inside of the box first, so that an item shorter than the box is followed by
        // blanks in the box's colours and not by the sample's background.
        for (int column = box.left + 1; column < box.right; ++column) {
            grid[row - 1][column - 1] = {" ", 4, 3, false};
        }
        for (std::size_t i = 0; i < item.text.size(); ++i) {
            // The item starts one column right of the edge. With left = 3 its first letter belongs
            // in column 4, which is index 3, so left needs no correction here.
            grid[row - 1][box.left + static_cast<int>(i)] = {std::string(1, item.text[i]),
                                                             item.colors[i] == 'h' ? 4 : 0, 3};
        }
        ++row;
    }
    place(grid, 12, box.left, box.bottom, 4, 3);
    return grid;
}

::testing::AssertionResult looksLike(const ScriptedRun& run, const Look& look) {
    // The grid is laid out for 80 columns, so a run that has ended or still has another width is
    // reported at once, without comparing cells.
    if (run.ended()) return ::testing::AssertionFailure() << "the program has ended";
    if (run.width() != 80) return ::testing::AssertionFailure() << "width " << run.width();
    const Grid grid = expectedScreen(look);
    std::ostringstream wrong;
    int faults = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const Expected& want = grid[row - 1][column - 1];
            const Cell cell = run.cell(row, column);
            // The screen holds code page 437 bytes and the grid holds UTF-8, so the cell is
            // converted before the two are compared.
            const std::string text = cp437ToUtf8(std::string(1, static_cast<char>(cell.ch)));
            // Blinking is a fault in every cell. The text colour may differ only where the grid
            // marks it as unseen.
            if (text == want.text && cell.bg == want.bg && !cell.blink &&
                (want.anyFg || cell.fg == want.fg)) {
                continue;
            }
            // All faults are counted but only the first five are described, which keeps the
            // message readable when a whole screen is off. The dump below shows the rest.
            if (++faults <= 5) {
                wrong << "\n  row " << row << " column " << column << ": \"" << text << "\" "
                      << int(cell.fg) << " on " << int(cell.bg) << ", wanted \"" << want.text
                      << "\" " << want.fg << " on " << want.bg;
            }
        }
    }
    if (run.screen().border() != look.bg) {
        wrong << "\n  border " << run.screen().border() << ", wanted " << look.bg;
        ++faults;
    }
    if (faults == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults << " cells differ:" << wrong.str() << "\n"
                                         << run.dump();
}

const KeyPress kRight = KeyPress::extended(kScanRight);
const KeyPress kLeft = KeyPress::extended(kScanLeft);

// A run on the colour screen, entered with F1 from data file entry.
struct ColorRun {
    // Declared before run, so it is destroyed after it: the program never outlives its directory.
    TempDir dir;
    std::unique_ptr<ScriptedRun> run;
    // The file is written before the run is created, so the program finds it when it starts. The
    // default gives background 1 and foreground 14.
    explicit ColorRun(std::string_view colorFile = "1,14\r\n") {
        dir.write("COLOR.DAT", colorFile);
        run = std::make_unique<ScriptedRun>(dir);
        leaveTitle(*run);
        run->press(F(1));
    }
    // The operators reach the run, as in c->press, while c.colorFile() asks this struct for the
    // file on disk.
    ScriptedRun& operator*() { return *run; }
    ScriptedRun* operator->() { return run.get(); }
    std::string colorFile() const { return dir.read("COLOR.DAT"); }
};

// A run that starts on the colour screen as the game enters it, from a
// game screen of 40 columns.
ScriptedRun::Options fromGame(int bg = 1, int fg = 14) {
    ScriptedRun::Options options;
    // bg and fg are captured by value because the function is kept in the options and called after
    // fromGame has returned.
    options.startingAt(Next{enterColorSetupFromGame}, [bg, fg](Program& p) {
        p.colors = {bg, fg};
        // The game's width, which the colour screen has to change to 80 before looksLike accepts
        // it.
        p.console.setWidth(40);
        p.normalColors();
        p.console.clearScreen();
        p.console.writeLine("QUESTION # 1");
        p.console.locate(23, 1);
        // Leaves text on row 23, where the save hint will go, so that a test can see whether it
        // was removed on entry.
        p.console.write(" F2 - MODIFY GAME COLORS ");
    });
    return options;
}

TEST(ColorSetup, F1DrawsTheBackgroundMenu) {
    ColorRun c;
    EXPECT_TRUE(looksLike(*c, {Menu::Background, 1, 14}));
    EXPECT_EQ(c->beeps(), 0);
}

TEST(ColorSetup, SwitchKeysMoveBetweenTheMenus) {
    struct Step {
        const char* name;
        KeyPress key;
        Menu after;
    };
    // The steps share one run, each starting in the menu where the last one ended. With two menus,
    // left and right both lead to the other one, so pressing the same key twice comes back.
    const Step steps[] = {
        {"right arrow", kRight, Menu::Foreground}, {"right arrow back", kRight, Menu::Background},
        {"left arrow", kLeft, Menu::Foreground},   {"left arrow back", kLeft, Menu::Background},
        {"6", ch('6'), Menu::Foreground},          {"6 back", ch('6'), Menu::Background},
        {"4", ch('4'), Menu::Foreground},          {"4 back", ch('4'), Menu::Background},
    };
    ColorRun c;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        c->press(step.key);
        EXPECT_TRUE(looksLike(*c, {step.after, 1, 14}));
    }
    EXPECT_EQ(c->beeps(), 0);
}

struct ColorKeyCase {
    char key;
    int color;
};
// The letters are the red ones of kBoxRows, in both cases; grey answers to E because G is green. T
// is absent since it leaves the screen.
constexpr ColorKeyCase kColorKeys[] = {
    {'D', 1}, {'G', 2}, {'L', 3}, {'R', 4}, {'P', 5}, {'Y', 6}, {'E', 7}, {'B', 0},
    {'d', 1}, {'g', 2}, {'l', 3}, {'r', 4}, {'p', 5}, {'y', 6}, {'e', 7}, {'b', 0},
};

TEST(ColorSetup, ColourKeysOfTheBackgroundMenuSetTheBackgroundAndRedrawInFull) {
    ColorRun c;
    for (const ColorKeyCase& k : kColorKeys) {
        SCOPED_TRACE(std::string("key ") + k.key);
        c->press(ch(k.key));
        EXPECT_EQ(c->program().colors.background, k.color);
        EXPECT_EQ(c->program().colors.foreground, 14);
        // The expected hint and surroundings use the new background, so a redraw of the middle
        // rows alone would fail here.
        EXPECT_TRUE(looksLike(*c, {Menu::Background, k.color, 14}));
    }
    EXPECT_EQ(c->beeps(), 0);
}

TEST(ColorSetup, ColourKeysOfTheForegroundMenuSetTheForeground) {
    ColorRun c;
    c->press(kRight);
    // The table includes D, which makes the foreground equal to the background 1. Choosing it is
    // accepted without a beep; equal colours are refused only at a switch or a save.
    for (const ColorKeyCase& k : kColorKeys) {
        SCOPED_TRACE(std::string("key ") + k.key);
        c->press(ch(k.key));
        EXPECT_EQ(c->program().colors.background, 1);
        EXPECT_EQ(c->program().colors.foreground, k.color);
        // Dark blue on dark blue hides the sample; the screen takes it.
        EXPECT_TRUE(looksLike(*c, {Menu::Foreground, 1, k.color}));
    }
    EXPECT_EQ(c->beeps(), 0);
}

TEST(ColorSetup, KeysThatDoNothing) {
    // The extended 'd' and 'T' have the codes of letters that do work here, and must not be taken
    // for them.
    const KeyPress keys[] = {
        esc(), enter(), backspace(), ch(' '), ch('X'), ch('a'), ch('5'), ch('8'), ch('2'), F(1),
        F(3), F(9), F(10), ctrlF(4), KeyPress::extended(kScanUp), KeyPress::extended(kScanDown),
        KeyPress::extended(kScanHome), KeyPress::extended('d'), KeyPress::extended('T'),
        // Alt+F4 and Alt+F6: their scan codes 107 and 109
        // lie 32 above the arrows' 75 and 77.
        KeyPress::extended(107), KeyPress::extended(109)};
    for (Menu menu : {Menu::Background, Menu::Foreground}) {
        ColorRun c;
        if (menu == Menu::Foreground) c->press(kRight);
        // The dump must stay the same from key to key, and looksLike then checks the screen cell
        // by cell, border included.
        const std::string before = c->dump();
        for (const KeyPress& key : keys) {
            SCOPED_TRACE("menu " + std::to_string(int(menu)) + ", key of " +
                         std::to_string(key.text().size()) + " bytes, last " +
                         std::to_string(int(static_cast<unsigned char>(key.text().back()))));
            c->press(key);
            EXPECT_EQ(c->dump(), before);
            EXPECT_TRUE(looksLike(*c, {menu, 1, 14}));
        }
        EXPECT_EQ(c->beeps(), 0);
        EXPECT_EQ(c.colorFile(), "1,14\r\n");
    }
}

TEST(ColorSetup, EnteredFromTheGameShowsOnlyTheTitlesOnRowOne) {
    ScriptedRun run{fromGame()};
    EXPECT_TRUE(looksLike(run, Look{Menu::Background, 1, 14}.withoutBarAndHint()));
    // The game's line about F2 must be gone, although no save hint has taken its place yet.
    EXPECT_EQ(run.row(23), padded("", 80));
}

TEST(ColorSetup, FromTheGameTheFirstFullDrawBringsTheMenuBarAndTheSaveHint) {
    struct Case {
        const char* name;
        KeyPress key;
        Look after;
    };
    // The cases differ in what they clear. A new background and a save redraw everything, while
    // going to the foreground menu adds the bar and the hint but leaves the area outside grey on
    // black.
    const Case cases[] = {
        {"a background colour", ch('g'), {Menu::Background, 2, 14}},
        {"the foreground menu", kRight, Look{Menu::Foreground, 1, 14}.afterWidthChange()},
        {"a save", F(2), {Menu::Background, 1, 14}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new run for each case, since the first full draw happens once in a run.
        ScriptedRun run{fromGame()};
        run.press(k.key);
        EXPECT_TRUE(looksLike(run, k.after));
    }
}

TEST(ColorSetup, FromTheGameTLeavesForDataFileEntryWithNoHandlerArmed) {
    ScriptedRun run{fromGame()};
    ASSERT_FALSE(run.program().trap.armed());
    run.press(ch('t'));
    EXPECT_TRUE(onDataFileEntry(run)) << run.dump();
    // The arguments are row, foreground, background: 14 on 1.
    EXPECT_TRUE(rowHas(run, 1, 14, 1));
    EXPECT_FALSE(run.program().trap.armed());
}

TEST(ColorSetup, TLeavesForDataFileEntryInTheChosenColours) {
    struct Case {
        const char* name;
        std::vector<KeyPress> keys;
        int bg;
        int fg;
    };
    // In the last case the foreground is 1 on background 1. T lets it through without a beep or a
    // correction, unlike a switch or a save.
    const Case cases[] = {
        {"T in the background menu", {ch('g'), ch('T')}, 2, 14},
        {"t in the foreground menu", {ch('r'), kRight, ch('y'), ch('t')}, 4, 6},
        {"equal colours, unsaved", {kRight, ch('d'), ch('T')}, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ColorRun c;
        ScriptedRun& run = *c;
        for (const KeyPress& key : k.keys) run.press(key);
        ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
        EXPECT_TRUE(rowHas(run, 1, k.fg, k.bg));
        // cellsHave takes the background before the foreground, the other way round from rowHas
        // above. The hint line loses the bright half here too, so 14 is expected as 6.
        EXPECT_TRUE(cellsHave(run, 23, 1, 38, k.bg, k.fg % 8));
        EXPECT_EQ(run.screen().border(), 0);
        EXPECT_EQ(run.program().colors.background, k.bg);
        EXPECT_EQ(run.program().colors.foreground, k.fg);
        // The statistics screen, armed by data file entry, stays armed.
        EXPECT_TRUE(run.program().trap.armed());
        EXPECT_EQ(run.beeps(), 0);
        // Leaving with T keeps the colours in the program but does not write them to the file.
        EXPECT_EQ(c.colorFile(), "1,14\r\n");
        // Data file entry works as ever: F1 comes back here.
        run.press(F(1));
        EXPECT_TRUE(looksLike(run, {Menu::Background, k.bg, k.fg}));
    }
}

TEST(ColorSetup, EqualColoursInTheForegroundMenuRefuseTheSwitchAndTheSave) {
    ColorRun c;
    ScriptedRun& run = *c;
    run.press({kRight, ch('d')});
    ASSERT_EQ(run.program().colors.foreground, 1);

    // The refused switch beeps five times, raises the foreground from 1 to 2 and stays in the
    // foreground menu.
    run.press(kRight);
    EXPECT_EQ(run.beeps(), 5);
    EXPECT_EQ(run.program().colors.foreground, 2);
    EXPECT_TRUE(looksLike(run, {Menu::Foreground, 1, 2}));

    // Made equal again, this time for the save: five more beeps make ten, the foreground goes to 2
    // once more, and the file keeps its old line.
    run.press({ch('d'), F(2)});
    EXPECT_EQ(run.beeps(), 10);
    EXPECT_EQ(run.program().colors.foreground, 2);
    EXPECT_TRUE(looksLike(run, {Menu::Foreground, 1, 2}));
    EXPECT_EQ(c.colorFile(), "1,14\r\n");

    // Asked for again, now that the colours differ.
    run.press(F(2));
    EXPECT_EQ(c.colorFile(), "1,2\r\n");
    run.press(ch('4'));
    EXPECT_TRUE(looksLike(run, {Menu::Background, 1, 2}));
    EXPECT_EQ(run.beeps(), 10);
}

// Grey on grey: the correction gives colour 8, which no menu offers, and the
// save hint keeps the colours it was drawn in.
TEST(ColorSetup, GreyOnGreyInTheBackgroundMenuBecomesEightOnGrey) {
    struct Case {
        const char* name;
        KeyPress key;
    };
    const Case cases[] = {{"right arrow", kRight}, {"4", ch('4')}, {"F2", F(2)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Starts with foreground 7, so that E in the background menu is enough to make both
        // colours 7.
        ColorRun c{"1,7\r\n"};
        ScriptedRun& run = *c;
        run.press(ch('e'));
        ASSERT_TRUE(looksLike(run, {Menu::Background, 7, 7}));
        run.press(k.key);
        EXPECT_EQ(run.beeps(), 5);
        EXPECT_EQ(run.program().colors.foreground, 8);
        // The correction does not redraw the hint. It stays 7 on 7, where a fresh one would be in
        // 0, the remainder of 8 by 8.
        EXPECT_TRUE(looksLike(run, Look{Menu::Background, 7, 8}.hintIn(7)));
        EXPECT_EQ(c.colorFile(), "1,7\r\n");

        // A foreground of 8 is saved as 8.
        run.press(F(2));
        EXPECT_EQ(c.colorFile(), "7,8\r\n");
        EXPECT_TRUE(looksLike(run, {Menu::Background, 7, 8}));
        EXPECT_EQ(run.beeps(), 5);
    }
}

// The names directly in a directory, sorted because directory_iterator gives them in no fixed
// order and the callers compare whole lists.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ColorSave, TheFirstSaveCreatesTheFileAndLaterOnesRewriteItsOneLine) {
    TempDir dir;
    ScriptedRun run{dir};
    leaveTitle(run);
    run.press(F(1));
    // With no colour file the program starts with 7 on 0.
    ASSERT_TRUE(looksLike(run, {Menu::Background, 0, 7}));
    ASSERT_FALSE(dir.exists("COLOR.DAT"));

    run.press({ch('g'), F(2)});
    EXPECT_EQ(dir.read("COLOR.DAT"), "2,7\r\n");
    // The full listing shows that the save leaves no helper file behind.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"COLOR.DAT"});
    EXPECT_TRUE(looksLike(run, {Menu::Background, 2, 7}));

    // Saving unchanged colours must rewrite the line, not add a second one.
    run.press(F(2));
    EXPECT_EQ(dir.read("COLOR.DAT"), "2,7\r\n");

    run.press({kRight, ch('y'), F(2)});
    EXPECT_EQ(dir.read("COLOR.DAT"), "2,6\r\n");
    EXPECT_TRUE(looksLike(run, {Menu::Foreground, 2, 6}));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"COLOR.DAT"});
    EXPECT_EQ(run.beeps(), 0);
}

// The new colours are written aside under a name of the save's own: files of
// the user's beside "COLOR.DAT", whatever their names, are never touched.
TEST(ColorSave, FilesBesideTheColourFileAreNeverTouched) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    const std::vector<std::string> mine{"COLOR.$$$", "COLOR.BAK", "COLOR.TMP", ".COLOR.DAT"};
    for (const std::string& name : mine) dir.write(name, "MINE " + name);
    ScriptedRun run{dir};
    leaveTitle(run);
    run.press({F(1), ch('g'), F(2)});
    EXPECT_EQ(dir.read("COLOR.DAT"), "2,14\r\n");
    for (const std::string& name : mine) {
        // A file that has vanished is compared as "(gone)", so the failure says so instead of
        // trying to read it.
        EXPECT_EQ(dir.exists(name) ? dir.read(name) : "(gone)", "MINE " + name);
    }
    std::vector<std::string> all = mine;
    all.push_back("COLOR.DAT");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(filesIn(dir.path()), all);
}

TEST(ColorSave, TheNextStartAndARestartReadTheSavedColoursBack) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    {
        ScriptedRun run{dir};
        leaveTitle(run);
        run.press({F(1), ch('r'), kRight, ch('e'), F(2)});
        ASSERT_EQ(dir.read("COLOR.DAT"), "4,7\r\n");
        // Chosen but not saved: in force until the restart.
        run.press({ch('b'), ch('T')});
        ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
        EXPECT_TRUE(rowHas(run, 1, 0, 4));
        // Leaving the viewer with Esc restarts the program, which reads the file again: the
        // unsaved 0 gives way to the saved 7.
        openViewer(run);
        run.press(esc());
        ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
        EXPECT_TRUE(rowHas(run, 1, 7, 4));
        run.press(F(10));
        EXPECT_TRUE(run.ended());
    }
    ScriptedRun next{dir};
    // The saved colours are there from the first screen, before any key is pressed.
    EXPECT_TRUE(rowHas(next, 1, 7, 4));
    EXPECT_EQ(next.program().colors.background, 4);
    EXPECT_EQ(next.program().colors.foreground, 7);
}

// In a child process with its own mount namespace, `prepare` mounts the
// faulty place over the run's directory (false: none to be had here). A save
// there must end with the report of `message`, naming "COLOR.DAT", and leave
// "COLOR.DAT" as it was, with nothing else left behind. 0 when it does, 77
// to skip.
int saveFailsIn(const TempDir& dir, const std::function<bool()>& prepare,
                std::string_view message) {
    // The checks answer with numbers because they run in the child process, and the caller sees
    // only the code. Each of 10 to 16 belongs to one check, so the number tells which one failed.
    return host::inPrivateMountNamespace([&] {
        if (!prepare()) return 77;
        // Listed after prepare, so that files it made in the mounted place count as present before
        // the save.
        const std::vector<std::string> before = filesIn(dir.path());
        {
            ScriptedRun run{dir};
            leaveTitle(run);
            run.press({F(1), ch('g'), F(2)});
            if (run.ended()) return 10;
            const std::string screen = run.dump();
            const std::size_t at = screen.find(message);
            if (at == std::string::npos) return 11;
            const std::size_t lineEnd = screen.find('\n', at);
            // The file must be named on the line of the message itself. If that is the dump's last
            // line, lineEnd is npos and substr takes all that remains.
            if (screen.substr(at, lineEnd - at).find(" COLOR.DAT") == std::string::npos) return 16;
            if (screen.find("Hit any key to return to system") == std::string::npos) return 12;
            // The report waits for a key, and the program must end on it.
            run.press(ch('X'));
            if (!run.ended()) return 13;
        }
        if (dir.read("COLOR.DAT") != "1,14\r\n") return 14;
        if (filesIn(dir.path()) != before) return 15;
        return 0;
    });
}

TEST(ColorSave, AFullDiskEndsWithTheReportAndKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.path().string();
    const int code = saveFailsIn(
        dir,
        [&] {
            // The new tmpfs is empty and hides the directory below it, so COLOR.DAT has to be
            // written after the mount.
            if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") != 0) return false;
            dir.write("COLOR.DAT", "1,14\r\n");
            // Fill what is left, a byte at a time at the end.
            FILE* filler = std::fopen((path + "/FILLER").c_str(), "wb");
            if (filler == nullptr) return false;
            // Without a buffer each write goes straight to the file system, so a full disk shows
            // at the call that hits it and not at some later flush.
            std::setvbuf(filler, nullptr, _IONBF, 0);
            const std::string block(4096, 'F');
            // Whole blocks go in until one is cut short; the single bytes after it use up whatever
            // room is left.
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
            }
            while (std::fputc('F', filler) != EOF) {
            }
            std::fclose(filler);
            return true;
        },
        "Disk full");
    if (code == 77) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace";
    EXPECT_EQ(code, 0);
}

TEST(ColorSave, AReadOnlyPlaceEndsWithTheReportAndKeepsTheOldFile) {
    TempDir dir;
    // Written before the mounts, since nothing can be written there afterwards.
    dir.write("COLOR.DAT", "1,14\r\n");
    const std::string path = dir.path().string();
    const int code = saveFailsIn(
        dir,
        [&] {
            // Two steps are needed because Linux ignores the read-only flag on the call that
            // creates a bind mount. The directory is first bound onto itself, and the remount then
            // makes that one mount read-only.
            return mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                   mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                         nullptr) == 0;
        },
        "Path/File access error");
    if (code == 77) GTEST_SKIP() << "no private mount namespace with a read-only bind mount here";
    EXPECT_EQ(code, 0);
    // Read once more in the parent, outside the namespace. The bind mount showed the same files,
    // so a change made by the child would be seen here.
    EXPECT_EQ(dir.read("COLOR.DAT"), "1,14\r\n");
}

}  // namespace
}  // namespace questioneer::harness
