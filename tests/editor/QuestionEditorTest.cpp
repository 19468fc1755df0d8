/*
 * Drives the question editor with scripted keys and checks what it shows and what it saves. A test
 * builds an EditorRun, which starts at the empty editor over an existing bank or without one, then
 * presses keys on its ScriptedRun and compares rows, colours, cursor and beeps with the expected
 * screen. Saved questions are checked through the text of the bank, which changes when a question
 * is completed and not before. The beep count adds up over a run, so cases that need a clean start
 * build a new EditorRun. Expected rows are cut from the typed text by index, with 40 columns to a
 * row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "bank/QuestionFile.h"
#include "harness/RunHelpers.h"

namespace questioneer::harness {
namespace {

// Yellow on blue, the colours expected on the rows outside the bar.
constexpr int kFg = 14;
constexpr int kBg = 1;
// The inverse bar: blue on yellow, whose background shows as brown (14 - 8).
constexpr int kBarFg = 1;
constexpr int kBarBg = 6;

// Names a key in a failure message by number, because many of the tested keys have no printable
// form. The letter X comes out as "character 88", and an extended key is named by its scan code.
std::string keyName(const KeyPress& key) {
    if (key.isExtended()) return "extended " + std::to_string(key.scan());
    return "character " + std::to_string(key.first());
}

// 26 different letters and then some, so that a row shows which part of a
// text stands where.
std::string letters(std::size_t n) {
    // The alphabet starts again after Z, so letters(35) ends in I, the letter at index 34.
    // Capitals are used because the fields show capitals, which lets a typed text be compared with
    // the screen and the bank unchanged.
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
    return text;
}

std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

TEST(QuestionEditor, BothWaysInShowTheEmptyEditor) {
    // An empty bank text stands for a missing bank, where the editor is reached by accepting the
    // offer to create one. With kBank the way leads through the main menu. Both ways must end on
    // the same screen.
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "Q in the main menu" : "Y in the offer to create the bank");
        EditorRun e(exists ? kBank : "");
        ScriptedRun& run = *e.run;
        ASSERT_TRUE(onEmptyEditor(run)) << run.dump();
        for (int row = 1; row <= 25; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            // The bar's row has its own colours. The other 24 rows are checked even where they
            // hold no text, so a row cleared in the wrong colours fails too.
            if (row == 23) {
                EXPECT_TRUE(rowHas(run, row, kBarFg, kBarBg));
            } else {
                EXPECT_TRUE(rowHas(run, row, kFg, kBg));
            }
        }
        // The prompt on row 4 is 32 characters long, so the cursor waits in column 33, right
        // behind it.
        EXPECT_EQ(run.cursorRow(), 4);
        EXPECT_EQ(run.cursorColumn(), 33);
        EXPECT_EQ(run.beeps(), 0);
        // Nothing is written before a question is saved.
        EXPECT_EQ(e.bank(), exists ? std::string(kBank) : "(none)");
    }
}

TEST(QuestionEditor, TypePromptTakesYAndNInEitherCase) {
    for (char key : {'y', 'Y', 'n', 'N'}) {
        SCOPED_TRACE(std::string("key ") + key);
        EditorRun e;
        ScriptedRun& run = *e.run;
        run.press(ch(key));
        // Clearing bit 0x20 turns a small letter into its capital and leaves a capital alone: y is
        // 0x79 and becomes 0x59, which is Y. The editor echoes the capital whichever case was
        // pressed.
        const char capital = static_cast<char>(key & ~0x20);
        EXPECT_EQ(run.row(4), padded(std::string("A MULTIPLE CHOICE QUESTION?(Y/N)") + capital));
        EXPECT_EQ(run.row(5), padded(""));
        EXPECT_EQ(run.row(6), padded("PLEASE TYPE IN THE QUESTION"));
        EXPECT_TRUE(rowHas(run, 4, kFg, kBg));
        EXPECT_TRUE(rowHas(run, 6, kFg, kBg));
        EXPECT_EQ(run.cursorRow(), 7);
        EXPECT_EQ(run.cursorColumn(), 1);
        EXPECT_EQ(run.beeps(), 0);
    }
}

// Ctrl+F6 and Ctrl+F7 are not F9 and F10 here: the prompt compares the key
// as it was read.
TEST(QuestionEditor, TypePromptIgnoresOtherKeysSilently) {
    // F9 and F10 are left out because they act at this prompt. Ctrl+F6 and Ctrl+F7 belong in the
    // list although they work as those two keys in the text fields.
    const KeyPress ignored[] = {ch('X'),     ch('a'),
                                ch('1'),     ch(' '),
                                enter(),     esc(),
                                backspace(), KeyPress::character(kCtrlC),
                                F(1),        F(8),
                                ctrlF(6),    ctrlF(7),
                                ctrlF(4),    KeyPress::extended(kScanLeft)};
    EditorRun e;
    ScriptedRun& run = *e.run;
    // One run serves the whole list, and the picture is compared with this first one after every
    // key. A key that had left something behind would therefore also fail the checks of the keys
    // after it.
    const std::string editor = run.dump();
    for (const KeyPress& key : ignored) {
        SCOPED_TRACE(keyName(key));
        run.press(key);
        EXPECT_EQ(run.dump(), editor);
        EXPECT_EQ(run.cursorRow(), 4);
        EXPECT_EQ(run.cursorColumn(), 33);
        EXPECT_FALSE(run.ended());
    }
    EXPECT_EQ(run.beeps(), 0);
}

TEST(QuestionEditor, MultipleChoiceLabelsAppearOneByOne) {
    EditorRun e;
    ScriptedRun& run = *e.run;
    run.press(ch('y'));
    typeLine(run, "which is red?");
    EXPECT_EQ(run.row(7), padded("WHICH IS RED?"));
    const char* answers[] = {"sky", "grass", "blood", "snow", "coal"};
    for (int i = 0; i < 5; ++i) {
        // The answers stand on every second row, from 9 for A to 17 for E. For E, the check two
        // rows further down looks at row 19, where the letter prompt must not appear until E is
        // entered.
        const int row = 9 + 2 * i;
        SCOPED_TRACE("answer " + std::to_string(i));
        const std::string label = std::string(1, static_cast<char>('A' + i)) + ". ";
        EXPECT_EQ(run.row(row), padded("   " + label));
        // The next label is not there yet.
        EXPECT_EQ(run.row(row + 2), padded(""));
        EXPECT_EQ(run.cursorRow(), row);
        // Three blanks and the three characters of "A. " fill columns 1 to 6, so the answer begins
        // in column 7.
        EXPECT_EQ(run.cursorColumn(), 7);
        typeLine(run, answers[i]);
    }
    EXPECT_EQ(run.row(9), padded("   A. SKY"));
    EXPECT_EQ(run.row(11), padded("   B. GRASS"));
    EXPECT_EQ(run.row(13), padded("   C. BLOOD"));
    EXPECT_EQ(run.row(15), padded("   D. SNOW"));
    EXPECT_EQ(run.row(17), padded("   E. COAL"));
    EXPECT_EQ(run.row(19), padded("THE LETTER OF THE CORRECT ANSWER IS"));
    EXPECT_EQ(run.cursorRow(), 19);
    // The prompt has 35 characters and a blank follows it, which puts the cursor in column 37.
    EXPECT_EQ(run.cursorColumn(), 37);
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_TRUE(rowHas(run, row, row == 23 ? kBarFg : kFg, row == 23 ? kBarBg : kBg));
        // These are the rows between the answers and those below the letter prompt. Row 23 is left
        // out because of the bar.
        if (row == 8 || row == 10 || row == 12 || row == 14 || row == 16 || row == 18 ||
            (row >= 20 && row != 23)) {
            EXPECT_EQ(run.row(row), padded(""));
        }
    }
    EXPECT_EQ(run.beeps(), 0);
    // All six texts are entered by now, but without the letter the question is not complete and no
    // bank exists.
    EXPECT_EQ(e.bank(), "(none)");

    // The letter is taken in either case and not shown; the question is
    // saved at once and the next pass begins.
    run.press(ch('c'));
    EXPECT_TRUE(onEmptyEditor(run)) << run.dump();
    EXPECT_EQ(e.bank(),
              "\"Y\"\r\n\"WHICH IS RED?\",\"SKY\",\"GRASS\",\"BLOOD\",\"SNOW\",\"COAL\",\"C\"\r\n");
}

TEST(QuestionEditor, OpenQuestionAsksForTheCorrectAnswer) {
    EditorRun e;
    ScriptedRun& run = *e.run;
    run.press(ch('n'));
    typeLine(run, "capital of france");
    EXPECT_EQ(run.row(9), padded("THE CORRECT ANSWER IS"));
    EXPECT_TRUE(rowHas(run, 9, kFg, kBg));
    // Unlike the multiple-choice answers, which share a row with their label, the open answer
    // starts in column 1 of the row below its label.
    EXPECT_EQ(run.cursorRow(), 10);
    EXPECT_EQ(run.cursorColumn(), 1);
    run.type("paris");
    EXPECT_EQ(run.row(10), padded("PARIS"));
    EXPECT_TRUE(rowHas(run, 10, kFg, kBg));
    EXPECT_EQ(e.bank(), "(none)");
    run.press(enter());
    EXPECT_TRUE(onEmptyEditor(run)) << run.dump();
    EXPECT_EQ(e.bank(), "\"N\"\r\n\"CAPITAL OF FRANCE\",\"PARIS\"\r\n");
    EXPECT_EQ(run.beeps(), 0);
}

TEST(QuestionEditor, EmptyTextsAreAccepted) {
    EditorRun e;
    ScriptedRun& run = *e.run;
    // An empty text still takes its place in the saved line as a pair of quotes. The
    // multiple-choice line keeps its seven items: question, five answers and letter. The open
    // question entered next must be added behind it, not replace it.
    enterMultipleChoice(run, "", {"", "", "", "", ""}, 'E');
    enterOpen(run, "", "");
    EXPECT_TRUE(onEmptyEditor(run)) << run.dump();
    EXPECT_EQ(e.bank(), "\"Y\"\r\n\"\",\"\",\"\",\"\",\"\",\"\",\"E\"\r\n\"N\"\r\n\"\",\"\"\r\n");
    EXPECT_EQ(run.beeps(), 0);
}

// Every field shows what it takes in capitals and refuses the rest with a
// beep; the saved texts are what was shown.
TEST(TextField, TakesLettersBlankQuestionMarkAndPointRefusesTheRest) {
    // Ctrl+C is missing here because the answer to an open question treats it differently from the
    // other fields, and it has a test of its own. The quote mark is refused, so no text can
    // contain the character that encloses it in the bank.
    const KeyPress refused[] = {ch('1'),
                                ch('0'),
                                ch(','),
                                ch('-'),
                                ch('!'),
                                ch('"'),
                                ch('*'),
                                esc(),
                                KeyPress::character(kTab),
                                KeyPress::character(1),
                                KeyPress::character(130),
                                F(1),
                                F(8),
                                ctrlF(1),
                                KeyPress::extended(kScanLeft),
                                KeyPress::extended(kScanDel)};
    EditorRun e;
    ScriptedRun& run = *e.run;
    run.press(ch('N'));
    run.type("who? me. ok");
    EXPECT_EQ(run.row(7), padded("WHO? ME. OK"));
    EXPECT_EQ(run.beeps(), 0);
    // The count runs on through both fields, so each refused key must add exactly one beep. With
    // 16 keys tried twice it ends at 32.
    int beeps = 0;
    for (const KeyPress& key : refused) {
        SCOPED_TRACE(keyName(key));
        run.press(key);
        EXPECT_EQ(run.beeps(), ++beeps);
        EXPECT_EQ(run.row(7), padded("WHO? ME. OK"));
        EXPECT_EQ(run.cursorRow(), 7);
        // The 11 characters typed before leave the cursor in column 12, and a refused key must not
        // move it.
        EXPECT_EQ(run.cursorColumn(), 12);
    }
    run.press(enter());
    run.type("yes sir");
    for (const KeyPress& key : refused) {
        SCOPED_TRACE("answer, " + keyName(key));
        run.press(key);
        EXPECT_EQ(run.beeps(), ++beeps);
        EXPECT_EQ(run.row(10), padded("YES SIR"));
    }
    run.press(enter());
    EXPECT_EQ(e.bank(), "\"N\"\r\n\"WHO? ME. OK\",\"YES SIR\"\r\n");
}

// Where the keys of one question lead: each state of the editor, reached by
// its own keys from the empty editor.
struct EditorState {
    // The name is more than a label for messages: the Ctrl+C test finds its exception by comparing
    // it with "correct answer", so renaming that state changes what is tested.
    const char* name;
    // Expects a run that stands at the empty editor and leaves it in the state without completing
    // the question. The bank must stay untouched on the way.
    std::function<void(ScriptedRun&)> reach;
    bool textField;  // false: one of the two prompts
};

// Most text fields are left with something typed but not entered, so that leaving them has a
// half-finished text to drop. Answer C is reached with its field still empty. A state added here
// is picked up by both tests that loop over this table.
const EditorState kStates[] = {
    {"type prompt", [](ScriptedRun&) {}, false},
    {"question, multiple choice",
     [](ScriptedRun& run) {
         run.press(ch('Y'));
         run.type("HALF");
     },
     true},
    {"answer A",
     [](ScriptedRun& run) {
         run.press(ch('Y'));
         typeLine(run, "Q");
         run.type("A");
     },
     true},
    {"answer C",
     [](ScriptedRun& run) {
         run.press(ch('Y'));
         for (const char* text : {"Q", "A", "B"}) typeLine(run, text);
     },
     true},
    {"answer E",
     [](ScriptedRun& run) {
         run.press(ch('Y'));
         for (const char* text : {"Q", "A", "B", "C", "D"}) typeLine(run, text);
         run.type("E");
     },
     true},
    {"letter prompt",
     [](ScriptedRun& run) {
         run.press(ch('Y'));
         for (const char* text : {"Q", "A", "B", "C", "D", "E"}) typeLine(run, text);
     },
     false},
    {"question, open",
     [](ScriptedRun& run) {
         run.press(ch('N'));
         run.type("HALF");
     },
     true},
    {"correct answer",
     [](ScriptedRun& run) {
         run.press(ch('N'));
         typeLine(run, "Q");
         run.type("HALF");
     },
     true},
};

// Ctrl+F6 and Ctrl+F7 arrive as F9 and F10 in the text fields, which
// upper-case the key first.
TEST(QuestionEditor, F9RestartsAndF10QuitsInEveryStateLeavingTheBankAsItWas) {
    // The flag quits decides what is expected afterwards: the program has ended, or the run is
    // back at the data file entry.
    struct ExitKey {
        const char* name;
        KeyPress key;
        bool quits;
        bool onlyInTextFields;
    };
    const ExitKey exitKeys[] = {{"F9", F(9), false, false},
                                {"F10", F(10), true, false},
                                {"Ctrl+F6", ctrlF(6), false, true},
                                {"Ctrl+F7", ctrlF(7), true, true}};
    for (const EditorState& state : kStates) {
        for (const ExitKey& exit : exitKeys) {
            // At the two prompts Ctrl+F6 and Ctrl+F7 are not exit keys, so those pairs are
            // skipped. Of the eight states six are text fields, which leaves 16 cases for F9 and
            // F10 and 12 for the Ctrl keys.
            if (exit.onlyInTextFields && !state.textField) continue;
            SCOPED_TRACE(std::string(state.name) + ", " + exit.name);
            // An exit key takes the run out of the editor, so a new one is needed for each pair.
            // It starts with a filled bank, so that a lost or changed question would show in the
            // comparison at the end.
            EditorRun e(kBank);
            ScriptedRun& run = *e.run;
            state.reach(run);
            // Stops the test if the keys did not lead into the editor, since the exit key would
            // then be tried in the wrong place.
            ASSERT_TRUE(onEditor(run)) << run.dump();
            run.press(exit.key);
            if (exit.quits) {
                EXPECT_TRUE(run.ended());
            } else {
                EXPECT_TRUE(onDataFileEntry(run)) << run.dump();
            }
            EXPECT_EQ(e.bank(), kBank);
            EXPECT_EQ(run.beeps(), 0);
        }
    }
}

TEST(TextField, CtrlCBeepsExceptInTheCorrectAnswerOfAnOpenQuestion) {
    for (const EditorState& state : kStates) {
        if (!state.textField) continue;
        SCOPED_TRACE(state.name);
        EditorRun e;
        ScriptedRun& run = *e.run;
        state.reach(run);
        const std::string before = run.dump();
        run.press(KeyPress::character(kCtrlC));
        // The name is wrapped in a string_view so that its characters are compared; a plain == on
        // two char pointers would compare addresses. In the exceptional field the key makes no
        // sound, but as in the others it changes nothing and does not end the run.
        EXPECT_EQ(run.beeps(), std::string_view(state.name) == "correct answer" ? 0 : 1);
        EXPECT_EQ(run.dump(), before);
        EXPECT_FALSE(run.ended());
    }
}

TEST(TextField, BackspaceOnAnEmptyFieldBeepsAndChangesNothing) {
    struct Field {
        const char* name;
        std::function<void(ScriptedRun&)> reach;
        // Where the cursor stands in the empty field: column 7 behind an answer's label, column 1
        // for the question and the open answer.
        int row, column;
    };
    const Field fields[] = {
        {"question", [](ScriptedRun& run) { run.press(ch('Y')); }, 7, 1},
        {"answer B",
         [](ScriptedRun& run) {
             run.press(ch('Y'));
             typeLine(run, "Q");
             typeLine(run, "A");
         },
         11, 7},
        {"correct answer",
         [](ScriptedRun& run) {
             run.press(ch('N'));
             typeLine(run, "Q");
         },
         10, 1},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        EditorRun e;
        ScriptedRun& run = *e.run;
        field.reach(run);
        const std::string before = run.dump();
        run.press(backspace());
        EXPECT_EQ(run.beeps(), 1);
        EXPECT_EQ(run.dump(), before);
        EXPECT_EQ(run.cursorRow(), field.row);
        EXPECT_EQ(run.cursorColumn(), field.column);
        // And once more after a letter typed and taken back.
        run.type("X");
        // The first Backspace takes back the X in silence and the second finds the field empty
        // again. That adds one beep to the one before, hence 2.
        run.press(backspace());
        run.press(backspace());
        EXPECT_EQ(run.beeps(), 2);
        EXPECT_EQ(run.dump(), before);
    }
}

TEST(TextField, BackspaceTwiceAfterElevenCharactersThenOneMore) {
    EditorRun e;
    ScriptedRun& run = *e.run;
    run.press(ch('N'));
    run.type("abcdefghijk");
    run.press(backspace());
    run.press(backspace());
    // Eleven characters less two leave nine, with the cursor in column 10. The z must join on
    // there as the tenth character, which shows that the stored text was shortened along with the
    // screen.
    EXPECT_EQ(run.row(7), padded("ABCDEFGHI"));
    EXPECT_EQ(run.cursorRow(), 7);
    EXPECT_EQ(run.cursorColumn(), 10);
    run.type("z");
    EXPECT_EQ(run.row(7), padded("ABCDEFGHIZ"));
    EXPECT_EQ(run.cursorColumn(), 11);
    EXPECT_EQ(run.beeps(), 0);
    run.press(enter());
    typeLine(run, "A");
    EXPECT_EQ(e.bank(), "\"N\"\r\n\"ABCDEFGHIZ\",\"A\"\r\n");
}

// The shortened text is written as one piece: 34 characters fit behind
// "A. ", 35 start again on the next row and leave the old ones on the
// label's row.
TEST(TextField, BackspaceMovesALongAnswerToTheNextRow) {
    {
        SCOPED_TRACE("35 characters");
        EditorRun e;
        ScriptedRun& run = *e.run;
        run.press(ch('Y'));
        typeLine(run, "Q");
        run.type(letters(35));
        // Typed one by one, the first 34 letters fill columns 7 to 40 of row 9 and the 35th, an I,
        // goes to column 1 of row 10.
        EXPECT_EQ(run.row(10), padded(letters(35).substr(34)));
        run.press(backspace());
        EXPECT_EQ(run.row(9), "   A. " + letters(34));
        EXPECT_EQ(run.row(10), padded(""));
        // The 34 letters left fill row 9 to its last column, so the cursor has already gone on to
        // the next row and the Z lands there.
        EXPECT_EQ(run.cursorRow(), 10);
        EXPECT_EQ(run.cursorColumn(), 1);
        run.type("Z");
        EXPECT_EQ(run.row(10), padded("Z"));
    }
    {
        SCOPED_TRACE("36 characters");
        EditorRun e;
        ScriptedRun& run = *e.run;
        run.press(ch('Y'));
        typeLine(run, "Q");
        run.type(letters(36));
        run.press(backspace());
        // Of 36 letters 35 remain, one too many for the space behind the label. The whole text is
        // written on row 10, while row 9 still shows the 34 letters from before.
        EXPECT_EQ(run.row(9), "   A. " + letters(34));
        EXPECT_EQ(run.row(10), padded(letters(35)));
        EXPECT_EQ(run.cursorRow(), 10);
        EXPECT_EQ(run.cursorColumn(), 36);
        run.type("Z");
        EXPECT_EQ(run.row(10), padded(letters(35) + "Z"));
        run.press(enter());
        // The next label keeps its fixed row 11, although the answer above has moved down.
        EXPECT_EQ(run.row(11), padded("   B."));
        for (const char* text : {"B", "C", "D", "E"}) typeLine(run, text);
        run.press(ch('A'));
        // The screen shows the first 34 letters twice, but the bank must hold the answer once:
        // what is saved comes from the stored text, not from the screen.
        EXPECT_EQ(e.bank(),
                  "\"Y\"\r\n\"Q\",\"" + letters(35) + "Z\",\"B\",\"C\",\"D\",\"E\",\"A\"\r\n");
        EXPECT_EQ(run.beeps(), 0);
    }
}

// A question of 160 characters fills rows 7 to 10; the open question's label
// then stands on row 9 and its answer on row 10, over the end of the
// question. Backspace there blanks columns 1 to 30 first; an answer field
// of a multiple-choice question does not.
TEST(TextField, BackspaceInTheOpenAnswerBlanksThirtyCellsFirst) {
    const std::string question = letters(160);
    EditorRun e;
    ScriptedRun& run = *e.run;
    run.press(ch('N'));
    typeLine(run, question);
    // Row 9 holds the question's characters 80 to 119. The label covers 21 of them, so the rest
    // begins at index 101 and is 19 long.
    EXPECT_EQ(run.row(9), "THE CORRECT ANSWER IS" + question.substr(101, 19));
    EXPECT_EQ(run.row(10), question.substr(120));
    run.type("XY");
    EXPECT_EQ(run.row(10), "XY" + question.substr(122));
    run.press(backspace());
    // Row 10 starts at index 120. After 30 cells are blanked the question shows again from index
    // 150, and the X is written back into the first of those cells.
    EXPECT_EQ(run.row(10), "X" + blanks(29) + question.substr(150));
    EXPECT_EQ(run.cursorRow(), 10);
    EXPECT_EQ(run.cursorColumn(), 2);
    EXPECT_TRUE(rowHas(run, 10, kFg, kBg));

    EditorRun other;
    ScriptedRun& choice = *other.run;
    choice.press(ch('Y'));
    typeLine(choice, question);
    // The label is written from column 4, so three letters of the question stay in front of it and
    // 34 behind it.
    EXPECT_EQ(choice.row(9), question.substr(80, 3) + "A. " + question.substr(86, 34));
    choice.type("XY");
    choice.press(backspace());
    // Here just the cell of the Y turns blank. The question goes on right behind it at index 88,
    // where a wider blanking would have removed it.
    EXPECT_EQ(choice.row(9), question.substr(80, 3) + "A. X " + question.substr(88, 32));
    EXPECT_EQ(run.beeps() + choice.beeps(), 0);
}

// More than 80 characters reach row 9, where the label and text of answer A
// are written over them.
TEST(QuestionEditor, ALongQuestionRunsIntoTheAnswerRows) {
    const std::string question = letters(90);
    EditorRun e;
    ScriptedRun& run = *e.run;
    run.press(ch('Y'));
    run.type(question);
    EXPECT_EQ(run.row(7), question.substr(0, 40));
    EXPECT_EQ(run.row(8), question.substr(40, 40));
    EXPECT_EQ(run.row(9), padded(question.substr(80)));
    run.press(enter());
    // Ten letters of the question reach row 9. The label replaces those at index 83 to 85, leaving
    // three before it and four after it.
    EXPECT_EQ(run.row(9), padded(question.substr(80, 3) + "A. " + question.substr(86)));
    run.type("ONE");
    // ONE covers index 86 to 88, so a single letter of the question is left behind it.
    EXPECT_EQ(run.row(9), padded(question.substr(80, 3) + "A. ONE" + question.substr(89)));
    // ONE is typed but not yet entered, so the empty first text merely presses Enter for answer A.
    // The other four are the answers B to E.
    for (const char* text : {"", "B", "C", "D", "E"}) typeLine(run, text);
    run.press(ch('D'));
    EXPECT_EQ(e.bank(), "\"Y\"\r\n\"" + question + "\",\"ONE\",\"B\",\"C\",\"D\",\"E\",\"D\"\r\n");
}

// A refused key blanks row 19 and columns 1 to 22 of row 20, without a
// sound, and the prompt is written again. An answer E of 144 characters
// reaches row 20, so the blanks show there.
TEST(LetterPrompt, RefusedKeysBlankTheRowsAndAskAgainSilently) {
    // F is the first letter past the five answers and is refused in both cases. Ctrl+F6 and
    // Ctrl+F7 are in the list because this prompt, like the type prompt, does not take them for F9
    // and F10.
    const KeyPress refused[] = {ch('F'),
                                ch('f'),
                                ch('Z'),
                                ch('1'),
                                ch(' '),
                                enter(),
                                backspace(),
                                esc(),
                                KeyPress::character(kCtrlC),
                                F(1),
                                ctrlF(6),
                                ctrlF(7),
                                ctrlF(4),
                                KeyPress::extended(kScanDown)};
    const std::string answer = letters(144);
    EditorRun e;
    ScriptedRun& run = *e.run;
    run.press(ch('Y'));
    for (const char* text : {"Q", "A", "B", "C", "D"}) typeLine(run, text);
    typeLine(run, answer);
    // Answer E begins in column 7 of row 17: 34 letters there, 40 on row 18, and row 19 starts
    // with index 74. The prompt covers 36 columns, so index 110 to 113 remain visible and row 20
    // goes on from 114.
    EXPECT_EQ(run.row(19), "THE LETTER OF THE CORRECT ANSWER IS " + answer.substr(110, 4));
    EXPECT_EQ(run.row(20), padded(answer.substr(114)));
    for (const KeyPress& key : refused) {
        SCOPED_TRACE(keyName(key));
        run.press(key);
        EXPECT_EQ(run.row(19), padded("THE LETTER OF THE CORRECT ANSWER IS"));
        // Row 20 began with index 114, so blanking 22 cells leaves the letters from index 136 on,
        // in columns 23 to 30. The first refused key does this, and the later ones must give the
        // same picture again.
        EXPECT_EQ(run.row(20), padded(blanks(22) + answer.substr(136)));
        EXPECT_TRUE(rowHas(run, 19, kFg, kBg));
        EXPECT_TRUE(rowHas(run, 20, kFg, kBg));
        EXPECT_EQ(run.cursorRow(), 19);
        EXPECT_EQ(run.cursorColumn(), 37);
        EXPECT_FALSE(run.ended());
    }
    EXPECT_EQ(run.beeps(), 0);
    EXPECT_EQ(e.bank(), "(none)");
    run.press(ch('b'));
    EXPECT_TRUE(onEmptyEditor(run)) << run.dump();
    // The blanked cells are a matter of the screen alone; the answer is saved with its full 144
    // letters.
    EXPECT_EQ(e.bank(), "\"Y\"\r\n\"Q\",\"A\",\"B\",\"C\",\"D\",\"" + answer + "\",\"B\"\r\n");
}

// A field takes as many characters as the bank's reader reads back as one
// item; the next one is refused with a beep.
TEST(TextField, TakesNoMoreThanTheReaderCanReadBack) {
    // The longest text a field takes. It has to agree with the limit of the bank's reader: a
    // longer text could be saved but would not come back as one item.
    constexpr std::size_t kCap = 65535;
    EditorRun e;
    ScriptedRun& run = *e.run;
    run.press(ch('N'));
    run.type(std::string(kCap, 'Q'));
    EXPECT_EQ(run.beeps(), 0);
    // Both characters are beyond the limit, and each must beep on its own.
    run.type("QQ");
    EXPECT_EQ(run.beeps(), 2);
    // Backspace makes room for one again.
    run.press(backspace());
    // The R takes the place of the last Q, so the field is full again without another beep. Being
    // a different letter, it proves below that the last character was saved and read back.
    run.type("R");
    EXPECT_EQ(run.beeps(), 2);
    run.press(enter());
    typeLine(run, "A");
    ASSERT_TRUE(onEmptyEditor(run)) << run.dump();

    // The saved file is read with the bank's own reader instead of being compared as text, since
    // the point is that the longest text survives the way back. File number 1 must be the same in
    // both calls.
    DeviceFiles files;
    // The run is in its directory while it lives.
    files.openFile("QUIZ.DAT", 1, FileMode::Input);
    const QuestionRecord record = readQuestion(files, 1);
    EXPECT_EQ(record.question, std::string(kCap - 1, 'Q') + "R");
    EXPECT_EQ(record.correct, "A");
}

}  // namespace
}  // namespace questioneer::harness
