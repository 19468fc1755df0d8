#include "colors/ColorSetup.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "colors/ColorSave.h"
#include "console/Cp437.h"
#include "console/KeyPress.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

namespace {

constexpr int kWidth = 80;
constexpr int kMenuBarFg = 4;
constexpr int kMenuBarBg = 3;
constexpr int kTitleFg = 15;
constexpr int kActiveTitleBg = 4;
constexpr int kItemFg = 0;  // the items' texts beside their red hot letters

constexpr std::string_view kBackgroundTitle = " Background Colors";
constexpr std::string_view kForegroundTitle = " Foreground Colors";
constexpr int kBackgroundTitleColumn = 3;
constexpr int kForegroundTitleColumn = 24;
constexpr std::string_view kSaveHint = "F2 - SAVE CURRENT COLORS AS DEFAULTS    ";
constexpr std::string_view kSample[] = {
    "THIS IS A SAMPLE OF HOW THE GAME WILL",
    "LOOK WHEN YOU EXIT THE COLOR",
    "CONFIGURATION PROGRAM",
};
constexpr int kSampleRow = 17;

// The colour keys of both menus and the colour each one chooses.
struct ColorKey {
    char key;
    int color;
};
constexpr ColorKey kColorKeys[] = {
    {'D', 1}, {'G', 2}, {'L', 3}, {'R', 4}, {'P', 5}, {'Y', 6}, {'E', 7}, {'B', 0},
};

// A text at a place of the screen (UTF-8; the box lines are code page 437 glyphs).
struct Piece {
    int row;
    int column;
    std::string_view text;
};

// One menu's box: drawn in the lines' colours, the item texts over the
// hot-letter fields, which also fill the box's interior.
struct MenuBox {
    std::span<const Piece> topLine;
    int leftSide;
    int rightSide;
    int lastSideRow;
    std::span<const Piece> hotFields;
    Piece bottomLine;
    std::span<const Piece> items;
};

constexpr Piece kBackgroundTop[] = {{2, 3, "├────────────────┴─┐"}};
constexpr Piece kBackgroundFields[] = {
    {3, 4, "D                 "}, {4, 4, "G                 "},  {5, 4, "L                 "},
    {6, 4, "R                 "}, {7, 4, "P                 "},  {8, 4, "Y                 "},
    {9, 6, "E               "},   {10, 4, "B                 "}, {11, 4, "  T               "},
};
constexpr Piece kBackgroundItems[] = {
    {3, 5, "ark blue"}, {4, 5, "reen"},  {5, 5, "ight blue"},    {6, 5, "ed"},
    {7, 5, "urple"},    {8, 5, "ellow"}, {9, 4, "gr"},           {9, 7, "y  "},
    {10, 5, "lack"},    {11, 4, "re"},   {11, 7, "urn to game"},
};
constexpr MenuBox kBackgroundBox{
    kBackgroundTop, 3, 22, 11, kBackgroundFields, {12, 3, "└──────────────────┘"}, kBackgroundItems,
};

constexpr Piece kForegroundTop[] = {{2, 24, "├"}, {2, 25, "────────────────┴"}, {2, 42, "┐"}};
constexpr Piece kForegroundFields[] = {
    {3, 25, "D                "}, {4, 25, "G                "},  {5, 25, "L                "},
    {6, 25, "R                "}, {7, 25, "P                "},  {8, 25, "Y                "},
    {9, 25, "  E              "}, {10, 25, "B                "}, {11, 25, "  T              "},
};
constexpr Piece kForegroundItems[] = {
    {3, 26, "ark blue"}, {4, 26, "reen"},  {5, 26, "ight blue"},    {6, 26, "ed"},
    {7, 26, "urple"},    {8, 26, "ellow"}, {9, 25, "gr"},           {9, 28, "y  "},
    {10, 26, "lack"},    {11, 25, "re"},   {11, 28, "urn to game"},
};
// Its sides run down to row 12, where the bottom line covers them.
constexpr MenuBox kForegroundBox{
    kForegroundTop,   24, 42, 12, kForegroundFields, {12, 24, "└─────────────────┘"},
    kForegroundItems,
};

void put(Console& c, const Piece& piece) {
    c.locate(piece.row, piece.column);
    c.write(utf8ToCp437(piece.text));
}

void putAll(Console& c, std::span<const Piece> pieces) {
    for (const Piece& piece : pieces) put(c, piece);
}

void drawSides(Console& c, const MenuBox& box) {
    for (int row = 3; row <= box.lastSideRow; ++row) {
        put(c, {row, box.leftSide, "│"});
        put(c, {row, box.rightSide, "│"});
    }
}

void drawBoxRest(Console& c, const MenuBox& box) {
    c.setColors(kMenuBarFg, kMenuBarBg);
    putAll(c, box.hotFields);
    put(c, box.bottomLine);
    c.setColors(kItemFg, kMenuBarBg);
    putAll(c, box.items);
}

void drawTitle(Console& c, int column, std::string_view title, bool active) {
    c.setColors(kTitleFg, active ? kActiveTitleBg : kMenuBarBg);
    put(c, {1, column, title});
}

void fillWorkArea(Console& c) {
    const std::string blanks(kWidth, ' ');
    for (int row = 2; row <= 22; ++row) {
        c.locate(row, 1);
        c.write(blanks);
    }
}

void drawSample(Program& p) {
    p.normalColors();
    int row = kSampleRow;
    for (std::string_view line : kSample) put(p.console, {row++, 1, line});
}

void drawSaveHint(Program& p) {
    p.inverseColors();
    put(p.console, {23, 1, kSaveHint});
    p.normalColors();
}

void drawMenuBar(Console& c) {
    c.setColors(kMenuBarFg, kMenuBarBg);
    c.locate(1, 1);
    c.write(std::string(kWidth, ' '));
}

// The border shows the background colour while a menu waits for a key.
void showBorder(Program& p) {
    p.console.setColors(p.colors.foreground, p.colors.background, p.colors.background);
}

std::optional<int> colorOfKey(const KeyPress& key) {
    for (const ColorKey& entry : kColorKeys) {
        if (key == keys::ch(entry.key)) return entry.color;
    }
    return std::nullopt;
}

// Both arrows and the digits 4 and 6 (the keypad's arrows under Num Lock)
// lead to the other menu: with two menus, left and right are the same.
bool isMenuSwitch(const KeyPress& key) {
    return key == KeyPress::extended(keys::kScanRight) ||
           key == KeyPress::extended(keys::kScanLeft) || key == keys::ch('6') ||
           key == keys::ch('4');
}

bool colorsEqual(const Program& p) {
    return p.colors.background == p.colors.foreground;
}

// Data file entry after the restart's colour loading, so that the chosen
// colours stay; the handler armed before stays armed.
Next leaveColorSetup(Program& p) {
    p.console.setWidth(40);
    return Next{dataFileEntryReset};
}

// What the two menus share: which key leads where.
struct MenuKeys {
    Next redrawAfterColor;
    Next self;
    Next other;
    Next redrawAfterSave;
    int ColorScheme::*chosen;
};

Next runMenuKeys(Program& p, const MenuKeys& menu) {
    Console& c = p.console;
    for (;;) {
        // Only a character key is upper-cased: an extended key is taken as
        // it is, or Alt+F4 and Alt+F6 would act as the arrows.
        const KeyPress read = c.readKey();
        const KeyPress key = read.isExtended() ? read : upperKey(read);
        if (const std::optional<int> color = colorOfKey(key)) {
            p.colors.*menu.chosen = *color;
            return menu.redrawAfterColor;
        }
        if (key == keys::ch('T')) return leaveColorSetup(p);
        const bool save = key == keys::F(2);
        if (!save && !isMenuSwitch(key)) continue;
        if (colorsEqual(p)) {
            correctEqualColors(p);
            return menu.self;
        }
        if (!save) return menu.other;
        saveColorScheme(p);
        return menu.redrawAfterSave;
    }
}

}  // namespace

