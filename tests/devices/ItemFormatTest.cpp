/*
 * Checks the text format of data files in both directions: the exact bytes that writeItems
 * produces, and the items or failures that reading gives for well-formed and odd input. Each
 * reading case is a sequence of reads on one open file, so an item that takes too many or too few
 * bytes shows up in the next read. The same cases run through DeviceFiles and directly through
 * ItemReader with tiny buffers. The last tests cover a full round trip, the longest allowed item
 * and a huge file without delimiters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "devices/DeviceFiles.h"
#include "devices/ItemReader.h"
#include "fakes/ProcessIo.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

using namespace std::string_literals;
using fakes::bytesRead;
using support::TempDirTest;

class ItemFormatTest : public TempDirTest {
protected:
    DeviceFiles files;

    // Each pair is one writeItems call: its items and whether it ends the line. The file has to be
    // closed before it is read back, because output stays buffered until then.
    std::string written(const std::vector<std::pair<std::vector<Item>, bool>>& calls) {
        files.openFile("OUT.DAT", 1, FileMode::Output);
        for (const auto& [items, lineEnd] : calls) files.writeItems(1, items, lineEnd);
        files.closeFile(1);
        return readFile(dir() / "OUT.DAT");
    }
};

struct WriteCase {
    const char* what;
    std::vector<std::pair<std::vector<Item>, bool>> calls;
    std::string bytes;
};

// Texts are quoted and otherwise unchanged; numbers have at most seven significant digits and no
// zero before the point, so 10/3 gives 3.333333 and 0.5 gives .5. 12345678 needs eight digits and
// therefore becomes 1.234568E+07. In "continued line" the comma before "B" comes from the second
// call, so the writer must remember that the line was left open; after a line end no comma is
// written.
const std::vector<WriteCase> kWriteCases = {
    {"two texts", {{{"Y"s, "ABC"s}, true}}, "\"Y\",\"ABC\"\r\n"},
    {"0 and 7", {{{0.0f, 7.0f}, true}}, "0,7\r\n"},
    {"1 and 15", {{{1.0f, 15.0f}, true}}, "1,15\r\n"},
    {"empty text", {{{""s}, true}}, "\"\"\r\n"},
    {"negative", {{{-2.0f}, true}}, "-2\r\n"},
    {"fractions", {{{0.5f, -0.25f, 10.0f / 3}, true}}, ".5,-.25,3.333333\r\n"},
    {"exponent", {{{12345678.0f, 0.00000015f}, true}}, "1.234568E+07,1.5E-07\r\n"},
    {"mixed", {{{"A"s, 3.0f}, true}}, "\"A\",3\r\n"},
    {"continued line", {{{"A"s}, false}, {{"B"s}, true}}, "\"A\",\"B\"\r\n"},
    {"no line end", {{{"A"s}, false}}, "\"A\""},
    {"line end only", {{{}, true}}, "\r\n"},
    {"two lines", {{{"Y"s}, true}, {{"Q"s, ""s}, true}}, "\"Y\"\r\n\"Q\",\"\"\r\n"},
    {"text unchanged", {{{" a,b "s}, true}}, "\" a,b \"\r\n"},
};

TEST_F(ItemFormatTest, ItemsAreWrittenByteForByte) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written(c.calls), c.bytes);
    }
}

// One read of a reading case: a text or a number, and what it gives.
struct Read {
    // Chooses between readItem and readNumber; the result holds the value read or the kind of the
    // failure.
    enum Kind { Text, Number } kind;
    std::variant<std::string, float, ErrorKind> result;
};
Read text(std::string s) {
    return {Read::Text, std::move(s)};
}
Read number(float f) {
    return {Read::Number, f};
}
Read textFails(ErrorKind k) {
    return {Read::Text, k};
}
Read numberFails(ErrorKind k) {
    return {Read::Number, k};
}
const Read kTextEnd = textFails(ErrorKind::InputPastEndOfFile);
const Read kNumberEnd = numberFails(ErrorKind::InputPastEndOfFile);
// An item that is not a number is DeviceIOError, which keeps it apart from reaching the end of the
// data.
const Read kNotANumber = numberFails(ErrorKind::DeviceIOError);

struct ReadCase {
    const char* what;
    std::string bytes;
    std::vector<Read> reads;
};

// An unquoted text ends at a comma or CR, loses its outer blanks and drops line feeds; a quoted
// one keeps everything up to the closing quote. An LF right after a CR belongs to that line end,
// so CR LF CR LF after "AB" leaves one empty item. Blanks before a line end are an empty item, but
// blanks alone up to the end of the file are past the end. Ctrl+Z ends the data even inside
// quotes. A failed number is still consumed: for ",7" the first read fails and the second gives 7.
const std::vector<ReadCase> kReadCases = {
    {"numbers 0 and 7", "0,7\r\n", {number(0), number(7), kNumberEnd}},
    {"empty file", "", {kTextEnd}},
    {"empty file, number", "", {kNumberEnd}},
    {"only a line end", "\r\n", {text(""), kTextEnd}},
    {"a record", "\"Y\"\r\n\"Q\",\"A\"\r\n", {text("Y"), text("Q"), text("A"), kTextEnd}},
    {"quoted comma and line end", "\"A,B\r\nC\"\r\n", {text("A,B\r\nC"), kTextEnd}},
    {"blanks inside quotes", "\"  X  \"\r\n", {text("  X  "), kTextEnd}},
    {"unquoted, blanks", "  ABC  ,DEF\r\n", {text("ABC"), text("DEF"), kTextEnd}},
    {"unquoted inner blanks", "A B  C \r\n", {text("A B  C"), kTextEnd}},
    {"line feed dropped", "AB\nC\r\n", {text("ABC"), kTextEnd}},
    {"leading line feed dropped", "\nABC\r\n", {text("ABC"), kTextEnd}},
    {"no line end", "ABC", {text("ABC"), kTextEnd}},
    {"unterminated quote", "\"ABC", {text("ABC"), kTextEnd}},
    {"blanks after closing quote", "\"AB\"  ,\"CD\"", {text("AB"), text("CD"), kTextEnd}},
    {"byte after closing quote", "\"AB\"XY\r\n", {text("AB"), text("XY"), kTextEnd}},
    {"CR without LF", "\"AB\"\r\"CD\"", {text("AB"), text("CD"), kTextEnd}},
    {"CR LF CR LF", "\"AB\"\r\n\r\n", {text("AB"), text(""), kTextEnd}},
    {"unquoted CR without LF", "AB\rCD", {text("AB"), text("CD"), kTextEnd}},
    {"quote inside unquoted", "A\"B\r\n", {text("A\"B"), kTextEnd}},
    {"empty items", ",\r\n", {text(""), text(""), kTextEnd}},
    {"blanks before a line end", "   \r\n", {text(""), kTextEnd}},
    {"blanks only", "   ", {kTextEnd}},
    {"Ctrl+Z ends the data", "A\x1A\"B\"", {text("A"), kTextEnd}},
    {"Ctrl+Z first", "\x1A\"Y\"\r\n", {kTextEnd}},
    {"Ctrl+Z inside quotes",
     "\"A\x1A"
     "B\"",
     {text("A"), kTextEnd}},
    {"Ctrl+Z in a number",
     "12\x1A"
     "3",
     {number(12), kNumberEnd}},
    {"numbers",
     "1.5E-07,-.25, 3 ,12345678\r\n",
     {number(1.5e-7f), number(-0.25f), number(3), number(12345678), kNumberEnd}},
    {"number ends at a blank", "1 2\r\n", {number(1), number(2), kNumberEnd}},
    {"plus sign, point, exponent",
     "+5,1.,2e3,1E+07\r\n",
     {number(5), number(1), number(2000), number(1e7f), kNumberEnd}},
    {"text where a number belongs", "BLUE,RED\r\n", {kNotANumber}},
    {"quoted number", "\"1\"\r\n", {kNotANumber}},
    {"empty number item", ",7\r\n", {kNotANumber, number(7)}},
    {"a lone point", ".\r\n", {kNotANumber}},
    {"exponent without digits", "1E\r\n", {kNotANumber}},
    {"number read as text", "0,7\r\n", {text("0"), text("7"), kTextEnd}},
    {"empty line as a type", "\"Y\"\r\n\r\n\"N\"", {text("Y"), text(""), text("N"), kTextEnd}},
};

// Turns any result into a line of text, so that values and failures are compared by one check and
// a mismatch is readable in the test output.
std::string describe(const Read& r) {
    if (auto* s = std::get_if<std::string>(&r.result)) return "text \"" + *s + "\"";
    if (auto* f = std::get_if<float>(&r.result)) return "number " + std::to_string(*f);
    return "failure " + std::string(errorMessage(std::get<ErrorKind>(r.result)));
}

// Stores a failure as a result instead of letting it escape, which lets the caller go on with the
// reads after it. Number 1 must be open for Input.
Read perform(DeviceFiles& files, Read::Kind kind) {
    try {
        if (kind == Read::Text) return {kind, files.readItem(1)};
        return {kind, files.readNumber(1)};
    } catch (const DeviceError& e) {
        return {kind, e.kind};
    }
}

TEST_F(ItemFormatTest, ReadingRules) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        writeFile(dir() / "IN.DAT", c.bytes);
        files.openFile("IN.DAT", 1, FileMode::Input);
        for (const Read& expected : c.reads) {
            EXPECT_EQ(describe(perform(files, expected.kind)), describe(expected));
        }
        files.closeFile(1);
    }
}

// A buffer of one byte that grows to three puts a buffer boundary at every
// place of every case, a CR LF split across two reads among them.
TEST_F(ItemFormatTest, ReadingRulesHoldAcrossBufferBoundaries) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        writeFile(dir() / "IN.DAT", c.bytes);
        // Opened directly, without DeviceFiles, because the buffer sizes are given to the
        // ItemReader constructor.
        const int fd = ::open((dir() / "IN.DAT").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ItemReader reader(fd, 1, 3);
        for (const Read& expected : c.reads) {
            // The empty text is only a starting value; either a read or the catch block replaces
            // it.
            Read got{expected.kind, ""};
            try {
                if (expected.kind == Read::Text) {
                    got.result = reader.readText();
                } else {
                    got.result = reader.readNumber();
                }
            } catch (const DeviceError& e) {
                got.result = e.kind;
            }
            EXPECT_EQ(describe(got), describe(expected));
        }
        ::close(fd);
    }
}

TEST_F(ItemFormatTest, WrittenItemsReadBackUnchanged) {
    // Outer blanks come back intact because texts are written in quotes; an unquoted item would
    // lose them.
    const std::vector<std::string> texts = {"",         " LEADING", "TRAILING ",
                                            "  BOTH  ", "A.B?C",    std::string(1000, 'X')};
    files.openFile("BACK.DAT", 2, FileMode::Output);
    for (const auto& t : texts) files.writeItems(2, {t, 42.0f}, true);
    files.closeFile(2);
    files.openFile("BACK.DAT", 2, FileMode::Input);
    for (const auto& t : texts) {
        EXPECT_EQ(files.readItem(2), t);
        // The number behind each text shows that the reader stopped exactly at the separator, even
        // after 1000 characters.
        EXPECT_EQ(files.readNumber(2), 42.0f);
    }
    EXPECT_FAILS_WITH(ErrorKind::InputPastEndOfFile, files.readItem(2));
}

struct LengthCase {
    const char* what;
    std::string bytes;
    std::variant<std::size_t, ErrorKind> result;  // length of the text read, or the failure
};

const std::size_t kMax = ItemReader::kMaxItemLength;

// The limit applies to the item as returned. Trailing blanks of an unquoted item are dropped and
// do not count, so kMax letters and five blanks still fit. Blanks followed by more text do count:
// " B" brings the item to kMax + 2 bytes, which is too long.
const std::vector<LengthCase> kLengthCases = {
    {"quoted, longest", "\"" + std::string(kMax, 'A') + "\"\r\n", kMax},
    {"quoted, one too long", "\"" + std::string(kMax + 1, 'A') + "\"\r\n",
     ErrorKind::OutOfStringSpace},
    {"unquoted, longest", std::string(kMax, 'A') + "\r\n", kMax},
    {"unquoted, longest with trailing blanks", std::string(kMax, 'A') + "     \r\n", kMax},
    {"unquoted, one too long", std::string(kMax + 1, 'A') + "\r\n", ErrorKind::OutOfStringSpace},
    {"unquoted, too long through inner blanks", std::string(kMax, 'A') + " B\r\n",
     ErrorKind::OutOfStringSpace},
};

TEST_F(ItemFormatTest, TextItemsAreAtMost65535Bytes) {
    for (const LengthCase& c : kLengthCases) {
        SCOPED_TRACE(c.what);
        writeFile(dir() / "LONG.DAT", c.bytes);
        files.openFile("LONG.DAT", 1, FileMode::Input);
        try {
            std::string item = files.readItem(1);
            // Both outcomes pass through here, so each branch first asserts that the row expected
            // it; std::get on the wrong alternative would throw.
            ASSERT_TRUE(std::holds_alternative<std::size_t>(c.result));
            EXPECT_EQ(item.size(), std::get<std::size_t>(c.result));
        } catch (const DeviceError& e) {
            ASSERT_TRUE(std::holds_alternative<ErrorKind>(c.result));
            EXPECT_EQ(support::kindName(e.kind), support::kindName(std::get<ErrorKind>(c.result)));
        }
        files.closeFile(1);
    }
}

TEST_F(ItemFormatTest, HugeFileWithoutDelimitersStopsAfterTheLongestItem) {
    // 4 GiB of zero bytes (sparse: nothing on disk), each one an ordinary
    // character of an unquoted item; after it a quoted variant.
    const off_t size = off_t{4} << 30;
    for (const char* first : {"", "\""}) {
        SCOPED_TRACE(*first ? "quoted" : "unquoted");
        int fd = ::open((dir() / "HUGE.DAT").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // In the unquoted round there is nothing to write, and the expected count is then 0.
        ASSERT_EQ(::write(fd, first, std::char_traits<char>::length(first)),
                  static_cast<ssize_t>(std::char_traits<char>::length(first)));
        // Extends the file to its full size without writing data; the added range reads as zero
        // bytes.
        ASSERT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
        files.openFile("HUGE.DAT", 1, FileMode::Input);
        long long before = bytesRead();
        EXPECT_FAILS_WITH(ErrorKind::OutOfStringSpace, files.readItem(1));
        long long read = bytesRead() - before;
        // A negative count means that no figure for the bytes read is to be had, and the limit is
        // then not checked.
        if (before >= 0) {
            EXPECT_LT(read, 1 << 20);  // a few buffers, not 4 GiB
        }
        files.closeFile(1);
    }
}

}  // namespace
}  // namespace questioneer
