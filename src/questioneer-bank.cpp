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
#include "base/PrintableName.h"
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
    std::vector<std::uint64_t> numbers;
    CLI::App* command = nullptr;
};

constexpr const char* kCommandList =
    "a command is needed: check, repair, list, export, import, delete, edit or stats";
constexpr const char* kCommands[] = {"check",  "repair", "list", "export",
                                     "import", "delete", "edit", "stats"};

CLI::App* addCommand(CLI::App& app, Request& r, const char* name, const char* what,
                     const char* bankWhat = "the question bank") {
    CLI::App* command = app.add_subcommand(name, what);
    command->add_option("BANK", r.bank, bankWhat)->required();
    command->parse_complete_callback([&r, command] { r.command = command; });
    return command;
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
    CLI::App* exporting =
        addCommand(app, r, "export",
                   "Write the bank as CSV (UTF-8, a header row type,question,a,b,c,d,e,answer)");
    exporting->add_option("-o,--output", r.output, "the CSV file (standard output without it)");
    CLI::App* importing = app.add_subcommand(
        "import", "Add the rows of a CSV file to the bank, all of them or, on any error, none");
    importing->add_option("CSV", r.csv, "the CSV file (- for standard input)")->required();
    importing->add_option("BANK", r.bank, "the question bank (created when missing)")->required();
    importing->parse_complete_callback([&r, importing] { r.command = importing; });
    CLI::App* deleting =
        addCommand(app, r, "delete", "Delete the records numbered N (as list numbers them)");
    deleting->add_option("N", r.numbers, "the numbers of the records")->required();
    addCommand(app, r, "edit",
               "Edit the bank as CSV in $VISUAL or $EDITOR; the result is checked as import "
               "checks it",
               "the question bank (created when missing)");
    addCommand(app, r, "stats",
               "Show how each question went in the games that kept a history, hardest first, "
               "and a summary");
}

int statsCommand(const std::string& bank, Output io) {
    if (!openBank(bank, io).open()) return kFailed;
    const questioneer::BankPath checked = questioneer::checkBankPath(bank);
    if (!checked.error.empty()) {
        io.err << "questioneer-bank: " << checked.error << "\n";
        return kFailed;
    }
    return questioneer::runStatsCommand(
        checked.path,
        questioneer::History::directoryFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
        questioneer::localToday(), io.out, io.err, "questioneer-bank");
}

int runCommand(const Request& r, Output io) {
    const std::string name = r.command->get_name();
    if (name == "check") return checkCommand(r.bank, io);
    if (name == "repair") return repairCommand(r.bank, io);
    if (name == "list") return listCommand(r.bank, r.filter, io);
    if (name == "export") return exportCommand(r.bank, r.output, io);
    if (name == "import") return importCommand(r.csv, r.bank, io);
    if (name == "delete") return deleteCommand(r.bank, r.numbers, io);
    if (name == "edit") {
        std::ifstream tty("/dev/tty");
        return editCommand(r.bank, chosenEditor(), tty.is_open() ? tty : std::cin, io);
    }
    return statsCommand(r.bank, io);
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
    if (unknownCommand(argc, argv)) return kFailed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return wrongCommandLine(app, e);
    }
    // A pager that is left early ends the listing quietly.
    std::signal(SIGPIPE, SIG_DFL);
    return runCommand(request, Output{std::cout, std::cerr});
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
