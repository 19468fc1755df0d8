// The check reads a bank as the game does and names every problem with its
// record and byte offset; the command reports the counts first and exits 0
// (clean), 1 (problems) or 2 (cannot read).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "bank/BankCheck.h"
#include "banktool/Commands.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

using support::TempDirTest;
using K = ProblemKind;

// 40 bytes: 5 for the type line, 19 for the quoted question, a comma, 13 for the quoted answer and
// 2 for the line end. The byte numbers written out in the messages below rest on this length.
const std::string kOpen = "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n";
const std::string kMc = "\"Y\"\r\n\"Q\",\"A\",\"B\",\"C\",\"D\",\"E\",\"B\"\r\n";
// Must stay below kOpen: objects at namespace scope in one file are initialised in the order of
// their definitions.
const auto kOpenSize = kOpen.size();
// 10,000 records with LF line ends, 190,000 bytes.
const std::string kManyLf = [] {
    std::string bank;
    for (int i = 0; i < 10000; ++i) bank += "\"N\"\n\"QUESTION\",\"A\"\n";
    return bank;
}();

// The part of a reported problem that the cases compare; the wording is left out, so rewording a
// message does not break them.
struct Found {
    ProblemKind kind;
    // Counts from 1; 0 stands for a problem of the bank as a whole, such as its line ends or what
    // follows a Ctrl+Z.
    std::uint64_t record;
    std::uint64_t offset;
    bool operator==(const Found&) const = default;
};

// Lets a failed comparison print readable values instead of raw bytes. It has to be in the
// namespace of Found, where gtest's lookup by argument type finds it.
std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << "{kind " << static_cast<int>(f.kind) << ", record " << f.record << ", byte "
              << f.offset << "}";
}

struct CheckCase {
    const char* name;
    std::string bank;
    // Compared in order as well as content. The order is that of reporting, not of offsets: a
    // swallowed record gives FieldsMissing at byte 20 before BadLetter at byte 0.
    std::vector<Found> problems;
};

class CheckTest : public TempDirTest {
protected:
    // Runs the check on a file with these bytes and returns the problems in the order the callback
    // got them; the counts are handed out when the caller passes a place for them.
    std::vector<Found> check(const std::string& bytes, BankCounts* counts = nullptr) {
        writeFile(dir() / "BANK.DAT", bytes);
        const int fd = ::open("BANK.DAT", O_RDONLY);
        std::vector<Found> found;
        BankCounts c = checkBank(fd, [&](const BankProblem& p) {
            found.push_back({p.kind, p.record, p.offset});
            EXPECT_FALSE(p.what.empty());
        });
        ::close(fd);
        if (counts != nullptr) *counts = c;
        return found;
    }
};

