#include "fileselect/DataFileEntry.h"

#include <string>
#include <utility>

#include "bank/QuestionFile.h"
#include "console/KeyPress.h"
#include "fileselect/DirectoryViewer.h"
#include "shell/FileNumbers.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

namespace {

constexpr int kNameRow = 8;

bool isNameCharacter(const KeyPress& key) {
    if (!key.isCharacter()) return false;
    const char c = static_cast<char>(key.first());
    return c == '\\' || c == '.' || c == ':' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

void drawDataFileEntry(Program& p) {
    Console& c = p.console;
    c.clearScreen();
    c.setWidth(40);
    p.normalColors();
    c.clearScreen();
    c.locate(23, 1);
    p.inverseColors();
    c.writeLine(" F1 - MODIFY GAME COLORS     F10-QUIT ");
    p.normalColors();
    c.locate(1, 1);
    c.writeLine("PLEASE ENTER THE COMPLETE PATH");
    c.writeLine("AND NAME OF THE DATA FILE YOU");
    c.writeLine("WISH TO USE THIS TIME");
    c.writeLine("");
    c.writeLine("IF NO EXTENSION IS GIVEN .DAT WILL");
    c.writeLine("BE ASSUMED AS THE EXTENSION");
    c.locate(22, 1);
    p.inverseColors();
    c.writeLine(" HIT RETURN FOR A LIST OF FILES       ");
    p.normalColors();
    c.locate(kNameRow, 1);
    p.bankName.clear();
}

void eraseLastCharacter(Program& p) {
    Console& c = p.console;
    c.locate(kNameRow, 1);
    if (p.bankName.empty()) {
        c.beep();
        return;
    }
    p.bankName.pop_back();
    // 41 blanks: row 8 and the first column of row 9. A longer name keeps
    // its removed character visible behind the shortened one.
    c.write(std::string(41, ' '));
    c.locate(kNameRow, 1);
    c.write(p.bankName);
}

void showInvalidFile(Program& p) {
    Console& c = p.console;
    c.locate(15, 1);
    c.beep();
    c.setColors(23);
    c.writeLine("INVALID FILE, PLEASE RE-ENTER");
    p.normalColors();
    c.locate(23, 1);
    c.writeLine("Press any key to continue");
    c.waitKey();
}

// The bank that bankName names, probed: the main menu, the offer to create
// it, or the message for a file that is not a bank.
Next probeBank(Program& p) {
    p.trap.armHandler(Next{offerCreate});
    const ProbeResult result = probeQuestionFile(p.files, p.bankName, kProbeNumber);
    p.trap.disarmHandler();
    if (result == ProbeResult::QuestionBank) return Next{showMainMenu};
    showInvalidFile(p);
    return Next{dataFileEntryRedraw};
}

Next checkDataFile(Program& p) {
    p.bankName = withDefaultExtension(p.bankName);
    return probeBank(p);
}

Next runDataFileEntryKeys(Program& p) {
    Console& c = p.console;
    for (;;) {
        const KeyPress key = upperKey(c.readKey());
        if (key.none()) continue;
        if (key == KeyPress::character(keys::kBackspace)) {
            eraseLastCharacter(p);
        } else if (key == keys::F(10)) {
            return Next{quitProgramWidthFirst};
        } else if (key == keys::F(1)) {
            return Next{enterColorSetup};
        } else if (key == keys::enter()) {
            if (p.bankName.empty()) return Next{enterDirectoryViewer};
            return checkDataFile(p);
        } else if (isNameCharacter(key)) {
            p.bankName += key.text();
            c.write(key.text());
        } else {
            c.beep();
        }
    }
}

}  // namespace

std::string withDefaultExtension(std::string name) {
    const std::size_t tail = name.size() < 4 ? 0 : name.size() - 4;
    if (name.find('.', tail) == std::string::npos) name += ".DAT";
    return name;
}

Next dataFileEntry(Program& p) {
    p.normalColors();
    p.console.clearScreen();
    p.trap.armHandler(Next{showStatistics});
    return Next{dataFileEntryReset};
}

Next dataFileEntryReset(Program& p) {
    // Every way back here (the colour screen's T, a restart that keeps the
    // files, the editor's error screen) closes a bank that a game or a
    // printing run left open for reading, so that saving into it or printing
    // it next meets no other handle on it.
    for (int n : {kGameBankFile, kPrintBankNumber}) {
        try {
            p.files.closeFile(n);
        } catch (const DeviceError&) {
            // Only read from: nothing of it is lost.
        }
    }
    p.game = {};
    p.console.clearScreen();
    return Next{dataFileEntryRedraw};
}

Next dataFileEntryRedraw(Program& p) {
    drawDataFileEntry(p);
    // A bank named on the command line is taken once, as if typed here; a
    // host path is taken as it is, with no extension added.
    if (!p.study.startBank.empty()) {
        p.bankName = std::exchange(p.study.startBank, {});
        return probeBank(p);
    }
    return runDataFileEntryKeys(p);
}

Next offerCreate(Program& p) {
    Console& c = p.console;
    c.clearScreen();
    c.writeLine("THIS FILE DOES NOT EXIST");
    c.writeLine("DO YOU WISH TO CREATE IT?(Y/N)");
    for (;;) {
        const KeyPress key = upperKey(c.readKey());
        if (key == keys::ch('Y')) {
            // Nothing is written yet: the first saved question creates the
            // file. offerCreate stays armed until the first save.
            return p.trap.resumeAt(Next{runQuestionEditor});
        }
        if (key == keys::ch('N')) {
            // The file spec stays.
            p.viewer.directory.clear();
            return p.trap.resumeAt(Next{viewerScreen});
        }
    }
}

}  // namespace questioneer
