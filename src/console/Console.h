#pragma once

#include <string>
#include <string_view>

#include "console/Display.h"
#include "console/KeyPress.h"
#include "console/Keyboard.h"
#include "console/Screen.h"
#include "console/Speaker.h"
#include "console/Tune.h"

namespace questioneer {

// The program's only way to the screen, the keyboard and the speaker.
// Out-of-range arguments fail with an illegal function call (a DeviceError).
class Console {
public:
    static constexpr std::size_t kMaxInputLine = 255;

    Console(Display& display, Keyboard& keyboard, Speaker& speaker);

    void setWidth(int width);  // 40 or 80
    void clearScreen();
    void locate(int row, int column);
    void setColors(int fg);
    void setColors(int fg, int bg);
    void setColors(int fg, int bg, int border);

    void write(std::string_view text);
    void writeLine(std::string_view text = {});
    // A text from the disk (a file name, a bank's question or answer): by the
    // same rules as write, but every byte is shown as its glyph and none acts
    // as a control character.
    void writeGlyphs(std::string_view text);
    void writeZone(std::string_view text);
    void writeNumber(float value);
    void writeNumberLine(float value);

    // Hands the screen to the display, then polls once.
    KeyPress readKey();
    // Hands the screen to the display now: before a step that may wait (a
    // slow printer, a slow disk), so that the screen shows what the program
    // is doing, not the one before.
    void present();
    // Polls until a key comes.
    KeyPress waitKey();
    // Waits for a background tune to end, then rings the bell.
    void beep();
    // Plays a tune of the tune notation; a text that breaks it fails with an
    // illegal function call.
    void playTune(std::string_view tune);
    // Stops a playing tune, empties its queue and puts the tune state back
    // to its start values (the clearing restart, the end of the program).
    void resetTune();
    // "? ", then one line typed with the cursor shown, read as one item.
    std::string inputLine();
    void restoreDisplay();
    // For the report of an unhandled failure: a short pause, then the typed-ahead keys are dropped.
    void pauseAndFlushKeys();

    const Screen& screen() const { return screen_; }
    const TuneState& tuneState() const { return tune_; }

private:
    // "? " and the typed line up to Enter, with echo and Backspace; not yet read as an item.
    std::string typeLine();
    void eraseBeforeCursor();

    Display& display_;
    Keyboard& keyboard_;
    Speaker& speaker_;
    Screen screen_;
    TuneState tune_;
};

}  // namespace questioneer
