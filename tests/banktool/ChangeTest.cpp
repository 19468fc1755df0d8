// The commands that change a bank: repair mends its end by the save's own
// rule; delete rewrites it whole and keeps the bank as it was beside it;
// list shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "ToolTest.h"
#include "bank/QuestionFile.h"
#include "banktool/Commands.h"
#include "devices/DeviceFiles.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
// The third record of the banks below, after kOpen and kMc. Its text differs from theirs, so
// comparing bytes tells which records a command left.
const std::string kLast = "\"N\"\r\n\"2+2\",\"4\"\r\n";

class ChangeTest : public support::ToolTest {};

// The exit code is 0 when the bank was mended or needed nothing, and 1 when something stays that
// repair leaves alone; the bytes must then be unchanged. In the first case a Y record stops after
// two fields. Its 12 bytes, 5 for the type line and 7 for "Q","A", start at byte 40, right after
// kOpen, and go to BANK.DAT.TORN with a line end added.
TEST_F(ChangeTest, RepairMendsTheEndAsTheNextSaveWouldAndNoMore) {
    const struct {
        const char* name;
        std::string before;
        std::string after;
        std::string torn;  // what BANK.DAT.TORN then holds
        int code;
        const char* says;
    } cases[] = {
        {"a last record the game cannot read whole", kOpen + "\"Y\"\r\n\"Q\",\"A\"", kOpen,
         "\"Y\"\r\n\"Q\",\"A\"\r\n", 0, "moved the last record (12 bytes from byte 40)"},
        {"a last answer the end of the data ends", kOpen + "\"N\"\r\n\"Q\",\"B",
         kOpen + "\"N\"\r\n\"Q\",\"B\"\r\n", "", 0, "with its closing quote and line end"},
        {"a sound bank", kOpen, kOpen, "", 0, "needs no repair"},
        {"a Ctrl+Z", kOpen + "\x1a" + "\"Y\"", kOpen + "\x1a" + "\"Y\"", "", 1,
         "a Ctrl+Z at byte 40"},
        {"line ends of LF or CR alone", "\"N\"\n\"Q\",\"A\"\n\"N\"\r\"Q\",\"B\"\r",
         "\"N\"\r\n\"Q\",\"A\"\r\n\"N\"\r\n\"Q\",\"B\"\r\n", "", 0,
         "made 4 line ends of LF or CR alone CR LF; the bank as it was is "},
        {"line ends of LF alone and a last answer without its closing quote", "\"N\"\n\"Q\",\"A",
         "\"N\"\r\n\"Q\",\"A\"\r\n", "", 0,
         "made 1 line end of LF alone CR LF and completed the last record"},
        {"line ends of LF alone in another layout", "N\nQ,A\n", "N\nQ,A\n", "", 1,
         "with CR LF line ends the bank is still not as the program writes it"},
        {"a record whose answer cannot be typed", "\"N\"\r\n\"Q\",\"A.\"\r\n",
         "\"N\"\r\n\"Q\",\"A.\"\r\n", "", 1, "1 problem remains that repair does not mend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir() / "BANK.DAT", c.before);
        // The cases share one directory, so a torn file left by the first would fail the existence
        // check of the next.
        fs::remove(dir() / "BANK.DAT.TORN");
        EXPECT_EQ(banktool::repairCommand("BANK.DAT", io()), c.code);
        // The message may come on either stream, so both are searched as one text.
        EXPECT_NE((out_.str() + err_.str()).find(c.says), std::string::npos)
            << out_.str() << err_.str();
        EXPECT_EQ(readFile(dir() / "BANK.DAT"), c.after);
        EXPECT_EQ(fs::exists(dir() / "BANK.DAT.TORN"), !c.torn.empty());
        // The line ends are mended as one whole-bank change, the old bank kept.
        if (c.before.find("\r\n") == std::string::npos && c.after != c.before) {
            // Two cases get here: no CR LF before, and a bank that changed. The copy must still
            // have the old line ends.
            EXPECT_EQ(readFile(dir() / "BANK.DAT.BAK"), c.before);
        }
        if (!c.torn.empty()) {
            EXPECT_EQ(readFile(dir() / "BANK.DAT.TORN"), c.torn);
        }
    }
}

TEST_F(ChangeTest, DeleteRewritesTheBankWithoutTheRecordsAndKeepsTheOldOne) {
    writeFile(dir() / "BANK.DAT", kOpen + kMc + kLast);
    // Record numbers count from 1 and refer to the bank as it was before the call: with 1 and 3
    // gone, the old record 2, kMc, is what stays.
    EXPECT_EQ(banktool::deleteCommand("BANK.DAT", {1, 3}, io()), 0) << err_.str();
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), kMc);
    EXPECT_EQ(readFile(dir() / "BANK.DAT.BAK"), kOpen + kMc + kLast);

    // One record is left, so 2 is now out of range, and the refusal must not touch the file.
    EXPECT_EQ(banktool::deleteCommand("BANK.DAT", {2}, io()), 1);
    EXPECT_NE(err_.str().find("there is no record 2"), std::string::npos);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), kMc);

    // A bank the game misreads is not set in stone by a rewrite.
    writeFile(dir() / "MISREAD.DAT", "\"Y\"\r\n\"Q\",\"A\",\"B\"\r\n" + kOpen);
    // A Y record takes 7 fields: question, five answers, letter. This one has Q, A and B, then
    // swallows the "N", the question and the answer of kOpen, which makes 6 before the data ends.
    // Deleting by such numbering would take out the wrong bytes, so the command refuses before it
    // writes a bank or a .BAK.
    EXPECT_EQ(banktool::deleteCommand("MISREAD.DAT", {1}, io()), 1);
    EXPECT_NE(err_.str().find("ends after 6 of its 7 fields"), std::string::npos);
    EXPECT_EQ(readFile(dir() / "MISREAD.DAT"), "\"Y\"\r\n\"Q\",\"A\",\"B\"\r\n" + kOpen);
    EXPECT_FALSE(fs::exists(dir() / "MISREAD.DAT.BAK"));
}

