// questioneer-bank: checks, repairs, lists, exports, imports, edits and
// deletes the questions of a QUESTIONEER question bank.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "banktool/Commands.h"
#include "banktool/FitCommands.h"
#include "study/FittedParameters.h"
#include "study/History.h"
#include "study/StatsReport.h"
#include "study/StudyArguments.h"
#include "study/StudyDay.h"

#ifndef QUESTIONEER_VERSION
// Stands in when the build defines no version; a definition has to be a string, since it is
// appended to the program name for --version.
#define QUESTIONEER_VERSION "unknown"
#endif

namespace {

// Declares the subcommands, parses the command line once and runs the one command that was chosen,
// returning its result as the exit status. The options are bound to the local variables by
// reference, so these must stay alive until the parse is over.
int runBankTool(int argc, char** argv) {
    using namespace questioneer::banktool;
    // Has to come before any input or output. From here on the C++ streams buffer apart from C
    // stdio, so text printed with printf could come out of order.
    std::ios::sync_with_stdio(false);
    CLI::App app{
        "questioneer-bank: checks, repairs, lists, exports, imports, edits and deletes the "
        "questions of a QUESTIONEER question bank (a .DAT file).\n"
        "Every change is made whole or not at all, and keeps the bank as it was as BANK.BAK.",
        "questioneer-bank"};
    app.set_version_flag("--version", std::string("questioneer-bank ") + QUESTIONEER_VERSION);
    // Exactly one subcommand per run, which is why they can share the variable bank and why the
    // order of the tests after the parse does not matter.
    app.require_subcommand(1);
    app.footer("The manual page questioneer-bank(1) tells more: man questioneer-bank");

    std::string bank;
    std::string csv;
    std::string output;
    ListFilter filter;
    std::vector<std::uint64_t> numbers;

    CLI::App* check = app.add_subcommand(
        "check",
        "Read the whole bank and report the records of each type and every problem "
        "(exit 0 clean, 1 problems, 2 cannot read)");
    check->add_option("BANK", bank, "the question bank")->required();

    CLI::App* repair = app.add_subcommand(
        "repair",
        "Mend the end of the bank as the game's next save would: complete a last "
        "record the game reads whole, move one it cannot to BANK.TORN");
    repair->add_option("BANK", bank, "the question bank")->required();

    CLI::App* list = app.add_subcommand(
        "list", "Show the questions, numbered, with the right answer marked by *");
    list->add_option("BANK", bank, "the question bank")->required();
    // The check ignores case, so y and n pass as well as Y and N.
    list->add_option("--type", filter.type, "only multiple-choice (Y) or open (N) questions")
        ->check(CLI::IsMember({"Y", "N"}, CLI::ignore_case));
    list->add_option("--grep", filter.grep, "only questions whose texts hold TEXT, in any case");

    CLI::App* exporting = app.add_subcommand(
        "export", "Write the bank as CSV (UTF-8, a header row type,question,a,b,c,d,e,answer)");
    exporting->add_option("BANK", bank, "the question bank")->required();
    exporting->add_option("-o,--output", output, "the CSV file (standard output without it)");

    CLI::App* importing = app.add_subcommand(
        "import", "Add the rows of a CSV file to the bank, all of them or, on any error, none");
    // Positional arguments are filled in the order they are declared: "import new.csv MY.DAT"
    // reads new.csv into MY.DAT. Swapping these two declarations would swap their meaning.
    importing->add_option("CSV", csv, "the CSV file (- for standard input)")->required();
    importing->add_option("BANK", bank, "the question bank (created when missing)")->required();

    CLI::App* deleting =
        app.add_subcommand("delete", "Delete the records numbered N (as list numbers them)");
    deleting->add_option("BANK", bank, "the question bank")->required();
    // A vector takes all the words left after BANK: "delete MY.DAT 3 5" gives the numbers 3 and 5.
    // At least one is required.
    deleting->add_option("N", numbers, "the numbers of the records")->required();

    CLI::App* edit = app.add_subcommand(
        "edit",
        "Edit the bank as CSV in $VISUAL or $EDITOR; the result is checked as import "
        "checks it");
    edit->add_option("BANK", bank, "the question bank (created when missing)")->required();

    CLI::App* stats = app.add_subcommand(
        "stats",
        "Show how each question went in the games that kept a history, hardest first, and a "
        "summary");
    stats->add_option("BANK", bank, "the question bank")->required();
    bool reviewLog = false;
    stats->add_flag("--log", reviewLog,
                    "write the review log as CSV instead "
                    "(card_id,review_time,review_rating,review_duration)");

    // Built before the parse, because its parsed() and run() rest on what the parse finds.
    const FitCommandLine fit(app);

    // app.exit() prints the help, the version or the error and returns the library's code. Codes
    // other than 0, such as 105 for a failed validation, all become kFailed, so that scripts see
    // only this program's own statuses.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here too, with 0; a wrong command line with 2.
        return app.exit(e) == 0 ? kDone : kFailed;
    }

