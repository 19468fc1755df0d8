#pragma once

// Helpers of the screen tests: the texts as rows, the colours of cells, and
// the steps that bring a run to a screen.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "console/KeyPress.h"
#include "harness/ScriptedRun.h"

namespace questioneer::harness {

using namespace questioneer::keys;

// The text filled with blanks to the width of a row.
inline std::string padded(std::string_view text, int width = 40) {
    std::string row(text);
    // Code page 437 frame characters take three bytes in UTF-8 but one cell.
    int cells = 0;
    for (unsigned char c : row) cells += (c & 0xC0) != 0x80;
    if (cells < width) row.append(static_cast<std::size_t>(width - cells), ' ');
    return row;
}

// Every cell of row `row`, columns first..last, has these colours.
inline ::testing::AssertionResult cellsHave(const ScriptedRun& run, int row, int first, int last,
                                            int fg, int bg, bool blink = false) {
    for (int column = first; column <= last; ++column) {
        const Cell cell = run.cell(row, column);
        if (cell.fg != fg || cell.bg != bg || cell.blink != blink) {
            return ::testing::AssertionFailure()
                   << "row " << row << " column " << column << " has fg " << int(cell.fg) << " bg "
                   << int(cell.bg) << (cell.blink ? " blinking" : "") << ", wanted fg " << fg
                   << " bg " << bg << (blink ? " blinking" : "");
        }
    }
    return ::testing::AssertionSuccess();
}

// A whole row in one pair of colours.
inline ::testing::AssertionResult rowHas(const ScriptedRun& run, int row, int fg, int bg,
                                         bool blink = false) {
    return cellsHave(run, row, 1, run.width(), fg, bg, blink);
}

// Every row of the screen is blank in these colours.
inline ::testing::AssertionResult screenBlank(const ScriptedRun& run, int fg, int bg,
                                              bool blink = false) {
    for (int row = 1; row <= 25; ++row) {
        if (run.row(row) != padded("", run.width())) {
            return ::testing::AssertionFailure()
                   << "row " << row << " is \"" << run.row(row) << '"';
        }
        if (auto colors = rowHas(run, row, fg, bg, blink); !colors) return colors;
    }
    return ::testing::AssertionSuccess();
}

// The lines of the data file entry screen.
inline constexpr std::string_view kEntryRows[] = {
    "PLEASE ENTER THE COMPLETE PATH",
    "AND NAME OF THE DATA FILE YOU",
    "WISH TO USE THIS TIME",
    "",
    "IF NO EXTENSION IS GIVEN .DAT WILL",
    "BE ASSUMED AS THE EXTENSION",
};
inline constexpr std::string_view kEntryRow22 = " HIT RETURN FOR A LIST OF FILES       ";
inline constexpr std::string_view kEntryRow23 = " F1 - MODIFY GAME COLORS     F10-QUIT ";

inline bool onDataFileEntry(const ScriptedRun& run) {
    return !run.ended() && run.width() == 40 && run.row(1) == padded(kEntryRows[0]) &&
           run.row(23) == padded(kEntryRow23);
}

inline bool onViewer(const ScriptedRun& run) {
    return !run.ended() && run.row(15) == padded("THE DIRECTORY YOU WILL SEE IS:") &&
           run.row(21).starts_with(" ENTER - VIEW USING SPECIFIED PARAMETERS");
}

inline bool onMainMenu(const ScriptedRun& run) {
    return !run.ended() && run.row(1) == padded("DO YOU WISH TO PLAY THE GAME(G)") &&
           run.row(2) == padded("OR ADD TO THE QUESTION LIST(Q)") &&
           run.row(3) == padded("OR PRINT THE QUESTIONS(P)?");
}

inline bool onCreateOffer(const ScriptedRun& run) {
    return !run.ended() && run.row(1) == padded("THIS FILE DOES NOT EXIST") &&
           run.row(2) == padded("DO YOU WISH TO CREATE IT?(Y/N)");
}

inline constexpr std::string_view kEditorBar = "BKSP-DEL LAST LETTER/F9-RESTART/F10-QUIT";

inline bool onEditor(const ScriptedRun& run) {
    return !run.ended() && run.width() == 40 &&
           run.row(1) == padded("         QUESTION LIST EDITOR") && run.row(23) == kEditorBar;
}

// The question editor with every field empty: the title, the type prompt
// and the key bar, nothing else.
inline bool onEmptyEditor(const ScriptedRun& run) {
    if (!onEditor(run) || run.row(4) != padded("A MULTIPLE CHOICE QUESTION?(Y/N)")) return false;
    for (int row = 2; row <= 25; ++row) {
        if (row != 4 && row != 23 && run.row(row) != padded("")) return false;
    }
    return true;
}

// From the title box (and the notice of a missing colour file) to the data
// file entry screen.
inline void leaveTitle(ScriptedRun& run) {
    run.press(ch('X'));
    if (run.row(1) == padded("INITIAL COLOR FORMAT FILE NOT FOUND")) run.press(ch('X'));
}

// The viewer, from the data file entry screen.
inline void openViewer(ScriptedRun& run) {
    run.press(enter());
}

// From the data file entry screen into the viewer, answering F7 with the
// directory and F8 with the file spec.
inline void chooseInViewer(ScriptedRun& run, std::string_view directory, std::string_view spec) {
    openViewer(run);
    run.press(F(7));
    run.type(directory);
    run.press(enter());
    run.press(F(8));
    run.type(spec);
    run.press(enter());
}

// A run in the question editor on QUIZ.DAT, in yellow on blue: through the
// offer to create the bank when there is none, through "Q" in the main menu
// when there is.
struct EditorRun {
    TempDir dir;
    std::unique_ptr<ScriptedRun> run;
    explicit EditorRun(std::string_view bank = {}, bool exists = false) {
        dir.write("COLOR.DAT", "1,14\r\n");
        if (exists || !bank.empty()) dir.write("QUIZ.DAT", bank);
        run = std::make_unique<ScriptedRun>(dir);
        leaveTitle(*run);
        run->type("QUIZ");
        run->press(enter());
        run->press(ch(bank.empty() ? 'y' : 'q'));
    }
    std::string bank() const { return dir.exists("QUIZ.DAT") ? dir.read("QUIZ.DAT") : "(none)"; }
};

// The text, then Enter.
inline void typeLine(ScriptedRun& run, std::string_view text) {
    run.type(text);
    run.press(enter());
}

// A whole multiple-choice question: the type, the question, the five answers
// and the letter of the right one.
inline void enterMultipleChoice(ScriptedRun& run, std::string_view question,
                                std::initializer_list<std::string_view> answers, char letter) {
    run.press(ch('Y'));
    typeLine(run, question);
    for (std::string_view answer : answers) typeLine(run, answer);
    run.press(ch(letter));
}

// A whole open question: the type, the question and the right answer.
inline void enterOpen(ScriptedRun& run, std::string_view question, std::string_view answer) {
    run.press(ch('N'));
    typeLine(run, question);
    typeLine(run, answer);
}

// A bank of one open question.
inline constexpr std::string_view kBank = "\"N\"\r\n\"WHAT IS TWO AND TWO\",\"FOUR\"\r\n";

}  // namespace questioneer::harness