TEST_F(ChangeTest, AGameReadingTheBankGoesOnWithTheOneItOpened) {
    writeFile(dir() / "BANK.DAT", kOpen + kMc + kLast);
    DeviceFiles game;
    game.openFile("BANK.DAT", 2, FileMode::Input);
    EXPECT_EQ(readQuestion(game, 2).question, "WHO WROTE HAMLET?");
    // The game is between two reads here. Its open file must keep the old bytes, so that it still
    // gets records 2 and 3 although the name BANK.DAT now leads to a bank of one record.
    EXPECT_EQ(banktool::deleteCommand("BANK.DAT", {2, 3}, io()), 0) << err_.str();
    EXPECT_EQ(readQuestion(game, 2).question, "WHICH IS A PLANET?");
    EXPECT_EQ(readQuestion(game, 2).question, "2+2");
    game.closeFile(2);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), kOpen);
}

TEST_F(ChangeTest, ListShowsTheQuestionsAsTheGameShowsThemWithTheRightAnswerMarked) {
    writeFile(dir() / "BANK.DAT", kOpen + kMc + "\"N\"\r\n\"CAF\x82 \x01\",\"X\"\r\n");
    EXPECT_EQ(banktool::listCommand("BANK.DAT", {}, io()), 0);
    EXPECT_EQ(out_.str(),
              "1. WHO WROTE HAMLET?\n   * SHAKESPEARE\n\n"
              "2. WHICH IS A PLANET?\n     A. MOON\n   * B. MARS\n     C. SUN\n     D. COMET\n"
              "     E. STAR\n\n"
              "3. CAF\u00e9 \u263a\n   * X\n\n");
    // The small n selects the open questions, and the search text is matched against the question
    // as shown, in UTF-8, not against the bank's byte 0x82. The record keeps its number in the
    // bank, 3, although it is the sole one listed.
    EXPECT_EQ(banktool::listCommand("BANK.DAT", {"n", "\u00e9"}, io()), 0);
    EXPECT_EQ(out_.str(), "3. CAF\u00e9 \u263a\n   * X\n\n");
    // The word stands in answer B, not in the question, and in the other letter case: the search
    // covers answers and ignores case.
    EXPECT_EQ(banktool::listCommand("BANK.DAT", {"", "mars"}, io()), 0);
    EXPECT_TRUE(out_.str().starts_with("2. WHICH IS A PLANET?\n"));
}

}  // namespace
}  // namespace questioneer
