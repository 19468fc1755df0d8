/*
 * Lets the player choose a directory and a file spec and see the files that match. Each step
 * returns the next one: the viewer screen leads to a prompt and back, or to the listing, which
 * ends at the data file entry. The steps share p.viewer, and a failing listing reaches
 * listingFailed only while that handler is armed.
 */
#include "fileselect/DirectoryViewer.h"

#include <string>

#include "console/KeyPress.h"
#include "fileselect/DataFileEntry.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

namespace {

// Asks the question until the answer is not empty.
std::string askUntilAnswered(Console& c, std::string_view question) {
    for (;;) {
        c.locate(1, 1);
        c.writeLine(question);
        std::string answer = c.inputLine();
        if (!answer.empty()) return answer;
        c.beep();
    }
}

void blankTopRows(Console& c, int rows) {
    c.locate(1, 1);
    for (int i = 0; i < rows; ++i) c.writeLine(std::string(40, ' '));
}

}  // namespace

Next enterDirectoryViewer(Program& p) {
    p.trap.armHandler(Next{listingFailed});
    return Next{viewerScreen};
}

Next viewerScreen(Program& p) {
    Console& c = p.console;
    c.clearScreen();
    c.locate(15, 1);
    c.writeLine("THE DIRECTORY YOU WILL SEE IS:");
    c.writeLine(p.viewer.directory);
    c.writeLine("THE CURRENT FILE SPEC IS:");
    c.writeLine(p.viewer.spec);
    p.inverseColors();
    c.locate(21, 1);
    c.writeLine(" ENTER - VIEW USING SPECIFIED PARAMETERS");
    c.writeLine(" F7 - CHANGE DIR/F8 - CHANGE FILESPEC   ");
    c.writeLine(" F9  - RESTART/F10 - QUIT               ");
    p.normalColors();
    // Esc restarts just as F9 does. Ctrl+C only beeps, and other keys without a step are passed
    // over silently.
    for (;;) {
        const KeyPress key = upperKey(c.readKey());
        if (key == keys::esc()) return Next{restartProgram};
        if (key == keys::F(7)) return Next{askDirectory};
        if (key == keys::F(8)) return Next{askFileSpec};
        if (key == keys::F(9)) return Next{restartProgram};
        if (key == keys::F(10)) return Next{quitProgram};
        if (key == keys::enter()) return Next{showListing};
        if (key == KeyPress::character(keys::kCtrlC)) c.beep();
    }
}

Next askDirectory(Program& p) {
    Console& c = p.console;
    p.viewer.directory = askUntilAnswered(c, "WHAT IS THE DIRECTORY YOU WISH TO VIEW?");
    // back() needs a non-empty string, which askUntilAnswered guarantees. The listing joins
    // directory and spec with nothing between them: "C:\DATA" becomes "C:\DATA\", and with "*.DAT"
    // gives "C:\DATA\*.DAT".
    if (p.viewer.directory.back() != '\\') p.viewer.directory += '\\';
    blankTopRows(c, 4);
    return Next{viewerScreen};
}

Next askFileSpec(Program& p) {
    Console& c = p.console;
    p.viewer.spec = askUntilAnswered(c, "WHAT IS THE FILE SPEC YOU WISH TO VIEW?");
    blankTopRows(c, 2);
    return Next{viewerScreen};
}

Next showListing(Program& p) {
    Console& c = p.console;
    c.clearScreen();
    c.setWidth(80);
    c.write("THIS IS A LIST OF FILES IN ");
    // The heading is 27 characters long, so the directory follows it at column 28.
    c.locate(1, 28);
    if (p.viewer.directory.empty()) c.writeLine("THE CURRENT DIRECTORY");
    c.writeLine(p.viewer.directory);
    p.files.listFiles(p.viewer.directory + p.viewer.spec, c);
    c.locate(2, 1);
    c.writeLine(std::string(80, ' '));
    c.locate(23, 1);
    c.writeLine("Press any key to continue");
    c.waitKey();
    // The redraw sets 40 columns again and empties the bank name; the directory and spec are kept.
    return Next{dataFileEntryRedraw};
}

Next listingFailed(Program& p) {
    Console& c = p.console;
    c.clearScreen();
    // The failure can come after showListing has switched to 80 columns.
    c.setWidth(40);
    c.writeLine("INVALID DIRECTORY OR FILE");
    c.writeLine("NOT FOUND ERROR!!!!!!!!!!");
    c.writeLine("");
    c.writeLine("PLEASE RE-ENTER");
    c.waitKey();
    // Both parameters return to their initial values, so Enter does not repeat the listing that
    // failed.
    p.viewer = {};
    return p.trap.resumeAt(Next{viewerScreen});
}

}  // namespace questioneer
