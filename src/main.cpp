// QUESTIONEER: builds the real adapters, runs the program, returns 0.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "console/Console.h"
#include "devices/DeviceFiles.h"
#include "devices/ErrorTrap.h"
#include "platform/CupsPrinter.h"
#include "platform/SdlSpeaker.h"
#include "platform/TerminalBell.h"
#include "platform/TerminalDisplay.h"
#include "platform/TerminalKeyboard.h"
#include "platform/TerminalSession.h"
#include "shell/Program.h"
#include "shell/ProgramShell.h"
#include "shell/RunLoop.h"

#ifndef QUESTIONEER_VERSION
#define QUESTIONEER_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: questioneer [--help | --version]\n"
    "\n"
    "QUESTIONEER, a trivia game and study aid for the text terminal.\n"
    "Start it in the directory of your question banks (.DAT files); the colours\n"
    "you choose are kept in COLOR.DAT there. It needs a terminal of at least\n"
    "40 columns and 24 rows.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The manual page questioneer(6) gives the keys of every screen and the\n"
    "file formats: man questioneer\n";

int runQuestioneer() {
    using namespace questioneer;
    TerminalSession session;
    TerminalDisplay display(session);
    TerminalKeyboard keyboard(session, display);
    TerminalBell bell(display);
    SdlSpeaker speaker(bell);
    Console console(display, keyboard, speaker);
    CupsPrinter printer;
    DeviceFiles files(&printer);
    ErrorTrap trap(Next{reportUnhandledFailure});
    Program program{console, files, trap};
    // What a printing run cut short by a signal has printed still goes to
    // the printer, or says where it was kept (the terminal is normal again).
    session.setLastWords([&program] {
        if (const auto lost = finishPrintJob(program)) {
            std::fprintf(stderr, "questioneer: %s in %s\n",
                         std::string(errorMessage(lost->kind)).c_str(), lost->place.c_str());
        }
    });
    runProgram(program, Next{startProgram});
    display.restore();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("questioneer %s\n", QUESTIONEER_VERSION);
            return 0;
        }
        std::fprintf(stderr, "questioneer: unknown option \"%s\"\n%s", argv[1], kUsage);
        return 2;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("questioneer: needs a terminal on standard input and standard output\n", stderr);
        return 1;
    }
    try {
        return runQuestioneer();
    } catch (const std::exception& e) {
        // The session has been ended by now: the message lands on a normal screen.
        std::fprintf(stderr, "questioneer: %s\n", e.what());
        return 1;
    }
}