Next enterColorSetup(Program& p) {
    p.console.setWidth(kWidth);
    showBorder(p);
    return Next{drawColorScreen};
}

Next enterColorSetupFromGame(Program&) {
    return Next{drawBackgroundMenu};
}

Next drawColorScreen(Program& p) {
    Console& c = p.console;
    // A colour key has just changed the background: clear in the new one.
    p.normalColors();
    c.clearScreen();
    drawSaveHint(p);
    drawMenuBar(c);
    return Next{drawBackgroundMenu};
}

Next drawBackgroundMenu(Program& p) {
    Console& c = p.console;
    c.setWidth(kWidth);
    c.setColors(0, p.colors.background);
    fillWorkArea(c);
    drawSample(p);
    c.setColors(kMenuBarFg, kMenuBarBg);
    putAll(c, kBackgroundBox.topLine);
    drawSides(c, kBackgroundBox);
    drawTitle(c, kForegroundTitleColumn, kForegroundTitle, false);
    drawBoxRest(c, kBackgroundBox);
    drawTitle(c, kBackgroundTitleColumn, kBackgroundTitle, true);
    showBorder(p);
    return runMenuKeys(p,
                       {Next{drawColorScreen}, Next{drawBackgroundMenu}, Next{drawForegroundMenu},
                        Next{drawColorScreen}, &ColorScheme::background});
}

Next drawForegroundMenu(Program& p) {
    Console& c = p.console;
    p.normalColors();
    fillWorkArea(c);
    drawSample(p);
    drawSaveHint(p);
    drawMenuBar(c);
    c.setColors(kMenuBarFg, kMenuBarBg);
    putAll(c, kForegroundBox.topLine);
    drawTitle(c, kForegroundTitleColumn, kForegroundTitle, true);
    c.setColors(kMenuBarFg, kMenuBarBg);
    drawSides(c, kForegroundBox);
    drawBoxRest(c, kForegroundBox);
    drawTitle(c, kBackgroundTitleColumn, kBackgroundTitle, false);
    showBorder(p);
    return runMenuKeys(
        p, {Next{drawForegroundMenu}, Next{drawForegroundMenu}, Next{drawBackgroundMenu},
            Next{drawForegroundMenu}, &ColorScheme::foreground});
}

void correctEqualColors(Program& p) {
    for (int i = 0; i < 5; ++i) p.console.beep();
    ++p.colors.foreground;
}

}  // namespace questioneer
