/*
 * Joins the in-memory screen, the display, the keyboard and the speaker. Output calls change only
 * the screen model, so nothing they draw reaches the display until the model is next presented.
 * Every key poll presents first, which is how typed text gets echoed: inputLine calls typeLine,
 * which takes its keys from waitKey, which loops over readKey. Arguments are checked before the
 * model is touched, so a refused call leaves it as it was.
 */
#include "console/Console.h"

#include "base/DeviceError.h"
#include "console/FormatNumber.h"

namespace questioneer {

namespace {

bool isBlank(char c) {
    return c == ' ';
}

// The line as one item; false when anything but blanks follows the item.
bool readOneItem(std::string_view line, std::string& item) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t rest = 0;
    if (i < line.size() && line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) {
            // Without a closing quote the rest of the line is the item, its trailing blanks
            // included.
            item = std::string(line.substr(i + 1));
            return true;
        }
        item = std::string(line.substr(i + 1, close - i - 1));
        rest = close + 1;
    } else {
        const std::size_t comma = line.find(',', i);
        const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
        std::size_t last = end;
        while (last > i && isBlank(line[last - 1])) --last;
        item = std::string(line.substr(i, last - i));
        // The scan below starts on the comma itself, so a comma outside quotes refuses the line:
        // "a,b" gives item "a", then stops at index 1. An empty line passes as an empty item.
        rest = end;
    }
    for (std::size_t k = rest; k < line.size(); ++k) {
        if (!isBlank(line[k])) return false;
    }
    return true;
}

}  // namespace

// The three devices are held by reference and must outlive the console.
Console::Console(Display& display, Keyboard& keyboard, Speaker& speaker)
    : display_(display), keyboard_(keyboard), speaker_(speaker) {}

void Console::setWidth(int width) {
    if (width != 40 && width != 80) fail(ErrorKind::IllegalFunctionCall, "setWidth");
    screen_.setWidth(width);
}

void Console::clearScreen() {
    screen_.clear();
}

void Console::locate(int row, int column) {
    if (row < 1 || row > Screen::kRows || column < 1 || column > screen_.width()) {
        fail(ErrorKind::IllegalFunctionCall, "locate");
    }
    screen_.moveTo(row, column);
}

void Console::setColors(int fg) {
    setColors(fg, screen_.background(), screen_.border());
}

void Console::setColors(int fg, int bg) {
    setColors(fg, bg, screen_.border());
}

void Console::setColors(int fg, int bg, int border) {
    if (fg < 0 || fg > 31 || bg < 0 || bg > 15 || border < 0 || border > 15) {
        fail(ErrorKind::IllegalFunctionCall, "setColors");
    }
    screen_.setColors(fg, bg, border);
}

void Console::write(std::string_view text) {
    // A bell in the text goes through beep, so a write can block until a playing tune has ended.
    screen_.write(text, [this] { beep(); });
}

void Console::writeGlyphs(std::string_view text) {
    screen_.writeGlyphs(text);
}

void Console::writeLine(std::string_view text) {
    write(text);
    screen_.lineEnd();
}

void Console::writeZone(std::string_view text) {
    write(text);
    screen_.nextZone();
}

void Console::writeNumber(float value) {
    // The number text already starts with a blank or a minus: 5 is written as " 5 ", -0.5 as "-.5
    // ".
    write(formatNumber(value) + " ");
}

void Console::writeNumberLine(float value) {
    writeNumber(value);
    screen_.lineEnd();
}

KeyPress Console::readKey() {
    display_.present(screen_);
    return keyboard_.poll();
}

void Console::present() {
    display_.present(screen_);
}

KeyPress Console::waitKey() {
    for (;;) {
        KeyPress key = readKey();
        // A poll may return without a key, after a resize for instance; going round again presents
        // the screen anew.
        if (!key.none()) return key;
    }
}

void Console::beep() {
    speaker_.waitDrained();
    speaker_.beep();
}

std::string Console::inputLine() {
    for (;;) {
        const std::string line = typeLine();
        std::string item;
        if (readOneItem(line, item)) return item;
        writeLine();
        writeLine("Redo from start");
    }
}

std::string Console::typeLine() {
    write("? ");
    screen_.setCursorVisible(true);
    std::string line;
    for (;;) {
        const KeyPress key = waitKey();
        if (key.isExtended()) continue;
        const std::uint8_t c = key.first();
        // Enter and Backspace are codes below 32, so they must be handled before the control
        // characters are dropped.
        if (c == keys::kEnter) break;
        if (c == keys::kBackspace) {
            // With nothing typed there is nothing to erase, which keeps Backspace from eating the
            // prompt.
            if (!line.empty()) {
                line.pop_back();
                eraseBeforeCursor();
            }
            continue;
        }
        if (c < 32) continue;
        // At 255 characters further ones only beep; Enter and Backspace, tested above, still work.
        if (line.size() >= kMaxInputLine) {
            beep();
            continue;
        }
        line.push_back(static_cast<char>(c));
        write(std::string_view(line).substr(line.size() - 1));
    }
    screen_.setCursorVisible(false);
    screen_.lineEnd();
    return line;
}

// The typed characters stand in consecutive cells, so the one before the
// cursor is to its left, or at the end of the row above when the line wrapped.
void Console::eraseBeforeCursor() {
    int row = screen_.row();
    int column = screen_.column() - 1;
    // At width 40, a cursor at row 5, column 1 gives column 0 and so moves to row 4, column 40.
    if (column < 1) {
        if (row == 1) return;
        --row;
        column = screen_.width();
    }
    screen_.moveTo(row, column);
    screen_.write(" ");
    // Writing the blank advanced the cursor, so it is put back for the next character.
    screen_.moveTo(row, column);
}

void Console::restoreDisplay() {
    // The last screen (the closing clear) is shown before the display is
    // given back: a terminal without an alternate screen keeps it.
    display_.present(screen_);
    display_.restore();
}

void Console::pauseAndFlushKeys() {
    // What was written before the pause must be on the screen during it.
    display_.present(screen_);
    keyboard_.pauseAndFlush();
}

}  // namespace questioneer
