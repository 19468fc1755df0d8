#include "print/PrintQuestions.h"

#include <string>
#include <string_view>

#include "bank/QuestionFile.h"
#include "base/DeviceError.h"
#include "console/FormatNumber.h"
#include "print/PrintFiles.h"
#include "print/PrinterFault.h"
#include "shell/Program.h"
#include "shell/ProgramShell.h"
#include "shell/Steps.h"

namespace questioneer {

namespace {

constexpr int kMaxQuestions = 100;
constexpr int kPageLength = 70;
// A page is fed out once this many lines are counted on it.
constexpr int kPageFull = 55;
// The lines of the page before the answer key heading, and of its own page.
constexpr int kLinesBeforeKey = 68;
constexpr int kKeyPageLength = 66;
constexpr int kChoiceLines = 7;
constexpr int kOpenLines = 5;

Next printNextQuestion(Program& p);
Next printAnswerKey(Program& p);

// Each empty line of a page feed gets an opening of the printer of its own.
void printEmptyLines(Program& p, int count) {
    for (int i = 0; i < count; ++i) {
        p.files.openFile(kPrinterName, kPrinterNumber, FileMode::Output);
        p.files.printText(kPrinterNumber, "", Ending::LineEnd);
        p.files.closeFile(kPrinterNumber);
    }
}

std::string answerLine(char letter, std::string_view answer) {
    std::string line = "     ";
    line += letter;
    line += ".  ";
    line += answer;
    return line;
}

// Lays out the record just read, under its number.
void buildLines(PrintRun& run) {
    const QuestionRecord& q = run.question;
    const std::string number = formatNumber(static_cast<float>(run.printNumber));
    run.questionLine = " " + number + ".  " + q.question;
    run.answerLines.clear();
    if (q.type == "Y") {
        for (int i = 0; i < 5; ++i) {
            run.answerLines.push_back(answerLine(static_cast<char>('A' + i), q.answers[i]));
        }
        run.keyLine = q.correct;
        for (int i = 0; i < 5; ++i) {
            if (q.correct == std::string(1, static_cast<char>('A' + i))) {
                run.keyLine = "     " + number + "." + run.answerLines[i];
            }
        }
    } else {
        run.keyLine = "     " + number + ".     " + q.correct;
    }
}

// The key file stays open from the first key line of the run to the answer
// key (the printer fault screen closes it; the next key line opens it
// again). It is a file of the program's own name in the current directory,
// so it is never opened through a link or as another user's file: such a
// name is reported and nothing is written to it. A key file an abandoned
// run left behind is emptied by the first key line, so that its lines never
// reach this run's answer key.
void writeKeyLine(Program& p) {
    PrintRun& run = p.print;
    if (!p.files.isOpen(kKeyFileNumber)) {
        p.files.openOwnFile(kKeyFileName, kKeyFileNumber, run.printedCount == 1);
    }
    p.files.writeItems(kKeyFileNumber, {run.keyLine}, true);
}

// The end of the bank, met reading a type item: on to the answer key.
Next bankEnded(Program& p) {
    const Next next = p.trap.resumeAt(Next{printAnswerKey});
    p.trap.disarmHandler();
    return next;
}

// A record cut short by the end of the data counts as the end of the bank,
// so that the questions before it still get their answer key. Any other
// failure of its fields is not handled here: it ends the program with its
// report.
Next recordCutShort(Program& p) {
    if (p.trap.failure().kind != ErrorKind::InputPastEndOfFile) p.trap.disarmHandler();
    return bankEnded(p);
}

// The next question: read it, count its lines, lay it out.
Next printNextQuestion(Program& p) {
    Console& c = p.console;
    PrintRun& run = p.print;
    c.clearScreen();
    c.writeLine("READING FILE AND PRINTING");
    // An item of any other type is passed over; its own items, if any, are
    // then met as further types until a "Y" or an "N" comes.
    do {
        p.trap.armHandler(Next{bankEnded});
        run.question = QuestionRecord{};
        run.question.type = p.files.readItem(kBankNumber);
        p.trap.disarmHandler();
    } while (run.question.type != "Y" && run.question.type != "N");
    p.trap.armHandler(Next{recordCutShort});
    readQuestionFields(p.files, kBankNumber, run.question);
    p.trap.disarmHandler();
    run.pageLines += run.question.type == "Y" ? kChoiceLines : kOpenLines;
    buildLines(run);
    ++run.printedCount;
    return Next{printCurrentQuestion};
}

// The answer key: the rest of the last page, the heading, the key lines
// collected in the key file, and the rest of the key page; then the job goes
// to the printer.
Next printAnswerKey(Program& p) {
    PrintRun& run = p.print;
    printEmptyLines(p, kLinesBeforeKey - run.pageLines);
    p.files.openFile(kPrinterName, kPrinterNumber, FileMode::Output);
    p.files.printText(kPrinterNumber, "", Ending::Zone);
    p.files.printText(kPrinterNumber, "", Ending::Zone);
    p.files.printText(kPrinterNumber, "ANSWER KEY", Ending::LineEnd);
    p.files.closeFile(kPrinterNumber);

    // Without a question printed there is no key file: the key page stays
    // empty. The key lines are read back through the descriptor that wrote
    // them, never by opening the name again.
    const bool haveKeys = run.printedCount > 0;
    if (haveKeys) p.files.readBack(kKeyFileNumber);
    run.pageLines = 0;
    for (int i = 0; i < run.printedCount; ++i) {
        const std::string keyLine = p.files.readItem(kKeyFileNumber);
        ++run.pageLines;
        p.files.openFile(kPrinterName, kPrinterNumber, FileMode::Output);
        p.files.printText(kPrinterNumber, keyLine, Ending::LineEnd);
        p.files.closeFile(kPrinterNumber);
    }
    printEmptyLines(p, kKeyPageLength - run.pageLines);
    if (haveKeys) {
        p.files.closeFile(kKeyFileNumber);
        p.files.deleteFiles(kKeyFileName);
    }

    // Handed over here rather than by the restart, so that a job the printer
    // refuses is reported and not taken for printed.
    run.active = false;
    // The hand-over may wait for the print server too.
    p.console.present();
    p.files.finishPrinter();
    return Next{restartProgram};
}

}  // namespace

Next printQuestions(Program& p) {
    Console& c = p.console;
    c.clearScreen();
    c.locate(1, 1);
    c.writeLine("PLEASE TURN ON THE PRINTER");
    c.locate(23, 1);
    c.writeLine("Press any key to continue");
    c.waitKey();

    p.files.closeFile(kBankNumber);
    p.files.openFile(p.bankName, kBankNumber, FileMode::Input);
    (void)finishPrintJob(p);
    p.print = PrintRun{};
    // A key file left behind by an abandoned run goes (the first key line
    // empties one that is still there), so that its lines never reach this
    // run's answer key. A name that cannot be removed is met, and reported,
    // at the first key line.
    try {
        p.files.deleteFiles(kKeyFileName);
    } catch (const DeviceError&) {
    }
    p.print.active = true;
    p.print.printNumber = 1;
    return Next{printNextQuestion};
}

Next printCurrentQuestion(Program& p) {
    PrintRun& run = p.print;
    p.files.openFile(kPrinterName, kPrinterNumber, FileMode::Output);
    p.trap.armHandler(Next{printerFaultScreen});
    // Asking the printer may take a few seconds: meanwhile the screen shows
    // that printing runs, not the prompt whose key has already been taken.
    p.console.present();
    p.files.checkPrinter(kPrinterNumber);
    p.files.printText(kPrinterNumber, run.questionLine, Ending::LineEnd);
    p.trap.disarmHandler();
    for (const std::string& line : run.answerLines) {
        p.files.printText(kPrinterNumber, line, Ending::LineEnd);
    }
    if (run.question.type == "N") {
        for (int i = 0; i < 3; ++i) p.files.printText(kPrinterNumber, "", Ending::LineEnd);
    }
    p.files.printText(kPrinterNumber, "", Ending::LineEnd);
    p.files.closeFile(kPrinterNumber);

    writeKeyLine(p);

    if (run.pageLines >= kPageFull) {
        printEmptyLines(p, kPageLength - run.pageLines);
        run.pageLines = 0;
    }
    if (run.printNumber >= kMaxQuestions) return Next{printAnswerKey};
    ++run.printNumber;
    return Next{printNextQuestion};
}

}  // namespace questioneer
