#include "editor/EditAborted.h"

#include "devices/DeviceFiles.h"
#include "editor/SaveQuestion.h"
#include "shell/AnswerTunes.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

Next editAborted(Program& p) {
    Console& c = p.console;
    c.clearScreen();
    c.setColors(23);
    // Whatever the sound switch says.
    c.playTune(kWrongAnswerTune);
    c.writeLine("AN UNRECOVERABLE ERROR HAS OCCURRED.");
    c.writeLine();
    c.writeLine("EDIT ABORTED!!!!");
    c.locate(23, 1);
    p.inverseColors();
    c.writeLine("Press any key to continue");
    c.waitKey();
    p.normalColors();
    // The question that failed is dropped, and nothing of it stays in the
    // bank: a file still open for the append is cut back and closed. The
    // bank is closed under any other number it is open under as well (a
    // game's reader), so that the next save meets no handle on it.
    p.files.abandon(kBankAppendNumber);
    p.files.closeEveryNumberOf(p.bankName);
    return p.trap.resumeAt(Next{dataFileEntryReset});
}

}  // namespace questioneer
