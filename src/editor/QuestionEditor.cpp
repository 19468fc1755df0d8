#include <optional>
#include <string>

#include "bank/QuestionFile.h"
#include "console/KeyPress.h"
#include "editor/SaveQuestion.h"
#include "editor/TextField.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

namespace {

constexpr int kLetterRow = 19;

void drawEditor(Program& p) {
    Console& c = p.console;
    c.clearScreen();
    c.locate(1, 10);
    // Always 40 columns already: the screen stays clear, the cursor stays.
    c.setWidth(40);
    p.normalColors();
    c.writeLine("QUESTION LIST EDITOR");
    c.locate(23, 1);
    p.inverseColors();
    c.writeLine("BKSP-DEL LAST LETTER/F9-RESTART/F10-QUIT");
    p.normalColors();
}

// The key as read, before any upper-casing: Ctrl+F6 and Ctrl+F7 are not
// F9 and F10 in the prompts.
std::optional<Next> exitKey(const KeyPress& key) {
    if (key == keys::F(10)) return Next{quitProgram};
    if (key == keys::F(9)) return Next{restartProgram};
    return std::nullopt;
}

// "Y" or "N" into record.type; anything else is ignored without a sound.
std::optional<Next> askType(Program& p, QuestionRecord& record) {
    Console& c = p.console;
    for (;;) {
        c.locate(4, 1);
        c.write("A MULTIPLE CHOICE QUESTION?(Y/N)");
        const KeyPress key = c.readKey();
        if (auto exit = exitKey(key)) return exit;
        if (!key.isCharacter()) continue;
        const KeyPress capital = upperKey(key);
        if (capital == keys::ch('Y') || capital == keys::ch('N')) {
            record.type = capital.text();
            c.writeLine(record.type);
            return std::nullopt;
        }
    }
}

// The letter of the right answer into record.correct; it is not shown. A
// refused key blanks the prompt's row and the start of the next, silently.
std::optional<Next> askLetter(Program& p, QuestionRecord& record) {
    Console& c = p.console;
    for (;;) {
        c.locate(kLetterRow, 1);
        c.write("THE LETTER OF THE CORRECT ANSWER IS ");
        const KeyPress key = c.readKey();
        if (key.none()) continue;
        if (auto exit = exitKey(key)) return exit;
        const KeyPress capital = upperKey(key);
        if (capital.isCharacter() && capital.first() >= 'A' && capital.first() <= 'E') {
            record.correct = capital.text();
            return std::nullopt;
        }
        c.locate(kLetterRow, 1);
        c.writeLine(std::string(62, ' '));
    }
}

TextField questionField() {
    TextField field;
    field.label = "PLEASE TYPE IN THE QUESTION";
    field.labelRow = 6;
    field.lineEndAfterLabel = true;
    field.textRow = 7;
    return field;
}

// Answer A to E: labels at rows 9, 11, ... 17, column 4; texts at column 7.
TextField answerField(int index) {
    static constexpr std::string_view kLabels[] = {"A. ", "B. ", "C. ", "D. ", "E. "};
    TextField field;
    field.label = kLabels[index];
    field.labelRow = field.textRow = 9 + 2 * index;
    field.labelColumn = 4;
    field.textColumn = 7;
    return field;
}

TextField correctAnswerField() {
    TextField field;
    field.label = "THE CORRECT ANSWER IS";
    field.labelRow = 9;
    field.lineEndAfterLabel = true;
    field.textRow = 10;
    field.silentCtrlC = true;
    field.blanksBeforeRewrite = 30;
    return field;
}

// Runs the field and stores its text; the result is F9's or F10's step.
std::optional<Next> enter(Program& p, TextField field, std::string& into) {
    if (auto exit = runTextField(p, field)) return exit;
    into = std::move(field.text);
    return std::nullopt;
}

// Everything of one question after its type.
std::optional<Next> enterFields(Program& p, QuestionRecord& record) {
    if (auto exit = enter(p, questionField(), record.question)) return exit;
    if (record.type == "N") return enter(p, correctAnswerField(), record.correct);
    for (int i = 0; i < 5; ++i) {
        if (auto exit = enter(p, answerField(i), record.answers[static_cast<std::size_t>(i)])) {
            return exit;
        }
    }
    return askLetter(p, record);
}

}  // namespace

Next runQuestionEditor(Program& p) {
    QuestionRecord record;
    drawEditor(p);
    if (auto exit = askType(p, record)) return *exit;
    if (auto exit = enterFields(p, record)) return *exit;
    return saveQuestion(p, record);
}

}  // namespace questioneer
