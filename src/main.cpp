// QUESTIONEER: builds the real adapters, runs the program, returns 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <utility>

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
#include "study/StatsReport.h"
#include "study/StudyArguments.h"

#ifndef QUESTIONEER_VERSION
#define QUESTIONEER_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: questioneer [OPTIONS] [BANK]\n"
    "       questioneer --stats BANK\n"
    "\n"
    "QUESTIONEER, a trivia game and study aid for the text terminal.\n"
    "Start it in the directory of your question banks (.DAT files); the colours\n"
    "you choose are kept in COLOR.DAT there. It needs a terminal of at least\n"
    "40 columns and 24 rows.\n"
    "\n"
    "BANK is the question bank to open at once, any file name (a missing one\n"
    "is offered for creation). With a BANK or a study option, every question\n"
    "judged is kept in the bank's history, in $XDG_STATE_HOME/questioneer/\n"
    "(~/.local/state/questioneer/ by default). With no argument at all the\n"
    "program keeps nothing.\n"
    "\n"
    "  --shuffle     ask the questions in random order, each once a game\n"
    "  --seed N      the shuffled order of seed N, the same every time\n"
    "  --review      ask only the questions due today (five Leitner boxes;\n"
    "                box k comes round every 2^(k-1) days)\n"
    "  --stats       print how each question of BANK went, hardest first\n"
    "  --no-history  keep no history\n"
    "  --help        show this text and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "The manual page questioneer(6) gives the keys of every screen and the\n"
    "file formats: man questioneer\n";

int runQuestioneer(questioneer::StudyOptions options, std::string bank) {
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
    program.study.options = std::move(options);
    program.study.startBank = std::move(bank);
    // What a printing run cut short by a signal has printed still goes to
    // the printer, or says where it was kept (the terminal is normal again);
    // a server that does not take it at once is not waited for.
    session.setLastWords([&program, &printer] {
        printer.hurry();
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
    using namespace questioneer;
    const Arguments arguments = parseArguments(argc, argv);
    switch (arguments.action) {
        case Arguments::Action::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case Arguments::Action::Version:
            std::printf("questioneer %s\n", QUESTIONEER_VERSION);
            return 0;
        case Arguments::Action::Refuse:
            std::fprintf(stderr, "questioneer: %s\nTry \"questioneer --help\".\n",
                         arguments.message.c_str());
            return 2;
        case Arguments::Action::Play:
        case Arguments::Action::Stats:
            break;
    }
    StudyOptions options = arguments.options;
    options.historyDirectory =
        History::directoryFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    std::string bank;
    if (!arguments.bank.empty()) {
        const BankPath checked = checkBankPath(arguments.bank);
        if (!checked.error.empty()) {
            std::fprintf(stderr, "questioneer: %s\n", checked.error.c_str());
            return 2;
        }
        bank = checked.path;
    }
    if (arguments.action == Arguments::Action::Stats) {
        // Written through string streams, not the standard streams: a
        // program that includes those sets them up at every start.
        std::ostringstream out;
        std::ostringstream err;
        const int status = runStatsCommand(bank, options.historyDirectory, localToday(), out, err);
        std::fputs(out.str().c_str(), stdout);
        std::fputs(err.str().c_str(), stderr);
        return status;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("questioneer: needs a terminal on standard input and standard output\n", stderr);
        return 1;
    }
    try {
        return runQuestioneer(std::move(options), std::move(bank));
    } catch (const std::exception& e) {
        // The session has been ended by now: the message lands on a normal screen.
        std::fprintf(stderr, "questioneer: %s\n", e.what());
        return 1;
    }
}
