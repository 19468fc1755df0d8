// QUESTIONEER: builds the real adapters, runs the program, returns 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>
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
#include "study/FdOutput.h"
#include "study/FittedParameters.h"
#include "study/StatsReport.h"
#include "study/StudyArguments.h"

#ifndef QUESTIONEER_VERSION
// Used when the build defines no version of its own; --version then prints "questioneer unknown".
#define QUESTIONEER_VERSION "unknown"
#endif

namespace {

// The defaults and limits named here are literal text: changing one in the options does not change
// it here.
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
    "program keeps nothing. A question missed comes back later in a shuffled\n"
    "game or a review; F3 shows the answer, F4 after a judgement says \"I was\n"
    "right\".\n"
    "\n"
    "  --shuffle     ask the questions in random order, each once a game\n"
    "  --seed N      the shuffled order of seed N, the same every time\n"
    "  --review      ask the questions due today and up to 20 new ones\n"
    "  --new N       bring in at most N new questions a day (0: none)\n"
    "  --scheduler S fsrs (the default: FSRS-6, the model of memory Anki uses)\n"
    "                or leitner (five boxes; box k comes round every 2^(k-1) days)\n"
    "  --retention R the chance of recall FSRS plans for, 0.70 to 0.99 (0.9)\n"
    "  --params P    fitted (the default: FSRS's parameters fitted to your own\n"
    "                reviews by questioneer-bank optimize, where there are) or\n"
    "                default (FSRS-6's published defaults)\n"
    "  --stats       print how each question of BANK went, hardest first\n"
    "  --no-history  keep no history\n"
    "  --help        show this text and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "The manual page questioneer(6) gives the keys of every screen and the\n"
    "file formats: man questioneer\n";

// Builds the adapters on the stack and runs the game to its end. Locals are destroyed in reverse
// order, so each object goes before those it was built from, and the TerminalSession, built first,
// goes last. That holds for an exception too, before main handles it.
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
    // Both are set before runProgram, because beginStudyGame reads the options during the run; an
    // empty startBank means that no bank was named on the command line.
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
    // A step returns the next one as a Next instead of calling it; startProgram is the first.
    runProgram(program, Next{startProgram});
    display.restore();
    return 0;
}

}  // namespace

// Settles everything that needs no terminal first, then starts the game. The exit status is 0 for
// help, version and a finished game, 2 for refused arguments or a refused bank name, and 1 for a
// missing terminal or an exception out of the game; --stats returns what runStatsCommand gives.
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
        // Both go on past the switch, since the game and the report share the history directory
        // and the bank check below.
        case Arguments::Action::Play:
        case Arguments::Action::Stats:
            break;
    }
    StudyOptions options = arguments.options;
    // std::getenv returns null for an unset variable, so directoryFor has to accept null for
    // either argument.
    options.historyDirectory =
        History::directoryFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    std::string bank;
    // Naming no bank skips the check and leaves the string empty; a name given is replaced by the
    // path that checkBankPath returns.
    if (!arguments.bank.empty()) {
        const BankPath checked = checkBankPath(arguments.bank);
        if (!checked.error.empty()) {
            std::fprintf(stderr, "questioneer: %s\n", checked.error.c_str());
            return 2;
        }
        bank = checked.path;
    }
    // Handled ahead of the terminal test, so the report can be sent to a file or a pipe.
    if (arguments.action == Arguments::Action::Stats) {
        // Written as it is made, not held: through streams of the file
        // descriptors, not the standard streams (a program that includes
        // those sets them up at every start).
        FdOutput outBuffer(STDOUT_FILENO);
        FdOutput errBuffer(STDERR_FILENO);
        std::ostream out(&outBuffer);
        std::ostream err(&errBuffer);
        const std::string problem = chooseParameters(options.scheduler, options.fittedParameters,
                                                     options.historyDirectory, bank);
        // A problem with the parameters is not fatal: it goes to the error stream, apart from the
        // report, which is still made.
        if (!problem.empty()) err << "questioneer: " << problem << "; it is not used\n";
        return runStatsCommand(bank, options.historyDirectory, localToday(), out, err,
                               options.scheduler);
    }
    // The game needs both ends of the terminal, so redirecting either one stops it here with
    // status 1; standard error may be redirected.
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
