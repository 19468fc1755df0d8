// A new question bank made through the real terminal: its name on the data
// file entry screen, "Y" to the offer, two questions typed, F10.
#include <gtest/gtest.h>

#include "bank/QuestionFile.h"
#include "devices/DeviceFiles.h"
#include "pty/PtyTerminal.h"

namespace questioneer::e2e {
namespace {

TEST(EditorTest, ANewBankFilledThroughTheTerminalIsReadBackByTheGame) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    const int left = screenLeft(term.columns(), 40);
    // Screen row r, column c (1-based) in terminal coordinates.
    auto at = [&](int row, int column, const std::string& text) {
        return term.waitForText(row - 1, left + column - 1, text);
    };
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    term.send("quiz\r");
    ASSERT_TRUE(at(1, 1, "THIS FILE DOES NOT EXIST")) << term.dump();
    term.send("y");
    ASSERT_TRUE(at(1, 10, "QUESTION LIST EDITOR")) << term.dump();
    EXPECT_TRUE(at(23, 1, "BKSP-DEL LAST LETTER/F9-RESTART/F10-QUIT")) << term.dump();

    term.send("y");
    ASSERT_TRUE(at(6, 1, "PLEASE TYPE IN THE QUESTION")) << term.dump();
    term.send("which is red?\r");
    ASSERT_TRUE(at(9, 4, "A. ")) << term.dump();
    // A typing mistake taken back with Backspace, as terminals send it.
    term.send("skx\x7fy\r");
    ASSERT_TRUE(at(11, 4, "B. ")) << term.dump();
    EXPECT_TRUE(at(9, 4, "A. SKY ")) << term.dump();
    term.send("blood\rsnow\rcoal\rgrass\r");
    ASSERT_TRUE(at(19, 1, "THE LETTER OF THE CORRECT ANSWER IS")) << term.dump();
    term.send("b");
    // The next pass: the screen cleared, the type prompt without an answer.
    ASSERT_TRUE(term.waitFor([&] {
        return term.textAt(3, left, 33) == "A MULTIPLE CHOICE QUESTION?(Y/N) " &&
               term.textAt(5, left, 27) == std::string(27, ' ');
    })) << term.dump();

    term.send("n");
    ASSERT_TRUE(at(6, 1, "PLEASE TYPE IN THE QUESTION")) << term.dump();
    term.send("two and two?\r");
    ASSERT_TRUE(at(9, 1, "THE CORRECT ANSWER IS")) << term.dump();
    term.send("four\r");
    ASSERT_TRUE(term.waitFor([&] {
        return term.textAt(5, left, 27) == std::string(27, ' ') &&
               term.textAt(8, left, 21) == std::string(21, ' ');
    })) << term.dump();

    term.sendKey(functionKey(10));
    int status = 0;
    ASSERT_TRUE(term.waitExit(status)) << term.dump();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(dir.read("QUIZ.DAT"),
              "\"Y\"\r\n\"WHICH IS RED?\",\"SKY\",\"BLOOD\",\"SNOW\",\"COAL\",\"GRASS\",\"B\"\r\n"
              "\"N\"\r\n\"TWO AND TWO?\",\"FOUR\"\r\n");
    fakes::WorkingDirectory cwd(dir.path());
    DeviceFiles files;
    files.openFile("QUIZ.DAT", 1, FileMode::Input);
    const QuestionRecord choice = readQuestion(files, 1);
    EXPECT_EQ(choice.type, "Y");
    EXPECT_EQ(choice.question, "WHICH IS RED?");
    EXPECT_EQ(choice.answers[0], "SKY");
    EXPECT_EQ(choice.answers[4], "GRASS");
    EXPECT_EQ(choice.correct, "B");
    const QuestionRecord open = readQuestion(files, 1);
    EXPECT_EQ(open.type, "N");
    EXPECT_EQ(open.question, "TWO AND TWO?");
    EXPECT_EQ(open.correct, "FOUR");
}

}  // namespace
}  // namespace questioneer::e2e
