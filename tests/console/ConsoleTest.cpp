/*
 * Drives a Console over a fake display, keyboard and speaker, and checks the screen contents, the
 * cursor position and the order of device calls. Each test builds its own Rig, puts keys into the
 * fake keyboard where input is needed, calls the console, then reads rows and cursor back through
 * its screen. The three fakes write into one shared event log, so the order of calls across
 * devices can be compared as a single list. Many tests run a table of cases, with a new Rig per
 * case so that no colour, position or key carries over.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/DeviceError.h"
#include "console/Console.h"
#include "fakes/FakeDisplay.h"
#include "fakes/FakeKeyboard.h"
#include "fakes/FakeSpeaker.h"

namespace questioneer {
namespace {

using Events = fakes::EventLog;

// Members are built in declaration order: the log must exist before the fakes take its address,
// and the fakes before the console is built on them. The constructor body then sets the width, so
// a test that asks for an illegal width has to call setWidth itself on a finished Rig.
struct Rig {
    Events events;
    fakes::FakeDisplay display{&events};
    fakes::FakeKeyboard keyboard{fakes::FakeKeyboard::WhenEmpty::AnswerNoKey, &events};
    fakes::FakeSpeaker speaker{&events};
    Console console{display, keyboard, speaker};

    explicit Rig(int width = 40) { console.setWidth(width); }
    const Screen& screen() const { return console.screen(); }
    std::string row(int r) const { return screen().rowText(r); }
};

// The UTF-8 text followed by blanks up to `width` characters.
std::string padded(const std::string& text, int width = 40) {
    int characters = 0;
    for (char c : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. "? Ç╔" has 7
        // bytes but 4 characters, so it gets 36 blanks.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    // The text must not be longer than width: a negative difference would turn into a huge count
    // in the cast.
    return text + std::string(static_cast<std::size_t>(width - characters), ' ');
}

// Passes only if the operation throws a DeviceError of exactly this kind. A normal return is
// reported here, while an exception of another type leaves the helper and fails the whole test.
void expectIllegalFunctionCall(const std::function<void()>& operation) {
    try {
        operation();
        ADD_FAILURE() << "no failure";
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.kind, ErrorKind::IllegalFunctionCall);
    }
}

TEST(ConsoleFailures, LocateOutsideTheScreen) {
    struct Case {
        int width, row, column;
        bool legal;
    };
    // Legal rows run from 1 to 25 and legal columns from 1 to the current width, so column 41 is
    // refused at width 40 and column 81 at width 80.
    const std::vector<Case> cases = {
        {40, 1, 1, true},   {40, 25, 40, true}, {80, 25, 80, true},  {40, 0, 1, false},
        {40, 26, 1, false}, {40, 1, 0, false},  {40, 1, 41, false},  {80, 1, 81, false},
        {40, -1, 5, false}, {40, 5, -3, false}, {40, 23, 41, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("W=" + std::to_string(c.width) + " " + std::to_string(c.row) + "," +
                     std::to_string(c.column));
        Rig rig(c.width);
        // A known position that no case uses: after a refused locate it must still be there, which
        // shows that nothing was changed before the failure.
        rig.console.locate(3, 4);
        if (c.legal) {
            rig.console.locate(c.row, c.column);
            EXPECT_EQ(rig.screen().row(), c.row);
            EXPECT_EQ(rig.screen().column(), c.column);
        } else {
            expectIllegalFunctionCall([&] { rig.console.locate(c.row, c.column); });
            EXPECT_EQ(rig.screen().row(), 3);
            EXPECT_EQ(rig.screen().column(), 4);
        }
    }
}

TEST(ConsoleFailures, ColoursOutOfRange) {
    struct Case {
        int fg, bg, border;
        bool legal;
    };
    // The foreground goes up to 31, the background and border only up to 15. Some cases break one
    // value while the others are legal, so each of the three limits is tested by itself.
    const std::vector<Case> cases = {
        {0, 0, 0, true},   {31, 15, 15, true}, {32, 0, 0, false},
        {-1, 0, 0, false}, {7, 16, 0, false},  {7, -1, 0, false},
        {7, 0, 16, false}, {7, 0, -1, false},  {100, 100, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fg) + "," + std::to_string(c.bg) + "," +
                     std::to_string(c.border));
        Rig rig;
        rig.console.setColors(3, 4, 5);
        if (c.legal) {
            rig.console.setColors(c.fg, c.bg, c.border);
            EXPECT_EQ(rig.screen().foreground(), c.fg);
            EXPECT_EQ(rig.screen().background(), c.bg);
            EXPECT_EQ(rig.screen().border(), c.border);
        } else {
            // One bad value refuses the whole call: in 7,0,16 the legal 7 and 0 must not be taken
            // over either.
            expectIllegalFunctionCall([&] { rig.console.setColors(c.fg, c.bg, c.border); });
            EXPECT_EQ(rig.screen().foreground(), 3);
            EXPECT_EQ(rig.screen().background(), 4);
            EXPECT_EQ(rig.screen().border(), 5);
        }
    }
    // The limits also hold when the later arguments are left out.
    Rig rig;
    expectIllegalFunctionCall([&] { rig.console.setColors(32); });
    expectIllegalFunctionCall([&] { rig.console.setColors(-1); });
    expectIllegalFunctionCall([&] { rig.console.setColors(1, 16); });
    expectIllegalFunctionCall([&] { rig.console.setColors(1, -1); });
}

TEST(ConsoleFailures, WidthOtherThan40Or80) {
    for (int width : {0, 39, 41, 79, 81, -40}) {
        SCOPED_TRACE(width);
        Rig rig;
        expectIllegalFunctionCall([&] { rig.console.setWidth(width); });
        // The Rig starts at 40, so a refused width leaves that value in place.
        EXPECT_EQ(rig.screen().width(), 40);
    }
}

TEST(ConsoleColours, OmittedValuesKeepTheirSetting) {
    Rig rig;
    rig.console.setColors(3, 4, 5);
    // Only the foreground is given; background 4 and border 5 must survive from the call before.
    rig.console.setColors(6);
    EXPECT_EQ(rig.screen().foreground(), 6);
    EXPECT_EQ(rig.screen().background(), 4);
    EXPECT_EQ(rig.screen().border(), 5);
    rig.console.setColors(7, 8);
    EXPECT_EQ(rig.screen().foreground(), 7);
    EXPECT_EQ(rig.screen().background(), 8);
    EXPECT_EQ(rig.screen().border(), 5);
}

TEST(ConsoleWidth, SameWidthKeepsEverythingOtherWidthResets) {
    Rig rig;
    rig.console.setColors(14, 1, 2);
    rig.console.write("KEEP");
    // Setting the width already in use is not a reset: text, colours and cursor stay, with the
    // cursor at column 5 behind the four letters.
    rig.console.setWidth(40);
    EXPECT_EQ(rig.row(1), padded("KEEP"));
    EXPECT_EQ(rig.screen().foreground(), 14);
    EXPECT_EQ(rig.screen().column(), 5);

    // A real change of width blanks the screen and puts the colours back to 7 on 0 with border 0.
    // The G in cell 1,1 shows that the cursor went home as well.
    rig.console.setWidth(80);
    EXPECT_EQ(rig.row(1), std::string(80, ' '));
    rig.console.write("GREY");
    EXPECT_EQ(rig.screen().cell(1, 1), (Cell{'G', 7, 0, false}));
    EXPECT_EQ(rig.screen().border(), 0);
}

TEST(ConsoleWrite, Operations) {
    struct Case {
        const char* name;
        int column;  // on row 1 of 40 columns
        std::function<void(Console&)> operation;
        std::string row1, row2;
        // Column 41 on a 40-column row means that the row is full and the wrap is still pending;
        // the cursor moves down only when something more is written.
        int endRow, endColumn;
    };
    // Zones are 14 columns wide, so "AB" leads to column 15. Sixteen letters end before column 17;
    // the next zone would start at 29 with only 12 columns left, so the cursor goes to row 2. A
    // number is written with its sign place and a closing blank as one piece: the 9 characters of
    // 1234567 fit from column 32 to 40, but from 33 they all move to row 2 and end before column
    // 10.
    const std::vector<Case> cases = {
        {"writeLine", 1, [](Console& c) { c.writeLine("ABC"); }, "ABC", "", 2, 1},
        {"empty writeLine is a line end", 5, [](Console& c) { c.writeLine(); }, "", "", 2, 1},
        {"writeLine of 40 moves once", 1, [](Console& c) { c.writeLine(std::string(40, 'A')); },
         std::string(40, 'A'), "", 2, 1},
        {"writeZone", 1, [](Console& c) { c.writeZone("AB"); }, "AB", "", 1, 15},
        {"writeZone past the last zone", 1, [](Console& c) { c.writeZone("ABCDEFGHIJKLMNOP"); },
         "ABCDEFGHIJKLMNOP", "", 2, 1},
        {"writeNumber adds a blank", 1, [](Console& c) { c.writeNumber(3); }, " 3 ", "", 1, 4},
        {"writeNumber negative", 1, [](Console& c) { c.writeNumber(-2); }, "-2 ", "", 1, 4},
        {"writeNumberLine", 1, [](Console& c) { c.writeNumberLine(0.5f); }, " .5 ", "", 2, 1},
        {"number and blank fit exactly", 32, [](Console& c) { c.writeNumber(1234567); },
         std::string(31, ' ') + " 1234567 ", "", 1, 41},
        {"number and blank moved as one piece", 33, [](Console& c) { c.writeNumber(1234567); }, "",
         " 1234567 ", 2, 10},
        {"bell in text beeps, writes nothing", 1, [](Console& c) { c.write("A\aB"); }, "AB", "", 1,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.console.locate(1, c.column);
        c.operation(rig.console);
        // Rows are compared over their full width, so a stray character behind the expected text
        // fails too.
        EXPECT_EQ(rig.row(1), padded(c.row1));
        EXPECT_EQ(rig.row(2), padded(c.row2));
        EXPECT_EQ(rig.screen().row(), c.endRow);
        EXPECT_EQ(rig.screen().column(), c.endColumn);
    }
}

TEST(ConsoleWrite, ClearScreenUsesCurrentColours) {
    Rig rig;
    rig.console.write("JUNK");
    rig.console.setColors(15, 1);
    rig.console.clearScreen();
    EXPECT_EQ(rig.row(1), padded(""));
    // The last cell of the screen shows that the clear reaches row 25 and uses the colours set
    // just before it.
    EXPECT_EQ(rig.screen().cell(25, 40), (Cell{' ', 15, 1, false}));
    EXPECT_EQ(rig.screen().row(), 1);
    EXPECT_EQ(rig.screen().column(), 1);
}

TEST(ConsoleKeys, ReadKeyPresentsThenPollsOnce) {
    Rig rig;
    rig.keyboard.type("q");
    EXPECT_EQ(rig.console.readKey(), keys::ch('q'));  // small letters stay small
    EXPECT_EQ(rig.events, (Events{"present", "poll"}));
    // With no key waiting, readKey returns an empty key after a single poll instead of waiting.
    EXPECT_TRUE(rig.console.readKey().none());
    EXPECT_EQ(rig.events, (Events{"present", "poll", "present", "poll"}));
}

TEST(ConsoleKeys, WaitKeyPollsUntilAKeyComes) {
    Rig rig;
    // An empty KeyPress in the script is one poll that finds no key. Two of them make waitKey go
    // round three times, and it presents the screen before each poll.
    rig.keyboard.press(KeyPress{});
    rig.keyboard.press(KeyPress{});
    rig.keyboard.press(keys::F(10));
    EXPECT_EQ(rig.console.waitKey(), keys::F(10));
    EXPECT_EQ(rig.events, (Events{"present", "poll", "present", "poll", "present", "poll"}));
}

TEST(ConsoleKeys, BeepWaitsForTheTuneFirst) {
    Rig rig;
    rig.console.beep();
    EXPECT_EQ(rig.events, (Events{"waitDrained", "beep"}));
    // Clearing the log lets the bell character in written text be compared alone; it must take the
    // same path as beep(), with the wait first.
    rig.events.clear();
    rig.console.write("\a");
    EXPECT_EQ(rig.events, (Events{"waitDrained", "beep"}));
    EXPECT_EQ(rig.speaker.beeps(), 2);
}

TEST(ConsoleKeys, RestoreAndFlushReachTheDevices) {
    Rig rig;
    rig.keyboard.type("ABC");
    rig.console.pauseAndFlushKeys();
    EXPECT_TRUE(rig.keyboard.pending() == 0);
    // The report written before the pause is shown during it.
    EXPECT_EQ(rig.events, (Events{"present", "flush"}));
}

// The closing clear is shown before the display is given back (a terminal
// without an alternate screen keeps what it shows last).
TEST(ConsoleKeys, RestoreShowsTheLastScreenFirst) {
    Rig rig;
    rig.console.setColors(7, 0);
    rig.console.write("GONE");
    rig.console.present();
    rig.console.clearScreen();
    // Drops the present made above, so that the log holds only what restoreDisplay does.
    rig.events.clear();
    std::string shown;
    // Copies row 1 at the moment of presenting. The event log alone would show that a present
    // happened, but not that the cleared screen was the one shown.
    rig.display.onPresent([&](const Screen& screen) { shown = screen.rowText(1); });
    rig.console.restoreDisplay();
    EXPECT_EQ(rig.events, (Events{"present", "restore"}));
    EXPECT_EQ(shown, std::string(40, ' '));
}

// inputLine ---------------------------------------------------------------

TEST(ConsoleInputLine, OneItem) {
    struct Case {
        const char* name;
        std::vector<KeyPress> keys;
        std::string result;
        std::string row1;  // as left on the screen
    };
    // Each byte becomes one key press and Enter closes the line. The cast to uint8_t keeps bytes
    // above 127 from turning negative where char is signed.
    auto typed = [](std::string_view text) {
        std::vector<KeyPress> keys;
        for (char c : text) keys.push_back(KeyPress::character(static_cast<std::uint8_t>(c)));
        keys.push_back(keys::enter());
        return keys;
    };
    // An unquoted item loses its blanks at both ends. A quote as the first non-blank character
    // keeps everything up to the next quote or the end of the line; a quote further in is an
    // ordinary character. The row shows the line as typed, so quotes and leading blanks stay
    // visible there although the result drops them.
    const std::vector<Case> cases = {
        {"plain", typed("HELLO"), "HELLO", "? HELLO"},
        {"small letters stay", typed("abc"), "abc", "? abc"},
        {"empty line", typed(""), "", "?"},
        {"only blanks", typed("    "), "", "?"},
        {"leading blanks skipped", typed("   HI"), "HI", "?    HI"},
        {"trailing blanks removed", typed("HI THERE   "), "HI THERE", "? HI THERE"},
        {"quoted keeps commas and blanks", typed("\" A, B \""), " A, B ", "? \" A, B \""},
        {"quoted after blanks", typed("  \"X\""), "X", "?   \"X\""},
        {"quoted up to end of line", typed("\"AB, C"), "AB, C", "? \"AB, C"},
        {"quoted followed by blanks", typed("\"AB\"   "), "AB", "? \"AB\""},
        {"quote inside unquoted item", typed("A\"B"), "A\"B", "? A\"B"},
        {"bytes above 127", typed("\x80\xC9"), "\x80\xC9", "? Ç╔"},
        {"backspace removes the last character",
         {keys::ch('A'), keys::ch('B'), keys::ch('X'), keys::backspace(), keys::ch('C'),
          keys::enter()},
         "ABC",
         "? ABC"},
        {"backspace on an empty line does nothing",
         {keys::backspace(), keys::backspace(), keys::ch('A'), keys::enter()},
         "A",
         "? A"},
        {"backspace everything",
         {keys::ch('A'), keys::ch('B'), keys::backspace(), keys::backspace(), keys::enter()},
         "",
         "?"},
        {"extended and control keys ignored",
         {keys::F(1), keys::ch('A'), KeyPress::character(keys::kTab), keys::esc(),
          KeyPress::character(keys::kCtrlC), KeyPress::character(7), KeyPress::character(1),
          KeyPress::extended(keys::kScanLeft), KeyPress{}, keys::ch('B'), keys::enter()},
         "AB",
         "? AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (const KeyPress& key : c.keys) rig.keyboard.press(key);
        EXPECT_EQ(rig.console.inputLine(), c.result);
        EXPECT_EQ(rig.row(1), padded(c.row1));
        EXPECT_EQ(rig.row(2), padded(""));
        // Enter ends the line exactly once, whatever was typed.
        EXPECT_EQ(rig.screen().row(), 2);
        EXPECT_EQ(rig.screen().column(), 1);
        EXPECT_FALSE(rig.screen().cursorVisible());
        // Ignored keys are silent, the typed bell character 7 and Backspace on an empty line
        // included.
        EXPECT_EQ(rig.speaker.beeps(), 0);
        EXPECT_TRUE(rig.keyboard.pending() == 0);
    }
}

TEST(ConsoleInputLine, SecondItemIsRefusedWithRedoFromStart) {
    struct Case {
        const char* name;
        std::string refused;
    };
    // A comma outside quotes starts a second item even if nothing stands before or behind it, and
    // so does text after a closing quote.
    const std::vector<Case> cases = {
        {"comma", "A,B"},
        {"trailing comma", "A,"},
        {"leading comma", ",A"},
        {"text after a quoted item", "\"A\"B"},
        {"comma after a quoted item", "\"A\",B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.keyboard.type(c.refused + "\rOK\r");
        EXPECT_EQ(rig.console.inputLine(), "OK");
        // The refused line stays on row 1, row 2 is left blank, the message takes row 3 and a new
        // prompt row 4. Only the second line, "OK", is returned.
        EXPECT_EQ(rig.row(1), padded("? " + c.refused));
        EXPECT_EQ(rig.row(2), padded(""));
        EXPECT_EQ(rig.row(3), padded("Redo from start"));
        EXPECT_EQ(rig.row(4), padded("? OK"));
        EXPECT_EQ(rig.screen().row(), 5);
        EXPECT_EQ(rig.screen().column(), 1);
    }
}

TEST(ConsoleInputLine, CursorShownOnlyWhileTyping) {
    Rig rig;
    rig.keyboard.press(KeyPress{});
    rig.keyboard.type("A\r");
    rig.console.inputLine();
    // The empty key, the A and the Enter are three polls, and the screen is presented before each
    // of them.
    ASSERT_EQ(rig.display.cursorShownAtPresent().size(), 3u);
    for (bool shown : rig.display.cursorShownAtPresent()) EXPECT_TRUE(shown);
    EXPECT_FALSE(rig.screen().cursorVisible());
    rig.console.readKey();
    // The next present after the input shows the cursor hidden again.
    EXPECT_FALSE(rig.display.cursorShownAtPresent().back());
}

TEST(ConsoleInputLine, LongestLineIs255AndAFurtherCharacterBeeps) {
    Rig rig;
    rig.keyboard.type(std::string(255, 'A') + "BC\r");
    EXPECT_EQ(rig.console.inputLine(), std::string(255, 'A'));
    // B and C each beep and are dropped; Enter is still accepted on a full line.
    EXPECT_EQ(rig.speaker.beeps(), 2);
    // "? " and 255 characters: 257 cells, six full rows and 17 on the seventh.
    for (int r = 2; r <= 6; ++r) EXPECT_EQ(rig.row(r), std::string(40, 'A')) << r;
    EXPECT_EQ(rig.row(7), padded(std::string(17, 'A')));
    EXPECT_EQ(rig.screen().row(), 8);

    // A Backspace makes room again.
    Rig again;
    // B beeps, Backspace then removes the 255th A, C takes its place and D beeps again: 254 times
    // A and a C, with two beeps.
    again.keyboard.type(std::string(255, 'A') + "B\bCD\r");
    EXPECT_EQ(again.console.inputLine(), std::string(254, 'A') + "C");
    EXPECT_EQ(again.speaker.beeps(), 2);
}

TEST(ConsoleInputLine, BackspaceAcrossAWrappedRow) {
    Rig rig;
    // "? " and 38 characters fill row 1; the 39th stands on row 2, column 1.
    const std::string first = std::string(37, 'A') + "Y";
    rig.keyboard.type(first + "Z");
    rig.keyboard.press(keys::backspace());  // removes Z on row 2
    rig.keyboard.press(keys::backspace());  // removes Y at row 1, column 40
    rig.keyboard.type("Q\r");
    EXPECT_EQ(rig.console.inputLine(), std::string(37, 'A') + "Q");
    EXPECT_EQ(rig.row(1), "? " + std::string(37, 'A') + "Q");
    EXPECT_EQ(rig.row(2), padded(""));
    // Q fills column 40 again and leaves the wrap pending, so Enter moves to row 2 and not to row
    // 3.
    EXPECT_EQ(rig.screen().row(), 2);
    EXPECT_EQ(rig.screen().column(), 1);
}

TEST(ConsoleInputLine, BackspaceAtThePendingWrap) {
    Rig rig;
    // The prompt and 38 letters fill row 1 and leave the cursor behind column 40. The two
    // Backspaces must clear columns 40 and 39 and leave the cursor on 39, with 36 letters
    // standing.
    rig.keyboard.type(std::string(38, 'A') + "\b\b");
    rig.keyboard.press(KeyPress{});  // idle: look at the screen while typing
    // No Enter is scripted, so inputLine cannot return. The exception ends it in the middle of
    // typing, and the screen can be examined as it stood.
    EXPECT_THROW(rig.console.inputLine(), fakes::FakeKeyboard::Stopped);
    EXPECT_EQ(rig.row(1), "? " + std::string(36, 'A') + "  ");
    EXPECT_EQ(rig.screen().row(), 1);
    EXPECT_EQ(rig.screen().column(), 39);
}

TEST(ConsoleInputLine, PromptThatDoesNotFitStartsOnTheNextRow) {
    Rig rig;
    // The two characters of the prompt do not fit into the one column left, so they move down
    // together and column 40 stays blank.
    rig.console.locate(1, 40);
    rig.keyboard.type("X\r");
    EXPECT_EQ(rig.console.inputLine(), "X");
    EXPECT_EQ(rig.row(1), padded(""));
    EXPECT_EQ(rig.row(2), padded("? X"));
}

TEST(ConsoleInputLine, TypingOnRow24Scrolls) {
    Rig rig;
    rig.console.locate(24, 1);
    rig.keyboard.type(std::string(40, 'B') + "\r");
    EXPECT_EQ(rig.console.inputLine(), std::string(40, 'B'));
    // The prompt and 38 letters fill row 24. The 39th letter scrolls them to row 23 and Enter
    // scrolls once more to row 22, while the cursor stays on row 24.
    EXPECT_EQ(rig.row(22), "? " + std::string(38, 'B'));
    EXPECT_EQ(rig.row(23), padded("BB"));
    EXPECT_EQ(rig.row(24), padded(""));
    EXPECT_EQ(rig.screen().row(), 24);
}

}  // namespace
}  // namespace questioneer
