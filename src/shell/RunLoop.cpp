#include "shell/RunLoop.h"

#include <string>

#include "base/DeviceError.h"
#include "shell/Program.h"
#include "shell/ProgramShell.h"
#include "shell/Steps.h"

namespace questioneer {

void runProgram(Program& p, Next next) {
    while (next.step) {
        try {
            next = next.step(p);
        } catch (const DeviceError& e) {
            next = p.trap.dispatch(e);
        }
    }
}

namespace {

void writeReport(Console& c, const DeviceError& failure) {
    c.writeLine();
    std::string text(errorMessage(failure.kind));
    if (!failure.place.empty()) text += " in " + failure.place;
    c.write(text);
    c.writeLine();
    c.writeLine();
    c.write("Hit any key to return to system");
    c.pauseAndFlushKeys();
    c.waitKey();
    c.writeLine();
}

}  // namespace

Next reportUnhandledFailure(Program& p) {
    // This step must never fail itself: a failure thrown from here would be
    // reported again by this step, for ever. So a failure while reporting
    // only cuts the report short, and the program still ends.
    DeviceError failure = p.trap.failure();
    try {
        // A printing run cut short goes to the printer first, so that the
        // report can say where its printout is when it could not.
        p.console.present();
        if (const auto lost = finishPrintJob(p)) failure.place += "; " + lost->place;
    } catch (const DeviceError&) {
    }
    try {
        writeReport(p.console, failure);
    } catch (const DeviceError&) {
    }
    return Next{endProgram};
}

}  // namespace questioneer