// An offset is where the trouble shows, or the record's start when the record as a whole is at
// fault. In "a missing answer" the four fields end at byte 20 (5 + 4 * 3 + 3 commas); the next
// record's type, question and answer fill the seven, so SHAKESPEARE lands in the letter's place.
// In "a field too many" the comma at byte 12 is the extra field, and the "X" at byte 13 is then
// read as the type of record 2.
TEST_F(CheckTest, NamesEachProblemAtItsRecordAndOffset) {
    // 70,000 bytes, above the cap of 65,535 for one item.
    const std::string longItem = "\"N\"\r\n\"" + std::string(70000, 'A') + "\",\"B\"\r\n";
    // Offsets count the file's own bytes even where line ends differ. In the bank with LF alone
    // and "ab", the first record takes 12 bytes and the small a is 9 further on, at byte 21;
    // counted with CR LF it would be 24, as three line ends come before it. One answer gives one
    // problem, at its first bad byte: "\x82T\xC9" is named at byte 10, not again at 12.
    const CheckCase cases[] = {
        {"a clean bank", kMc + kOpen, {}},
        {"the sample's layout with an empty answer", "\"N\"\r\n\"\",\"\"\r\n", {}},
        {"a last record cut short", kOpen + "\"Y\"\r\n\"Q\",\"A\"", {{K::CutShort, 2, kOpenSize}}},
        {"a type line alone at the end", kOpen + "\"Y\"\r\n", {{K::CutShort, 2, kOpenSize}}},
        {"a last answer without its closing quote",
         kOpen + "\"N\"\r\n\"Q\",\"B",
         {{K::OpenEnd, 2, kOpenSize + 11}}},
        {"a last record without its line end",
         kOpen + "\"N\"\r\n\"Q\",\"B\"",
         {{K::OpenEnd, 2, kOpenSize + 12}}},
        {"a record without its line end before the next",
         "\"N\"\r\n\"Q\",\"B\"" + kOpen,
         {{K::LineEnd, 1, 12}}},
        {"records after a Ctrl+Z that cuts one short",
         kOpen + "\"Y\"\r\n\"Q\"\x1a" + kOpen,
         {{K::CutShort, 2, kOpenSize}, {K::AfterCtrlZ, 0, kOpenSize + 8}}},
        {"blanks after the last record", kOpen + "  ", {{K::Layout, 0, kOpenSize}}},
        {"a small type letter", "\"y\"\r\n" + kOpen, {{K::UnknownType, 1, 0}}},
        {"an empty line at the end", kOpen + "\r\n", {{K::UnknownType, 2, kOpenSize}}},
        {"a missing answer swallows the next record",
         "\"Y\"\r\n\"Q\",\"A\",\"B\",\"C\"\r\n" + kOpen,
         {{K::FieldsMissing, 1, 20}, {K::BadLetter, 1, 0}}},
        {"a field too many",
         "\"N\"\r\n\"Q\",\"A\",\"X\"\r\n",
         {{K::ExtraFields, 1, 12}, {K::UnknownType, 2, 13}}},
        {"line feeds alone, named once",
         "\"N\"\n\"Q\",\"A\"\n" + kOpen + "\"N\"\n\"Q\",\"A\"\n",
         {{K::LineEnds, 0, 3}}},
        {"a carriage return alone", "\"N\"\r\"Q\",\"A\"\r\n", {{K::LineEnds, 0, 3}}},
        {"line feeds alone and a problem besides, at its byte in the file",
         "\"N\"\n\"Q\",\"A\"\n\"N\"\n\"Q\",\"ab\"\n",
         {{K::LineEnds, 0, 3}, {K::Untypeable, 2, 21}}},
        {"line feeds alone in a bank larger than the way back's marks",
         kManyLf + "\"N\"\n\"Q\",\"ab\"\n",
         {{K::LineEnds, 0, 3}, {K::Untypeable, 10001, kManyLf.size() + 9}}},
        {"a line feed after a Ctrl+Z is hidden, no line end",
         kOpen + "\x1a\"N\"\n",
         {{K::AfterCtrlZ, 0, kOpenSize}}},
        {"a line feed inside a quoted text is the text's",
         "\"N\"\r\n\"Q\nR\",\"A\"\r\n",
         {{K::ControlByte, 1, 7}}},
        {"an Esc in a question", "\"N\"\r\n\"\x1b]0;X\x07\",\"A\"\r\n", {{K::ControlByte, 1, 6}}},
        {"an unquoted record", "N\r\nQ,A\r\n", {{K::Layout, 1, 0}}},
        {"an item over the cap", kOpen + longItem, {{K::ItemTooLong, 2, kOpenSize}}},
        {"records after a Ctrl+Z", kOpen + "\x1a" + kOpen, {{K::AfterCtrlZ, 0, kOpenSize}}},
        {"a Ctrl+Z alone at the end", kOpen + "\x1a", {}},
        {"an open answer with a question mark",
         "\"N\"\r\n\"Q\",\"WHAT?\"\r\n",
         {{K::Untypeable, 1, 14}}},
        {"an open answer in small letters",
         kMc + "\"N\"\r\n\"Q\",\"ab\"\r\n",
         {{K::Untypeable, 2, kMc.size() + 10}}},
        {"an open answer above Z", "\"N\"\r\n\"Q\",\"\x82T\xC9\"\r\n", {{K::Untypeable, 1, 10}}},
        {"digits and punctuation an open answer may hold", "\"N\"\r\n\"Q\",\"1,5 - (3)!\"\r\n", {}},
        {"a letter outside A-E",
         "\"Y\"\r\n\"Q\",\"1\",\"2\",\"3\",\"4\",\"5\",\"F\"\r\n",
         {{K::BadLetter, 1, 30}}},
        {"a small letter for the right answer",
         "\"Y\"\r\n\"Q\",\"1\",\"2\",\"3\",\"4\",\"5\",\"b\"\r\n",
         {{K::BadLetter, 1, 30}}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.bank), c.problems);
    }
}

