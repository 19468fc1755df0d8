/*
 * Plays the directory viewer: its two questions, F7 for the directory and F8 for the file spec,
 * the listing that Enter makes from the answers, and the ways out. ViewerRun brings the program
 * from the title to the viewer, answer() fills in one question, and expectViewer() checks the
 * redrawn screen. The answers live in the program's viewer state: they survive a successful
 * listing and a visit to the entry screen, while a failed listing empties them. The listing is
 * shown in 80 columns and the viewer in 40, and that switch also decides the colours.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devices/DosName.h"
#include "harness/RunHelpers.h"

namespace questioneer::harness {
namespace {

// The three key lines fill all 40 columns, closing blanks included, so the tests compare them
// without padded().
constexpr std::string_view kViewerRow21 = " ENTER - VIEW USING SPECIFIED PARAMETERS";
constexpr std::string_view kViewerRow22 = " F7 - CHANGE DIR/F8 - CHANGE FILESPEC   ";
constexpr std::string_view kViewerRow23 = " F9  - RESTART/F10 - QUIT               ";

// A run in the viewer, yellow on blue, with a directory SUB holding a bank.
struct ViewerRun {
    TempDir dir;
    std::unique_ptr<ScriptedRun> run;
    explicit ViewerRun(std::string_view colorFile = "1,14\r\n") {
        // An empty text leaves COLOR.DAT out altogether, which is not the same as writing an empty
        // file.
        if (!colorFile.empty()) dir.write("COLOR.DAT", colorFile);
        dir.write("QUIZ.DAT", kBank);
        std::filesystem::create_directory(dir.path() / "SUB");
        dir.write("SUB/HISTORY.DAT", kBank);
        run = std::make_unique<ScriptedRun>(dir);
        leaveTitle(*run);
        openViewer(*run);
    }
};

// Leaves the run in the viewer when the answer is accepted. An empty or blank one is refused, and
// the run is then still at the question.
void answer(ScriptedRun& run, const KeyPress& question, std::string_view text) {
    run.press(question);
    run.type(text);
    run.press(enter());
}

// The viewer's texts in fg on bg, its key lines in blue on brown (the
// inverse of yellow on blue: 14 as a background shows as 6).
void expectViewer(const ScriptedRun& run, std::string_view directory, std::string_view spec, int fg,
                  int bg) {
    // A failed ASSERT leaves just this helper, not the test that called it, which goes on with its
    // next step.
    ASSERT_TRUE(onViewer(run)) << run.dump();
    const std::string rows[] = {"THE DIRECTORY YOU WILL SEE IS:", std::string(directory),
                                "THE CURRENT FILE SPEC IS:", std::string(spec)};
    for (int row = 1; row <= 14; ++row) EXPECT_EQ(run.row(row), padded("")) << "row " << row;
    for (int row = 15; row <= 18; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Row 15 is index 0, so row 16 is compared with the directory and row 18 with the spec.
        EXPECT_EQ(run.row(row), padded(rows[row - 15]));
        EXPECT_TRUE(rowHas(run, row, fg, bg));
    }
    EXPECT_EQ(run.row(21), kViewerRow21);
    EXPECT_EQ(run.row(22), kViewerRow22);
    EXPECT_EQ(run.row(23), kViewerRow23);
    // Not taken from fg and bg: the key lines stay blue on brown even when the texts are drawn in
    // grey on black.
    for (int row = 21; row <= 23; ++row) EXPECT_TRUE(rowHas(run, row, 1, 6)) << "row " << row;
    EXPECT_EQ(run.cursorRow(), 24);
    EXPECT_EQ(run.cursorColumn(), 1);
}

TEST(DirectoryViewer, Screen) {
    ViewerRun v;
    expectViewer(*v.run, "", "", 14, 1);
    EXPECT_EQ(v.run->width(), 40);
}

TEST(DirectoryViewer, F7AsksForTheDirectory) {
    ViewerRun v;
    ScriptedRun& run = *v.run;
    run.press(F(7));
    EXPECT_EQ(run.row(1), padded("WHAT IS THE DIRECTORY YOU WISH TO VIEW?"));
    EXPECT_EQ(run.row(2), padded("? "));
    EXPECT_TRUE(run.screen().cursorVisible());
    run.type("sub");
    // Small letters stay small here, unlike on the data file entry screen, and go into the
    // viewer's text as they are.
    EXPECT_EQ(run.row(2), padded("? sub"));
    run.press(enter());
    // The backslash is added to the answer when it is accepted, not while it is typed.
    expectViewer(run, "sub\\", "", 14, 1);
    // The cursor is visible for the question and hidden again once the viewer is back.
    EXPECT_FALSE(run.screen().cursorVisible());
}

TEST(DirectoryViewer, ATrailingBackslashIsAddedOnce) {
    // A closing backslash is kept and not doubled, a bare drive gets one as well ("C:" becomes
    // "C:\"), and blanks around the name are taken off before the backslash is added.
    const std::pair<std::string_view, std::string_view> cases[] = {{"SUB", "SUB\\"},
                                                                   {"SUB\\", "SUB\\"},
                                                                   {"A:\\", "A:\\"},
                                                                   {"C:", "C:\\"},
                                                                   {"  SUB  ", "SUB\\"}};
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(std::string(typed));
        // A fresh run for each case, since the viewer would otherwise still hold the directory of
        // the case before.
        ViewerRun v;
        answer(*v.run, F(7), typed);
        expectViewer(*v.run, shown, "", 14, 1);
        EXPECT_EQ(v.run->program().viewer.directory, shown);
    }
}

TEST(DirectoryViewer, F8AsksForTheFileSpec) {
    ViewerRun v;
    ScriptedRun& run = *v.run;
    run.press(F(8));
    EXPECT_EQ(run.row(1), padded("WHAT IS THE FILE SPEC YOU WISH TO VIEW?"));
    EXPECT_EQ(run.row(2), padded("? "));
    run.type("*.DAT");
    run.press(enter());
    // The spec is taken as typed, with no backslash added.
    expectViewer(run, "", "*.DAT", 14, 1);
}

TEST(DirectoryViewer, AnEmptyAnswerBeepsAndAsksAgain) {
    const std::pair<KeyPress, std::string_view> questions[] = {
        {F(7), "WHAT IS THE DIRECTORY YOU WISH TO VIEW?"},
        {F(8), "WHAT IS THE FILE SPEC YOU WISH TO VIEW?"}};
    for (const auto& [key, question] : questions) {
        // Three blanks count as empty, in line with the trimming of the blanks around an answer.
        for (std::string_view empty : {"", "   "}) {
            SCOPED_TRACE(std::string(question) + " answered with \"" + std::string(empty) + "\"");
            ViewerRun v;
            ScriptedRun& run = *v.run;
            answer(run, key, empty);
            EXPECT_EQ(run.beeps(), 1);
            EXPECT_EQ(run.row(1), padded(question));
            EXPECT_TRUE(run.row(2).starts_with("? "));
            EXPECT_EQ(run.cursorRow(), 2);
            // Right behind the "? ", ready for the new answer.
            EXPECT_EQ(run.cursorColumn(), 3);
            run.type("SUB");
            run.press(enter());
            EXPECT_TRUE(onViewer(run)) << run.dump();
            // Still the one beep of the refused answer: the good one is taken silently.
            EXPECT_EQ(run.beeps(), 1);
        }
    }
}

TEST(DirectoryViewer, CtrlF4AndCtrlF5ActAsF7AndF8) {
    ViewerRun v;
    ScriptedRun& run = *v.run;
    run.press(ctrlF(4));
    EXPECT_EQ(run.row(1), padded("WHAT IS THE DIRECTORY YOU WISH TO VIEW?"));
    run.type("SUB");
    run.press(enter());
    run.press(ctrlF(5));
    EXPECT_EQ(run.row(1), padded("WHAT IS THE FILE SPEC YOU WISH TO VIEW?"));
    run.type("*.*");
    run.press(enter());
    expectViewer(run, "SUB\\", "*.*", 14, 1);
}

TEST(DirectoryViewer, ListingOfTheCurrentDirectory) {
    ViewerRun v;
    ScriptedRun& run = *v.run;
    run.press(enter());
    EXPECT_EQ(run.width(), 80);
    EXPECT_EQ(run.row(1), padded("THIS IS A LIST OF FILES IN THE CURRENT DIRECTORY", 80));
    EXPECT_EQ(run.row(2), padded("", 80));
    // The program works in the process's own current directory, so the expected path is asked for
    // at run time and not written into the test.
    EXPECT_EQ(run.row(3), padded(currentDosDirectory(), 80));
    EXPECT_NE(run.dump().find("QUIZ    .DAT      "), std::string::npos) << run.dump();
    EXPECT_NE(run.dump().find("SUB         <DIR> "), std::string::npos) << run.dump();
    EXPECT_NE(run.dump().find(" Bytes free"), std::string::npos) << run.dump();
    EXPECT_EQ(run.row(23), padded("Press any key to continue", 80));
    // Grey on black in spite of the 1,14 in COLOR.DAT: going from 40 to 80 columns resets the
    // colours.
    for (int row = 1; row <= 25; ++row) EXPECT_TRUE(rowHas(run, row, 7, 0)) << "row " << row;
    EXPECT_FALSE(run.ended());
}

TEST(DirectoryViewer, ListingOfAChosenDirectory) {
    ViewerRun v;
    ScriptedRun& run = *v.run;
    answer(run, F(7), "SUB");
    answer(run, F(8), "*.DAT");
    run.press(enter());
    EXPECT_EQ(run.width(), 80);
    EXPECT_EQ(run.row(1), padded("THIS IS A LIST OF FILES IN SUB\\", 80));
    // The listing's first line fell on row 2 and was blanked.
    EXPECT_EQ(run.row(2), padded("", 80));
    // Names are filled up to 8 characters before the dot, hence the blank after HISTORY. The bank
    // in SUB is listed, not the QUIZ.DAT of the directory above.
    EXPECT_TRUE(run.row(3).starts_with("HISTORY .DAT      ")) << run.dump();
    EXPECT_EQ(run.row(23), padded("Press any key to continue", 80));
}

TEST(DirectoryViewer, AnyKeyAfterTheListingReturnsToTheDataFileEntryScreen) {
    // F10 and Esc quit and restart in the viewer, but after a listing they are keys like any
    // other.
    const KeyPress anyKeys[] = {ch('X'), F(10), esc()};
    for (const KeyPress& key : anyKeys) {
        ViewerRun v;
        ScriptedRun& run = *v.run;
        answer(run, F(7), "SUB");
        run.press(enter());
        run.press(key);
        ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
        // The normal colours are back after the grey listing.
        EXPECT_TRUE(rowHas(run, 1, 14, 1));
        EXPECT_TRUE(cellsHave(run, 22, 1, 38, 1, 6));
        // The viewer keeps its directory for the next visit.
        openViewer(run);
        expectViewer(run, "SUB\\", "", 14, 1);
    }
}

TEST(DirectoryViewer, AFileSpecMatchingNothingEmptiesBothTexts) {
    ViewerRun v;
    ScriptedRun& run = *v.run;
    answer(run, F(7), "SUB");
    answer(run, F(8), "*.XYZ");
    run.press(enter());
    // The message is in 40 columns, the viewer's width, and not in the 80 of a listing that
    // succeeds.
    EXPECT_EQ(run.width(), 40);
    EXPECT_EQ(run.row(1), padded("INVALID DIRECTORY OR FILE"));
    EXPECT_EQ(run.row(2), padded("NOT FOUND ERROR!!!!!!!!!!"));
    EXPECT_EQ(run.row(3), padded(""));
    EXPECT_EQ(run.row(4), padded("PLEASE RE-ENTER"));
    for (int row = 1; row <= 25; ++row) EXPECT_TRUE(rowHas(run, row, 7, 0)) << "row " << row;
    run.press(ch('X'));
    // Drawn in the grey on black of the message, the key lines inverse.
    expectViewer(run, "", "", 7, 0);
    // Both are emptied, though just the spec was at fault: SUB exists. After a bad spec the
    // directory has to be typed again too.
    EXPECT_EQ(run.program().viewer.directory, "");
    EXPECT_EQ(run.program().viewer.spec, "");
    // The next drawing is in the normal colours again.
    answer(run, F(8), "*.DAT");
    expectViewer(run, "", "*.DAT", 14, 1);
}

TEST(DirectoryViewer, AMissingDirectoryFailsTheSameWay) {
    ViewerRun v;
    ScriptedRun& run = *v.run;
    // The answer is accepted without a look at the disk; the missing directory shows when Enter
    // asks for the listing.
    answer(run, F(7), "NOWHERE");
    run.press(enter());
    EXPECT_EQ(run.row(1), padded("INVALID DIRECTORY OR FILE"));
    run.press(ch('X'));
    expectViewer(run, "", "", 7, 0);
}

TEST(DirectoryViewer, EscAndF9Restart) {
    // Ctrl+F6 acts as F9, in the same way as Ctrl+F4 and Ctrl+F5 act as F7 and F8.
    const KeyPress restartKeys[] = {esc(), F(9), ctrlF(6)};
    for (const KeyPress& key : restartKeys) {
        ViewerRun v;
        ScriptedRun& run = *v.run;
        run.press(key);
        EXPECT_TRUE(onDataFileEntry(run)) << run.dump();
        EXPECT_TRUE(rowHas(run, 1, 14, 1));
    }
}

TEST(DirectoryViewer, F10Quits) {
    const KeyPress quitKeys[] = {F(10), ctrlF(7)};
    for (const KeyPress& key : quitKeys) {
        ViewerRun v;
        ScriptedRun& run = *v.run;
        run.press(key);
        EXPECT_TRUE(run.ended());
        EXPECT_EQ(run.width(), 80);
        // The screen left behind is blank in grey on black, not in the viewer's yellow on blue.
        EXPECT_TRUE(screenBlank(run, 7, 0));
        EXPECT_EQ(run.displayRestores(), 1);
    }
}

TEST(DirectoryViewer, CtrlCBeepsAndOtherKeysDoNothing) {
    ViewerRun v;
    ScriptedRun& run = *v.run;
    const std::string viewer = run.dump();
    run.press(KeyPress::character(kCtrlC));
    EXPECT_EQ(run.beeps(), 1);
    const KeyPress others[] = {
        ch('X'), ch(' '), backspace(), F(1), F(2), F(11), KeyPress::extended(kScanUp)};
    // The beep count is read after the whole series: it has to be still the 1 from Ctrl+C, so none
    // of these keys made a sound.
    for (const KeyPress& key : others) run.press(key);
    EXPECT_EQ(run.beeps(), 1);
    EXPECT_EQ(run.dump(), viewer);
    EXPECT_FALSE(run.ended());
}

}  // namespace
}  // namespace questioneer::harness
