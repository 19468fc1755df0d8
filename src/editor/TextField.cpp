#include "editor/TextField.h"

#include <string>

#include "console/KeyPress.h"
#include "devices/DeviceFiles.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

static_assert(kMaxFieldLength == DeviceFiles::kMaxItemLength);

namespace {

bool isTextCharacter(const KeyPress& key) {
    if (!key.isCharacter()) return false;
    const char c = static_cast<char>(key.first());
    return (c >= 'A' && c <= 'Z') || c == ' ' || c == '?' || c == '.';
}

void eraseLastCharacter(Console& c, TextField& field) {
    c.locate(field.textRow, field.textColumn);
    if (field.text.empty()) {
        c.beep();
        return;
    }
    field.text.pop_back();
    if (field.blanksBeforeRewrite > 0) {
        c.write(std::string(static_cast<std::size_t>(field.blanksBeforeRewrite), ' '));
        c.locate(field.textRow, field.textColumn);
    }
    // The text is one piece: when it does not fit into the rest of the
    // label's row it starts again on the next row, as every written piece
    // does. The blank after it is a piece of its own and wipes the removed
    // character; the next key is written on it.
    c.write(field.text);
    c.write(" ");
    c.locate(c.screen().row(), c.screen().column() - 1);
}

}  // namespace

std::optional<Next> runTextField(Program& p, TextField& field) {
    Console& c = p.console;
    c.locate(field.labelRow, field.labelColumn);
    if (field.lineEndAfterLabel) {
        c.writeLine(field.label);
    } else {
        c.write(field.label);
    }
    for (;;) {
        const KeyPress key = upperKey(c.readKey());
        if (key.none()) continue;
        if (key == keys::F(9)) return Next{restartProgram};
        if (key == keys::F(10)) return Next{quitProgram};
        if (key == keys::enter()) return std::nullopt;
        if (key == keys::backspace()) {
            eraseLastCharacter(c, field);
        } else if (isTextCharacter(key) && field.text.size() < kMaxFieldLength) {
            field.text += key.text();
            c.write(key.text());
        } else if (key == KeyPress::character(keys::kCtrlC) && field.silentCtrlC) {
            // Ignored without a sound.
        } else {
            c.beep();
        }
    }
}

}  // namespace questioneer
