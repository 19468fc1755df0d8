// questioneer-bank: checks, repairs, lists, exports, imports, edits and
// deletes the questions of a QUESTIONEER question bank.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "banktool/BankFile.h"
#include "banktool/Commands.h"
#include "banktool/FitCommands.h"
#include "base/PrintableName.h"
#include "study/FittedParameters.h"
#include "study/History.h"
#include "study/StatsReport.h"
#include "study/StudyArguments.h"
#include "study/StudyDay.h"

#ifndef QUESTIONEER_VERSION
#define QUESTIONEER_VERSION "unknown"
#endif

namespace {

using namespace questioneer::banktool;

// What the command line names, filled in as CLI11 parses it.
struct Request {
    std::string bank;
    std::string csv;
    std::string output;
    ListFilter filter;
    ExportOptions exportOptions;
    ImportOptions importOptions;
    bool reviewLog = false;
    std::vector<std::uint64_t> numbers;
    CLI::App* command = nullptr;
};

constexpr const char* kCommandList =
    "a command is needed: check, repair, list, export, import, delete, edit, stats, optimize or "
    "evaluate";
constexpr const char* kCommands[] = {"check",  "repair", "list",  "export",   "import",
                                     "delete", "edit",   "stats", "optimize", "evaluate"};

CLI::App* addCommand(CLI::App& app, Request& r, const char* name, const char* what,
                     const char* bankWhat = "the question bank") {
    CLI::App* command = app.add_subcommand(name, what);
    command->add_option("BANK", r.bank, bankWhat)->required();
    command->parse_complete_callback([&r, command] { r.command = command; });
    return command;
}

// export and import, with the options of the other tools' formats.
void addFormatCommands(CLI::App& app, Request& r) {
    CLI::App* exporting = addCommand(app, r, "export",
                                     "Write the bank as CSV (UTF-8, a header row "
                                     "type,question,a,b,c,d,e,answer) or in another tool's format");
    exporting->add_option("-o,--output", r.output, "the file (standard output without it)");
    exporting
        ->add_option("--format", r.exportOptions.format, "csv, anki, mnemosyne, kvtml or quizlet")
        ->check(CLI::IsMember({"csv", "anki", "mnemosyne", "kvtml", "quizlet"}, CLI::ignore_case));
    exporting->add_flag("--raw", r.exportOptions.raw,
                        "CSV cells as they are, without a ' before those a spreadsheet runs");
    exporting->add_option("--term-sep", r.exportOptions.termSeparator,
                          "quizlet: between term and definition (tab, comma or a text)");
    exporting->add_option("--row-sep", r.exportOptions.rowSeparator,
                          "quizlet: between rows (newline, semicolon or a text)");
    CLI::App* importing = app.add_subcommand(
        "import",
        "Add the questions of a file (CSV or another tool's deck) to the bank, all of them or, "
        "on any error, none");
    importing->add_option("FILE", r.csv, "the file (- for standard input)")->required();
    importing->add_option("BANK", r.bank, "the question bank (created when missing)")->required();
    importing->parse_complete_callback([&r, importing] { r.command = importing; });
    importing
        ->add_option("--format", r.importOptions.format,
                     "csv, anki, apkg, mnemosyne, kvtml or quizlet (guessed without it)")
        ->check(CLI::IsMember({"csv", "anki", "apkg", "colpkg", "mnemosyne", "kvtml", "quizlet"},
                              CLI::ignore_case));
    importing->add_flag("--skip-bad", r.importOptions.skipBad,
                        "add the good questions, list each refused one and exit 1");
    importing->add_flag("--fold", r.importOptions.fold,
                        "fold accents, quotes and dashes into what the game shows and types");
    importing->add_flag("--reverse", r.importOptions.reverse,
                        "kvtml: ask in the second language, answer in the first");
    importing->add_option("--term-sep", r.importOptions.termSeparator,
                          "quizlet: between term and definition (tab, comma or a text)");
    importing->add_option("--row-sep", r.importOptions.rowSeparator,
                          "quizlet: between rows (newline, semicolon or a text)");
}

void addCommands(CLI::App& app, Request& r) {
    addCommand(app, r, "check",
               "Read the whole bank and report the records of each type and every problem "
               "(exit 0 clean, 1 problems, 2 cannot read)");
    addCommand(app, r, "repair",
               "Mend the bank as the game's next save would: complete a last record the game "
               "reads whole, move one it cannot to BANK.TORN; line ends of LF or CR alone "
               "become CR LF");
    CLI::App* list = addCommand(app, r, "list",
                                "Show the questions, numbered, with the right answer marked by * "
                                "(exit 1 when none is shown)");
    list->add_option("--type", r.filter.type, "only multiple-choice (Y) or open (N) questions")
        ->check(CLI::IsMember({"Y", "N"}, CLI::ignore_case));
    list->add_option("--grep", r.filter.grep, "only questions whose texts hold TEXT, in any case");
    addFormatCommands(app, r);
    CLI::App* deleting =
        addCommand(app, r, "delete", "Delete the records numbered N (as list numbers them)");
    deleting->add_option("N", r.numbers, "the numbers of the records")->required();
    addCommand(app, r, "edit",
               "Edit the bank as CSV in $VISUAL or $EDITOR; the result is checked as import "
               "checks it",
               "the question bank (created when missing)");
    CLI::App* stats = addCommand(app, r, "stats",
                                 "Show how each question went in the games that kept a history, "
                                 "hardest first, and a summary");
    stats->add_flag("--log", r.reviewLog,
                    "write the review log as CSV instead "
                    "(card_id,review_time,review_rating,review_duration)");
}

std::string stateDirectory() {
    return questioneer::History::directoryFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

int statsCommand(const Request& r, Output io) {
    if (!openBank(r.bank, io).open()) return kFailed;
    const questioneer::BankPath checked = questioneer::checkBankPath(r.bank);
    if (!checked.error.empty()) {
        io.err << "questioneer-bank: " << checked.error << "\n";
        return kFailed;
    }
    const std::string state = stateDirectory();
    if (r.reviewLog) {
        return questioneer::runReviewLogCommand(checked.path, state, io.out, io.err,
                                                "questioneer-bank");
    }
    questioneer::SchedulerSettings settings;
    const std::string problem = questioneer::chooseParameters(settings, true, state, checked.path);
    if (!problem.empty()) {
        io.err << "questioneer-bank: " << questioneer::printableName(problem)
               << "; it is not used\n";
    }
    return questioneer::runStatsCommand(checked.path, state, questioneer::localToday(), io.out,
                                        io.err, settings, "questioneer-bank");
}

int runCommand(const Request& r, const FitCommandLine& fit, Output io) {
    if (fit.parsed()) return fit.run(stateDirectory(), questioneer::localToday(), io);
    const std::string name = r.command->get_name();
    if (name == "check") return checkCommand(r.bank, io);
    if (name == "repair") return repairCommand(r.bank, io);
    if (name == "list") return listCommand(r.bank, r.filter, io);
    if (name == "export") return exportCommand(r.bank, r.output, r.exportOptions, io);
    if (name == "import") return importCommand(r.csv, r.bank, r.importOptions, io);
    if (name == "delete") return deleteCommand(r.bank, r.numbers, io);
    if (name == "edit") {
        std::ifstream tty("/dev/tty");
        return editCommand(r.bank, chosenEditor(), tty.is_open() ? tty : std::cin, io);
    }
    return statsCommand(r, io);
}

// A word where the command belongs that names none.
bool unknownCommand(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return false;
    for (const char* command : kCommands) {
        if (std::strcmp(argv[1], command) == 0) return false;
    }
    std::cerr << "questioneer-bank: unknown command '" << questioneer::printableName(argv[1])
              << "'\nquestioneer-bank: " << kCommandList << "\n";
    return true;
}

// CLI11's own message of a wrong command line, under the tool's prefix and
// with the words it quotes escaped.
int wrongCommandLine(const CLI::App& app, const CLI::ParseError& e) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = app.exit(e, out, err);
    std::cout << out.str();
    if (code == 0) return kDone;  // --help and --version
    std::istringstream lines(err.str());
    for (std::string line; std::getline(lines, line);) {
        if (line == "A subcommand is required") line = kCommandList;
        if (!line.empty())
            std::cerr << "questioneer-bank: " << questioneer::printableName(line) << "\n";
    }
    return kFailed;
}

int runBankTool(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    CLI::App app{
        "questioneer-bank: checks, repairs, lists, exports, imports, edits and deletes the "
        "questions of a QUESTIONEER question bank (a .DAT file).\n"
        "Every change is made whole or not at all, and keeps the bank as it was as BANK.BAK.",
        "questioneer-bank"};
    app.set_version_flag("--version", std::string("questioneer-bank ") + QUESTIONEER_VERSION);
    app.require_subcommand(1);
    app.footer("The manual page questioneer-bank(1) tells more: man questioneer-bank");
    Request request;
    addCommands(app, request);
    const FitCommandLine fit(app);
    if (unknownCommand(argc, argv)) return kFailed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return wrongCommandLine(app, e);
    }
    // A pager that is left early ends the listing quietly.
    std::signal(SIGPIPE, SIG_DFL);
    return runCommand(request, fit, Output{std::cout, std::cerr});
}

}  // namespace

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
