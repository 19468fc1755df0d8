/*
 * Checks the bytes that DeviceFiles sends to a printer opened as LPT1:, using a fake that records
 * them. Text goes through openFile, printText or writeItems, and closeFile, and the tests compare
 * what was added. The lines are 80 columns wide with 14-column print zones, and the current column
 * belongs to the printer rather than to one opening, so it carries over from one open to the next.
 * Closing does not finish the print job; finishPrinter does.
 */
#include <gtest/gtest.h>

#include <string>

#include "devices/DeviceFiles.h"
#include "fakes/FakePrinter.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

using namespace std::string_literals;

class PrinterDeviceTest : public ::testing::Test {
protected:
    // Declared before files, which holds its address: members are destroyed in reverse order, so
    // the printer outlives its user.
    fakes::FakePrinter printer;
    DeviceFiles files{&printer};

    // The fake keeps all bytes since the test began, so only the part after the earlier length is
    // returned.
    std::string printed(const std::vector<std::pair<std::string, Ending>>& pieces) {
        const std::size_t before = printer.bytes().size();
        files.openFile("LPT1:", 3, FileMode::Output);
        for (const auto& [text, ending] : pieces) files.printText(3, text, ending);
        files.closeFile(3);
        return printer.bytes().substr(before);
    }
};

const std::string k80(80, 'X');
const std::string k79(79, 'X');

// Filling column 80 ends the line at once, so a LineEnd after it adds an empty one. Text that does
// not fit the room left moves down whole: 70 + 11 passes 80 and moves, 70 + 10 fits exactly. Zones
// start every 14 columns: from 1 character the padding is 13, from 14 it is 14, from 50 it is 6 to
// reach 56. From 60 no full zone is left, so the line ends.
TEST_F(PrinterDeviceTest, LineRules) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Ending>> pieces;
        std::string bytes;
    } cases[] = {
        {"a line", {{"HELLO", Ending::LineEnd}}, "HELLO\r\n"},
        {"empty line", {{"", Ending::LineEnd}}, "\r\n"},
        {"79 columns", {{k79, Ending::LineEnd}}, k79 + "\r\n"},
        {"80 columns add an empty line", {{k80, Ending::LineEnd}}, k80 + "\r\n\r\n"},
        {"80 columns, nothing after",
         {{k80, Ending::None}, {"A", Ending::LineEnd}},
         k80 + "\r\nA\r\n"},
        {"longer than a line", {{k80 + "AB", Ending::LineEnd}}, k80 + "\r\nAB\r\n"},
        {"does not fit the room",
         {{std::string(70, 'X'), Ending::None}, {"0123456789A", Ending::LineEnd}},
         std::string(70, 'X') + "\r\n0123456789A\r\n"},
        {"fits the room exactly",
         {{std::string(70, 'X'), Ending::None}, {"0123456789", Ending::LineEnd}},
         std::string(70, 'X') + "0123456789\r\n\r\n"},
        {"CR LF in the text", {{"A\r\nB", Ending::LineEnd}}, "A\r\nB\r\n"},
        {"a CR alone ends the line", {{"A\rB", Ending::LineEnd}}, "A\r\nB\r\n"},
        {"no second LF after a line end",
         {{"A", Ending::LineEnd}, {"\nB", Ending::LineEnd}},
         "A\r\nB\r\n"},
        {"CR LF right after the 80th column", {{k80 + "\r\n", Ending::None}}, k80 + "\r\n\r\n"},
        {"answer key heading",
         {{"", Ending::Zone}, {"", Ending::Zone}, {"ANSWER KEY", Ending::LineEnd}},
         std::string(28, ' ') + "ANSWER KEY\r\n"},
        {"zone",
         {{"A", Ending::Zone}, {"B", Ending::LineEnd}},
         "A" + std::string(13, ' ') + "B\r\n"},
        {"no room for a zone",
         {{std::string(60, 'X'), Ending::Zone}, {"B", Ending::LineEnd}},
         std::string(60, 'X') + "\r\nB\r\n"},
        {"from a zone column to the next",
         {{std::string(14, 'X'), Ending::Zone}, {"B", Ending::LineEnd}},
         std::string(14, 'X') + std::string(14, ' ') + "B\r\n"},
        {"last zone",
         {{std::string(50, 'X'), Ending::Zone}, {"B", Ending::LineEnd}},
         std::string(50, 'X') + std::string(6, ' ') + "B\r\n"},
    };
    // The cases share one printer and its column, so each must leave it at the start of a line, or
    // the next would begin with the wrong room.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printed(c.pieces), c.bytes);
    }
}

TEST_F(PrinterDeviceTest, TheColumnOutlivesAnOpening) {
    printed({{std::string(70, 'X'), Ending::None}});
    // The first opening left 10 columns free and the text has 11, so a line end comes first. Had
    // the column been reset, the text would start at once.
    EXPECT_EQ(printed({{"0123456789A", Ending::LineEnd}}), "\r\n0123456789A\r\n");
}

TEST_F(PrinterDeviceTest, ItemsGoThroughTheSameRules) {
    files.openFile("LPT1:", 3, FileMode::Output);
    // Strings are written in quotes and 1.0f as a plain 1, with a comma and no blanks between.
    files.writeItems(3, {"A"s, 1.0f}, true);
    files.closeFile(3);
    EXPECT_EQ(printer.bytes(), "\"A\",1\r\n");
    EXPECT_EQ(printer.finishes(), 0);  // the printing run hands the job over, not a close
    files.finishPrinter();
    EXPECT_EQ(printer.finishes(), 1);
}

TEST_F(PrinterDeviceTest, AFaultLeavesThePrinterOpen) {
    files.openFile("LPT1:", 3, FileMode::Output);
    printer.failWith(ErrorKind::OutOfPaper);
    // The failed write must leave no bytes behind, because the retry below sends the same text and
    // it may appear only once.
    EXPECT_FAILS_WITH(ErrorKind::OutOfPaper, files.printText(3, "QUESTION", Ending::LineEnd));
    EXPECT_TRUE(files.isOpen(3));
    printer.recover();
    files.printText(3, "QUESTION", Ending::LineEnd);
    EXPECT_EQ(printer.bytes(), "QUESTION\r\n");
}

TEST_F(PrinterDeviceTest, ThePrinterIsForOutputOnly) {
    // The refused opening must not take number 3, since the next line opens the printer under it.
    EXPECT_FAILS_WITH(ErrorKind::BadFileMode, files.openFile("LPT1:", 3, FileMode::Input));
    files.openFile("lpt1:", 3, FileMode::Output);
    EXPECT_FAILS_WITH(ErrorKind::InputPastEndOfFile, files.readItem(3));
}

}  // namespace
}  // namespace questioneer
