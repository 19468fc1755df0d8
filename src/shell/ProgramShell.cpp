#include "shell/ProgramShell.h"

#include <climits>
#include <cmath>
#include <string>
#include <string_view>

#include "console/Cp437.h"
#include "shell/FileNumbers.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

namespace {

// The title box as UTF-8; each line is 40 characters, written as code page 437.
constexpr std::string_view kTitleBox[] = {
    "╔══════════════════════════════════════╗", "║                                      ║",
    "║             QUESTIONEER              ║", "║                                      ║",
    "║        THIS PROGRAM IS A TRIVIA GAME ║", "║WHERE YOU WILL BE ABLE TO INPUT       ║",
    "║QUESTIONS INTO A DATA FILE.  YOU WILL ║", "║BE ABLE TO ACCESS THIS DATA FILE AT   ║",
    "║ANY TIME YOU WISH, USING THIS PROGRAM.║", "║THIS PROGRAM IS MEANT TO BE USED AS A ║",
    "║GAME/STUDY AID.  THIS IS A GREAT WAY  ║", "║WAY TO REVIEW FOR JUST ABOUT ANYTHING.║",
    "║THIS PROGRAM IS ALSO ABLE TO TELL YOU ║", "║CERTAIN STATISTICS ABOUT THE WAY YOU  ║",
    "║ANSWERED EACH DIFFERENT QUESTION.     ║", "║                                      ║",
    "║QUESTIONEER WAS WRITTEN BY ORVEN      ║", "║TASKELL                               ║",
    "║                                      ║", "║NO DONATIONS ARE REQUESTED            ║",
    "╚══════════════════════════════════════╝",
};

// Colours are whole numbers: the nearest one, a half to the even neighbour.
int colorValue(float value) {
    const double rounded = std::nearbyint(static_cast<double>(value));
    if (std::isnan(rounded)) return 0;
    if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(rounded);
}

void readColorFile(Program& p, int number) {
    p.files.openFile("COLOR.DAT", number, FileMode::Input);
    p.colors.background = colorValue(p.files.readNumber(number));
    p.colors.foreground = colorValue(p.files.readNumber(number));
    p.files.closeFile(number);
}

// The program-wide state, as it is at the start.
void clearProgramState(Program& p) {
    tearDownRun(p);
    p.colors = {};
    p.bankName.clear();
    p.viewer = {};
    p.game = {};
    p.trap.clearTrap();
}

void useDefaultColors(Program& p) {
    p.colors.background = 0;
    p.colors.foreground = 7;
}

void showMissingColorFileNotice(Program& p) {
    Console& c = p.console;
    c.clearScreen();
    c.setWidth(40);
    c.writeLine("INITIAL COLOR FORMAT FILE NOT FOUND");
    c.writeLine("DEFAULT SETTINGS WILL BE USED");
    useDefaultColors(p);
    c.locate(23, 1);
    c.writeLine("Press any key to continue");
    c.waitKey();
}

}  // namespace

Next startProgram(Program& p) {
    clearProgramState(p);
    p.colorFileMissing = false;
    p.trap.armHandler(Next{startupFailed});
    readColorFile(p, kColorFileNumber);
    return Next{showTitle};
}

Next startupFailed(Program& p) {
    // A colour file that broke off mid-read would otherwise hold its number
    // for the rest of the run, and a later save under it would be refused.
    p.files.closeFile(kColorFileNumber);
    useDefaultColors(p);
    p.colorFileMissing = true;
    return p.trap.resumeAt(Next{showTitle});
}

Next showTitle(Program& p) {
    Console& c = p.console;
    c.setWidth(40);
    p.normalColors();
    c.clearScreen();
    c.locate(1, 1);
    for (std::string_view line : kTitleBox) c.writeLine(utf8ToCp437(line));
    c.setColors(23, 0);
    c.writeLine("PLEASE MAKE SURE CAPSLOCK IS DOWN");
    p.normalColors();
    c.locate(23, 1);
    c.writeLine("Press any key to continue");
    c.waitKey();
    c.clearScreen();
    if (p.colorFileMissing) showMissingColorFileNotice(p);
    return Next{restartProgram};
}

Next restartProgram(Program& p) {
    // With the colour file missing at start-up a restart keeps everything:
    // the colours in force are the only ones there are.
    if (!p.colorFileMissing) {
        clearProgramState(p);
        // No handler is armed: a colour file gone since start-up ends the
        // program with the report of an unhandled failure.
        readColorFile(p, kRestartColorFileNumber);
    }
    return Next{dataFileEntry};
}

Next quitProgram(Program& p) {
    Console& c = p.console;
    c.setColors(7, 0);
    c.setWidth(80);
    c.clearScreen();
    return Next{endProgram};
}

Next quitProgramWidthFirst(Program& p) {
    Console& c = p.console;
    c.setWidth(80);
    c.setColors(7, 0);
    c.clearScreen();
    return Next{endProgram};
}

std::optional<DeviceError> finishPrintJob(Program& p) {
    if (!p.print.active) return std::nullopt;
    p.print.active = false;
    // What was printed so far goes to the printer rather than being lost.
    try {
        p.files.finishPrinter();
    } catch (const DeviceError& e) {
        return e;
    }
    return std::nullopt;
}

void tearDownRun(Program& p) {
    // Each part is done whatever became of the one before: a way out must
    // never be stopped half-way by a failure of its own.
    finishPrintJob(p);
    p.print = {};
    try {
        p.files.closeAll();
    } catch (const DeviceError&) {
    }
    p.console.resetTune();
}

Next endProgram(Program& p) {
    tearDownRun(p);
    try {
        p.console.restoreDisplay();
    } catch (const DeviceError&) {
    }
    return Next{nullptr};
}

}  // namespace questioneer
