#include "print/PrinterFault.h"

#include "console/KeyPress.h"
#include "print/PrintFiles.h"
#include "print/PrintQuestions.h"
#include "shell/Program.h"
#include "shell/ProgramShell.h"
#include "shell/Steps.h"

namespace questioneer {

Next printerFaultScreen(Program& p) {
    Console& c = p.console;
    p.normalColors();
    c.clearScreen();
    c.writeLine("THE PRINTER IS NOT ACCEPTING CHARACTERS");
    c.writeLine();
    c.writeLine("PLEASE CHECK THE PRINTER");
    p.inverseColors();
    c.locate(22, 1);
    c.writeLine(" ANY KEY-RESTART PRINTER                ");
    c.writeLine(" F9 -RESTART PROGRAM                    ");
    p.normalColors();
    const KeyPress key = c.waitKey();
    p.files.closeFile(kPrinterNumber);
    p.files.closeFile(kKeyFileNumber);
    if (key == keys::F(9)) {
        // The key file stays on the disk, and the answer key of this run is
        // never printed; what was printed goes to the printer now (or, when
        // it cannot, is kept in a file), even when the restart keeps the
        // program state.
        (void)finishPrintJob(p);
        return p.trap.resumeAt(Next{restartProgram});
    }
    return p.trap.resumeAt(Next{printCurrentQuestion});
}

}  // namespace questioneer