TEST_F(CheckTest, CountsTheRecordsOfEachType) {
    BankCounts counts;
    // The lone "X" counts twice, as a record of unknown type and as the one problem; the type line
    // by itself makes a record.
    check(kMc + kOpen + kOpen + "\"X\"\r\n", &counts);
    EXPECT_EQ(counts.multipleChoice, 1u);
    EXPECT_EQ(counts.open, 2u);
    EXPECT_EQ(counts.unknown, 1u);
    EXPECT_EQ(counts.problems, 1u);
}

TEST_F(CheckTest, TheCommandReportsCountsThenProblemsAndExitsByWhatItFound) {
    std::ostringstream out;
    std::ostringstream err;
    writeFile(dir() / "GOOD.DAT", kMc + kOpen);
    EXPECT_EQ(banktool::checkCommand("GOOD.DAT", {out, err}), 0);
    EXPECT_EQ(out.str(), "GOOD.DAT: 2 records: 1 multiple-choice, 1 open\nno problems\n");

    out.str("");
    // The type "y" takes no fields, so record 3 starts at byte 45 and reads well. Record 4 starts
    // at 85, and its full stop is 11 bytes on, at 96: the message points at the character, not at
    // the field.
    writeFile(dir() / "BAD.DAT", kOpen + "\"y\"\r\n" + kOpen + "\"N\"\r\n\"Q\",\"A.\"\r\n");
    EXPECT_EQ(banktool::checkCommand("BAD.DAT", {out, err}), 1);
    EXPECT_EQ(out.str(),
              "BAD.DAT: 4 records: 0 multiple-choice, 3 open, 1 of unknown type\n"
              "2 problems:\n"
              "record 2, byte 40: the type \"y\" is neither \"Y\" nor \"N\": the game reads no "
              "fields for it\n"
              "record 4, byte 96: the right answer \"A.\" holds \".\", which the game's answer "
              "keys cannot type\n");

    // No byte of the bank or of its name reaches the terminal raw.
    out.str("");
    // The name holds an Esc sequence and the type is a bell byte. Since the whole output is
    // compared, either one getting through unescaped would fail the test.
    writeFile(dir() / "\x1b]2;X\x07.DAT", "\"\x07\"\r\n" + kOpen);
    EXPECT_EQ(banktool::checkCommand("\x1b]2;X\x07.DAT", {out, err}), 1);
    EXPECT_EQ(out.str(),
              "\\x1B]2;X\\x07.DAT: 2 records: 0 multiple-choice, 1 open, 1 of unknown type\n"
              "1 problem:\n"
              "record 1, byte 0: the type \"\\x07\" is neither \"Y\" nor \"N\": the game reads no "
              "fields for it\n");

    // A bank that cannot be opened gives 2, not 1, so a caller can tell it from a bank with
    // problems.
    EXPECT_EQ(banktool::checkCommand("MISSING.DAT", {out, err}), 2);
    EXPECT_NE(err.str().find("cannot open MISSING.DAT"), std::string::npos);
}

}  // namespace
}  // namespace questioneer