    // A pager that is left early ends the listing quietly.
    std::signal(SIGPIPE, SIG_DFL);
    Output io{std::cout, std::cerr};
    if (check->parsed()) return checkCommand(bank, io);
    if (repair->parsed()) return repairCommand(bank, io);
    if (list->parsed()) return listCommand(bank, filter, io);
    if (exporting->parsed()) return exportCommand(bank, output, io);
    if (importing->parsed()) return importCommand(csv, bank, io);
    if (deleting->parsed()) return deleteCommand(bank, numbers, io);
    // The state directory and today's date are worked out here and passed in, as for stats below.
    if (fit.parsed()) {
        return fit.run(
            questioneer::History::directoryFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
            questioneer::localToday(), io);
    }
    if (edit->parsed()) {
        // Opens the terminal itself, so that the command can read from it even when standard input
        // is redirected; without a terminal it gets std::cin. The choice binds a reference and
        // copies no stream, so tty has to live until the command returns.
        std::ifstream tty("/dev/tty");
        return editCommand(bank, chosenEditor(), tty.is_open() ? tty : std::cin, io);
    }
    if (stats->parsed()) {
        // The path is checked first, and the checked form is used for both the history and the
        // parameters, so that the two speak of the same bank.
        const questioneer::BankPath checked = questioneer::checkBankPath(bank);
        if (!checked.error.empty()) {
            std::cerr << "questioneer-bank: " << checked.error << "\n";
            return kFailed;
        }
        const std::string state =
            questioneer::History::directoryFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
        // The log is written before any parameters are chosen, so a problem with them is not
        // reported under --log.
        if (reviewLog)
            return questioneer::runReviewLogCommand(checked.path, state, std::cout, std::cerr);
        questioneer::SchedulerSettings settings;
        const std::string problem =
            questioneer::chooseParameters(settings, true, state, checked.path);
        // Only a warning: the report still follows and decides the exit status. It goes to
        // standard error to keep the report on standard output free of it.
        if (!problem.empty()) std::cerr << "questioneer-bank: " << problem << "; it is not used\n";
        return questioneer::runStatsCommand(checked.path, state, questioneer::localToday(),
                                            std::cout, std::cerr, settings);
    }
    // Reached only when a subcommand was declared above but has no branch here; it then fails
    // without a message.
    return kFailed;
}

}  // namespace

// Also catches what the library throws while the options are being declared, such as a name added
// twice, since that happens outside the inner try.
int main(int argc, char** argv) {
    try {
        return runBankTool(argc, argv);
    } catch (const std::exception& e) {
        // What no command catches itself (memory running out, say) still ends
        // with a message and the status of a failure.
        std::cerr << "questioneer-bank: " << e.what() << "\n";
        return questioneer::banktool::kFailed;
    }
}
