/*
 * Plays the data file entry screen and the screens that Enter leads to from there: the main menu,
 * the directory viewer, the offer to create a file and the rejection of an invalid one. The tests
 * go through EntryRun, which puts files in a temporary directory, starts the program on it and
 * leaves the title, except for one that calls withDefaultExtension directly. Keys then go in
 * through the run, and the tests compare what comes out: rows of text, colours, the cursor, beeps
 * and the program's own bankName. The screen and bankName are checked side by side because they
 * can differ, as they do when a long name is shortened.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fileselect/DataFileEntry.h"
#include "harness/RunHelpers.h"

namespace questioneer::harness {
namespace {

// A run on the data file entry screen, in yellow on blue.
struct EntryRun {
    // Declared before the run, so it is destroyed after it: the program's directory outlives the
    // program.
    TempDir dir;
    std::unique_ptr<ScriptedRun> run;
    EntryRun() {
        // Has to be written before the run is made, since the program takes its colours from this
        // file at start-up. 1 is the background and 14 the foreground, which the tests check as
        // (14, 1).
        dir.write("COLOR.DAT", "1,14\r\n");
        run = std::make_unique<ScriptedRun>(dir);
        leaveTitle(*run);
    }
};

TEST(DataFileEntry, TypedLettersAreShownInCapitals) {
    EntryRun e;
    ScriptedRun& run = *e.run;
    run.type("quiz");
    EXPECT_EQ(run.row(8), padded("QUIZ"));
    EXPECT_TRUE(rowHas(run, 8, 14, 1));
    EXPECT_EQ(run.program().bankName, "QUIZ");
    EXPECT_EQ(run.beeps(), 0);
}

TEST(DataFileEntry, NameCharactersAreAppended) {
    // The ends of the accepted ranges with some middle values: 0, 5, 9 for digits, A, M, Z for
    // capitals, a and z for small letters, plus the three punctuation marks a DOS path needs.
    const char accepted[] = {'\\', '.', ':', '0', '5', '9', 'A', 'M', 'Z', 'a', 'z'};
    EntryRun e;
    ScriptedRun& run = *e.run;
    std::string name;
    for (char c : accepted) {
        SCOPED_TRACE(std::string("key ") + c);
        run.press(ch(c));
        // The expected name is built with the test's own capitals rule: 'z' is 122, and 122 - 97 +
        // 65 gives 90, 'Z'. The sum is an int, hence the cast back to char.
        name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        EXPECT_EQ(run.row(8), padded(name));
        EXPECT_EQ(run.program().bankName, name);
    }
    EXPECT_EQ(run.beeps(), 0);
}

TEST(DataFileEntry, OtherKeysBeepAndAreNotAdded) {
    // Minus and slash are the direct neighbours of the accepted full stop (45 and 47 around 46),
    // so a range drawn one too wide fails here. The others are control characters and keys that
    // have a meaning on other screens.
    const KeyPress refused[] = {ch(' '),
                                ch('-'),
                                ch(','),
                                ch('/'),
                                ch('*'),
                                esc(),
                                KeyPress::character(kTab),
                                KeyPress::character(kCtrlC),
                                F(2),
                                F(9),
                                KeyPress::extended(kScanLeft)};
    EntryRun e;
    ScriptedRun& run = *e.run;
    run.type("AB");
    // Counted from here, so that the loop can ask for one more beep per key whatever the count was
    // after typing.
    int beeps = run.beeps();
    for (const KeyPress& key : refused) {
        // Such keys have no readable form, so the trace names them by length and last byte. The
        // cast through unsigned char keeps bytes above 127 from printing as negative numbers.
        SCOPED_TRACE("key of " + std::to_string(key.text().size()) + " bytes, last " +
                     std::to_string(int(static_cast<unsigned char>(key.text().back()))));
        run.press(key);
        EXPECT_EQ(run.beeps(), ++beeps);
        EXPECT_EQ(run.row(8), padded("AB"));
        EXPECT_EQ(run.program().bankName, "AB");
        EXPECT_TRUE(onDataFileEntry(run));
    }
}

TEST(DataFileEntry, BackspaceOnAnEmptyNameBeeps) {
    EntryRun e;
    ScriptedRun& run = *e.run;
    // Taken before the key, so the comparison covers the whole screen and not just the name's row.
    const std::string before = run.dump();
    run.press(backspace());
    EXPECT_EQ(run.beeps(), 1);
    EXPECT_EQ(run.dump(), before);
    EXPECT_EQ(run.program().bankName, "");
}

TEST(DataFileEntry, BackspaceRemovesTheLastCharacter) {
    EntryRun e;
    ScriptedRun& run = *e.run;
    run.type("QUIZ");
    run.press(backspace());
    EXPECT_EQ(run.row(8), padded("QUI"));
    EXPECT_EQ(run.program().bankName, "QUI");
    EXPECT_EQ(run.cursorRow(), 8);
    // Columns count from 1: "QUI" fills 1 to 3, which leaves the cursor on 4.
    EXPECT_EQ(run.cursorColumn(), 4);
    EXPECT_EQ(run.beeps(), 0);
    // Shows that the next letter lands in the freed cell, so the cursor and the stored name still
    // agree.
    run.type("Z");
    EXPECT_EQ(run.row(8), padded("QUIZ"));
}

TEST(DataFileEntry, LongNameContinuesBelowAndBackspaceBlanksOnlyRowEightAndOneCell) {
    // 26 letters, 10 digits and 9 letters more. Row 8 takes the first 40 characters, up to the
    // second "D", and "EFGHI" runs on into row 9.
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHI";  // 45
    EntryRun e;
    ScriptedRun& run = *e.run;
    run.type(name);
    EXPECT_EQ(run.row(8), name.substr(0, 40));
    EXPECT_EQ(run.row(9), padded("EFGHI"));
    run.press(backspace());
    EXPECT_EQ(run.program().bankName, name.substr(0, 44));
    EXPECT_EQ(run.row(8), name.substr(0, 40));
    // The removed "I" stays visible behind the shortened name.
    EXPECT_EQ(run.row(9), padded("EFGHI"));
    EXPECT_EQ(run.cursorRow(), 9);
    // 44 characters remain, 4 of them on row 9, so the cursor stands on column 5, over the "I"
    // that is still visible.
    EXPECT_EQ(run.cursorColumn(), 5);
}

// The 41 blanks reach exactly the first cell of row 9: a name of 41
// characters loses its last one there, one of 42 keeps the removed one.
TEST(DataFileEntry, BackspaceBlanksRowEightAndTheFirstCellOfRowNine) {
    // Character 41 is the second "E", in the first cell of row 9, and character 42 the "F" beside
    // it.
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEF";  // 42
    struct Case {
        const char* what;
        std::size_t length;
        std::string row9;
    } cases[] = {
        {"41 characters", 41, padded("")},
        {"42 characters", 42, padded("EF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryRun e;
        ScriptedRun& run = *e.run;
        // With 41 characters the "E" is blanked and not written again, so row 9 ends up empty.
        // With 42 the "E" is blanked too but comes back with the shortened name, while the "F" in
        // column 2 lies beyond the blanks and stays: "EF".
        run.type(name.substr(0, c.length));
        run.press(backspace());
        EXPECT_EQ(run.program().bankName, name.substr(0, c.length - 1));
        EXPECT_EQ(run.row(8), name.substr(0, 40));
        EXPECT_EQ(run.row(9), c.row9);
    }
}

TEST(DataFileEntry, F10QuitsToAnEmptyGreyScreenOf80Columns) {
    const KeyPress quitKeys[] = {F(10), ctrlF(7)};
    for (const KeyPress& key : quitKeys) {
        SCOPED_TRACE(key == F(10) ? "F10" : "Ctrl+F7");
        EntryRun e;
        ScriptedRun& run = *e.run;
        run.type("QUIZ");
        run.press(key);
        EXPECT_TRUE(run.ended());
        // The entry screen is 40 columns wide, so quitting has to switch the width as well as
        // clear the screen to grey on black (7 on 0).
        EXPECT_EQ(run.width(), 80);
        EXPECT_TRUE(screenBlank(run, 7, 0));
        // Exactly one restore: a second one on the way out would fail as surely as a missing one.
        EXPECT_EQ(run.displayRestores(), 1);
    }
}

TEST(DataFileEntry, EnterOnAnEmptyNameOpensTheViewer) {
    EntryRun e;
    ScriptedRun& run = *e.run;
    run.press(enter());
    EXPECT_TRUE(onViewer(run)) << run.dump();
}

TEST(DataFileEntry, EnterAfterDeletingEveryCharacterOpensTheViewer) {
    EntryRun e;
    ScriptedRun& run = *e.run;
    run.type("AB");
    // Both backspaces find a character to remove, so neither beeps, and Enter then meets the same
    // empty name as in the test before.
    run.press({backspace(), backspace(), enter()});
    EXPECT_TRUE(onViewer(run)) << run.dump();
    EXPECT_EQ(run.beeps(), 0);
}

TEST(DataFileEntry, AQuestionBankLeadsToTheMainMenu) {
    // A complete multiple-choice record and a lone N are accepted alike: Enter leads to the menu
    // even when no question follows the type.
    const std::string_view banks[] = {
        kBank, "\"Y\"\r\n\"Q\",\"A\",\"B\",\"C\",\"D\",\"E\",\"B\"\r\n",
        "N\r\n",  // an unquoted first item counts too
    };
    for (std::string_view bank : banks) {
        SCOPED_TRACE(std::string(bank));
        EntryRun e;
        // Written after the program has started but before Enter, which is when the disk is looked
        // at. The typed "quiz" finds it through the capitals and the added .DAT.
        e.dir.write("QUIZ.DAT", bank);
        ScriptedRun& run = *e.run;
        run.type("quiz");
        run.press(enter());
        EXPECT_TRUE(onMainMenu(run)) << run.dump();
        EXPECT_EQ(run.program().bankName, "QUIZ.DAT");
    }
}

// A name as typed and the name the program goes on with, which differ when .DAT is added.
struct ExtensionCase {
    std::string_view typed;
    std::string_view probed;
};

// A dot in the directory part does not count as an extension, so A.B\QUIZ still gets .DAT, whereas
// a closing dot, as in "ABC.", counts and adds nothing. The names of one and two characters guard
// against reading before the start of a name shorter than an extension.
constexpr ExtensionCase kExtensionCases[] = {
    {"QUIZ", "QUIZ.DAT"},
    {"A:\\QUIZ", "A:\\QUIZ.DAT"},
    {"QUIZ.DAT", "QUIZ.DAT"},
    {"QUIZ.Q", "QUIZ.Q"},
    {"ABC.", "ABC."},
    {"AB", "AB.DAT"},
    {"Q", "Q.DAT"},
    {".", "."},
    {"A.B\\QUIZ", "A.B\\QUIZ.DAT"},
    {"QU.IZ1", "QU.IZ1"},
    {"QUIZ1", "QUIZ1.DAT"},
};

TEST(DataFileEntry, DefaultExtensionRule) {
    for (const ExtensionCase& c : kExtensionCases) {
        SCOPED_TRACE(std::string(c.typed));
        // Calls the rule without a screen; the next test types some of these names to show that
        // the program applies it.
        EXPECT_EQ(withDefaultExtension(std::string(c.typed)), c.probed);
    }
}

TEST(DataFileEntry, TheCompletedNameIsTheOneProbed) {
    // None of these files exists, so each name ends at the creation offer, where bankName can be
    // read in its completed form. A directory that does not exist leads there too.
    const ExtensionCase cases[] = {{"QUIZ", "QUIZ.DAT"},
                                   {"A:\\QUIZ", "A:\\QUIZ.DAT"},
                                   {"QUIZ.DAT", "QUIZ.DAT"},
                                   {"QUIZ.Q", "QUIZ.Q"},
                                   {"ABC.", "ABC."},
                                   // Names that can never be opened are offered too.
                                   {"Q.A.B", "Q.A.B"},
                                   {"NOWHERE\\QUIZ", "NOWHERE\\QUIZ.DAT"}};
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(std::string(c.typed));
        EntryRun e;
        ScriptedRun& run = *e.run;
        run.type(c.typed);
        run.press(enter());
        EXPECT_TRUE(onCreateOffer(run)) << run.dump();
        EXPECT_EQ(run.program().bankName, c.probed);
    }
    // A bank that exists only under the completed name is found.
    EntryRun e;
    e.dir.write("QUIZ.Q", kBank);
    e.run->type("QUIZ.Q");
    e.run->press(enter());
    EXPECT_TRUE(onMainMenu(*e.run)) << e.run->dump();
}

TEST(CreateOffer, MissingAndEmptyFilesAreOfferedForCreation) {
    // A file of 0 bytes is treated like a missing one, though it is there on the disk.
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "a file of 0 bytes" : "a missing file");
        EntryRun e;
        if (empty) e.dir.write("QUIZ.DAT", "");
        ScriptedRun& run = *e.run;
        run.type("QUIZ");
        run.press(enter());
        ASSERT_TRUE(onCreateOffer(run)) << run.dump();
        // The offer takes rows 1 and 2, and nothing of the entry screen may be left below them.
        for (int row = 3; row <= 25; ++row) EXPECT_EQ(run.row(row), padded("")) << row;
        EXPECT_TRUE(rowHas(run, 1, 14, 1));
        EXPECT_EQ(run.beeps(), 0);
        // The offer alone changes nothing on the disk: the missing file is still missing, the
        // empty one still there.
        EXPECT_EQ(e.dir.exists("QUIZ.DAT"), empty);
    }
}

TEST(CreateOffer, OtherKeysPollAgainWithoutABeep) {
    EntryRun e;
    ScriptedRun& run = *e.run;
    run.type("QUIZ");
    run.press(enter());
    const std::string offer = run.dump();
    // Enter, Esc, F9 and F10 are among them: here F10 does not quit, as it does on the entry
    // screen, and Enter does not stand for a yes.
    const KeyPress others[] = {ch('X'), ch('A'), enter(), esc(), F(9), F(10), ch(' ')};
    for (const KeyPress& key : others) {
        run.press(key);
        EXPECT_EQ(run.dump(), offer);
        EXPECT_FALSE(run.ended());
    }
    EXPECT_EQ(run.beeps(), 0);
}

TEST(CreateOffer, NoLeadsToTheViewerWithTheDirectoryEmptied) {
    EntryRun e;
    ScriptedRun& run = *e.run;
    std::filesystem::create_directory(e.dir.path() / "SUB");
    e.dir.write("SUB/OLD.DAT", kBank);
    // Choose a directory and a file spec, list, and come back.
    chooseInViewer(run, "SUB", "*.DAT");
    run.press(enter());  // the listing
    ASSERT_EQ(run.width(), 80) << run.dump();
    // Any key leaves the listing for the entry screen. The viewer's directory and spec survive
    // this, which gives "N" something to empty.
    run.press(ch('X'));
    ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
    run.type("NEW");
    run.press(enter());
    ASSERT_TRUE(onCreateOffer(run)) << run.dump();
    // The small letter counts as "N" too.
    run.press(ch('n'));
    ASSERT_TRUE(onViewer(run)) << run.dump();
    // Row 16 shows the directory and row 18 the file spec. Just the directory is emptied, both on
    // the screen and in the viewer's state.
    EXPECT_EQ(run.row(16), padded(""));
    EXPECT_EQ(run.row(18), padded("*.DAT"));
    EXPECT_EQ(run.program().viewer.directory, "");
    EXPECT_EQ(run.program().viewer.spec, "*.DAT");
}

// The viewer reached by "N" has no handler of its own: the offer is still
// armed, so a failing listing shows the offer again in the listing's 80
// columns, and "N" there draws the viewer in 80 columns.
TEST(CreateOffer, AFailingListingAfterNoComesBackToTheOfferIn80Columns) {
    EntryRun e;
    ScriptedRun& run = *e.run;
    run.type("NEW");
    run.press(enter());
    run.press(ch('N'));
    ASSERT_TRUE(onViewer(run)) << run.dump();
    run.press(F(8));
    run.type("*.XYZ");
    run.press(enter());
    // The first Enter ended the answer to F8; this one asks for the listing, which fails because
    // no file matches *.XYZ.
    run.press(enter());

    EXPECT_EQ(run.width(), 80);
    EXPECT_EQ(run.row(1), padded("THIS FILE DOES NOT EXIST", 80));
    EXPECT_EQ(run.row(2), padded("DO YOU WISH TO CREATE IT?(Y/N)", 80));
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE("offer, row " + std::to_string(row));
        if (row > 2) {
            EXPECT_EQ(run.row(row), padded("", 80));
        }
        EXPECT_TRUE(rowHas(run, row, 7, 0));
    }

    run.press(ch('N'));
    EXPECT_EQ(run.width(), 80);
    // Drawn in the listing's grey on black; the file spec that failed stays.
    const std::string_view texts[] = {"THE DIRECTORY YOU WILL SEE IS:", "",
                                      "THE CURRENT FILE SPEC IS:", "*.XYZ"};
    for (int row = 15; row <= 18; ++row) {
        SCOPED_TRACE("viewer, row " + std::to_string(row));
        EXPECT_EQ(run.row(row), padded(texts[row - 15], 80));
        EXPECT_TRUE(rowHas(run, row, 7, 0));
    }
    for (int row = 21; row <= 23; ++row) {
        SCOPED_TRACE("viewer, row " + std::to_string(row));
        // The key lines are 40 characters long, so their blue on brown stops in the middle of an
        // 80-column row and the rest keeps the grey on black.
        EXPECT_TRUE(cellsHave(run, row, 1, 40, 1, 6));
        EXPECT_TRUE(cellsHave(run, row, 41, 80, 7, 0));
    }
    EXPECT_EQ(run.row(21), padded(" ENTER - VIEW USING SPECIFIED PARAMETERS", 80));
    EXPECT_EQ(run.program().viewer.spec, "*.XYZ");

    // The width stays 80, so the next listing keeps the normal colours.
    run.press(F(8));
    run.type("*.DAT");
    run.press(enter());
    // Drawing the viewer again after an answered question brings back yellow on blue.
    EXPECT_TRUE(rowHas(run, 15, 14, 1));
    run.press(enter());
    EXPECT_EQ(run.row(1), padded("THIS IS A LIST OF FILES IN THE CURRENT DIRECTORY", 80));
    EXPECT_NE(run.dump().find("COLOR   .DAT      "), std::string::npos) << run.dump();
    // A listing reached from a 40-column viewer is grey on black instead, because the width
    // changes on the way.
    EXPECT_TRUE(rowHas(run, 1, 14, 1));
    EXPECT_TRUE(rowHas(run, 23, 14, 1));
    run.press(ch('X'));
    EXPECT_TRUE(onDataFileEntry(run)) << run.dump();
}

TEST(InvalidFile, AFileThatIsNoQuestionBankIsRejected) {
    EntryRun e;
    // The first item is neither Y nor N, unlike in the banks accepted above. The file is not empty
    // either, so it is rejected and not offered for creation.
    e.dir.write("NOTES.TXT", "SOME ORDINARY TEXT\r\nAND MORE\r\n");
    ScriptedRun& run = *e.run;
    run.type("NOTES.TXT");
    run.press(enter());
    EXPECT_EQ(run.beeps(), 1);
    EXPECT_EQ(run.row(8), padded("NOTES.TXT"));
    EXPECT_EQ(run.row(15), padded("INVALID FILE, PLEASE RE-ENTER"));
    EXPECT_TRUE(cellsHave(run, 15, 1, 29, 7, 1, true));
    // Written over the start of the F1 line.
    EXPECT_EQ(run.row(23),
              padded("Press any key to continue" + std::string(kEntryRow23.substr(25))));
    EXPECT_TRUE(cellsHave(run, 23, 1, 25, 14, 1));
    // The prompt is 25 characters long; from column 26 on, the old key line keeps its text and its
    // colours.
    EXPECT_TRUE(cellsHave(run, 23, 26, 38, 1, 6));
    EXPECT_FALSE(run.ended());
    run.press(ch('X'));
    ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
    // The rejected name is dropped, so re-entering starts from an empty name and not from
    // NOTES.TXT.
    EXPECT_EQ(run.row(8), padded(""));
    EXPECT_EQ(run.row(15), padded(""));
    EXPECT_EQ(run.program().bankName, "");
    EXPECT_TRUE(rowHas(run, 1, 14, 1));
}

}  // namespace
}  // namespace questioneer::harness
