// A bank as CSV: export then import gives the very bytes back; import takes
// every row or none, and names each refused character by line and column.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "banktool/Commands.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using support::TempDirTest;

// Eight columns. An open question leaves a to e empty, so its answer still stands in the eighth.
const std::string kHeader = "type,question,a,b,c,d,e,answer\r\n";
const std::string kOpen = "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n";

class CsvTest : public TempDirTest {
protected:
    // Export and import have the same signature but take their files in opposite order, bank first
    // or CSV first; the two wrappers below name the arguments so that a test cannot mix them up
    // unnoticed.
    int run(int (*command)(const std::string&, const std::string&, banktool::Output),
            const std::string& a, const std::string& b) {
        // Emptied before the command runs, so that out_ and err_ hold the text of the last call
        // alone and can be compared whole.
        out_.str("");
        err_.str("");
        return command(a, b, {out_, err_});
    }
    int exportTo(const std::string& bank, const std::string& csv) {
        return run(banktool::exportCommand, bank, csv);
    }
    int import(const std::string& csv, const std::string& bank) {
        return run(banktool::importCommand, csv, bank);
    }
    std::ostringstream out_;
    std::ostringstream err_;
};

// The small letters of code page 437 that import makes capitals.
bool hasCapital(int c) {
    // Letters such as 0x8A and 0x83, an e with grave and an a with circumflex, are not listed:
    // code page 437 has no capitals for them, so they come through an import unchanged.
    return (c >= 'a' && c <= 'z') || c == 0x81 || c == 0x82 || c == 0x84 || c == 0x86 ||
           c == 0x87 || c == 0x91 || c == 0x94 || c == 0xA4;
}

// Every byte a field may hold: all but the double quote, Ctrl+Z (the end of
// the data), byte 0 (which the game shows as a blank) and the small letters
// that have capitals (a save writes capitals); line ends too, inside the
// quotes: the CSV holds the glyphs of the control bytes. An open answer
// holds what the game's keys can type.
std::string everyCharacterBank() {
    std::string any;
    std::string typeable;
    // An int, since an unsigned char would wrap to 0 and never reach 256.
    for (int c = 1; c < 256; ++c) {
        if (c == '"' || c == 26 || hasCapital(c)) continue;
        any += static_cast<char>(c);
        // These bytes stay in the question text but not in the open answer, where the check would
        // name them as untypeable.
        const bool judgesOrEdits =
            c == 0 || c == 3 || c == 8 || c == 13 || c == 27 || c == '.' || c == '?';
        if (c <= 'Z' && !judgesOrEdits) typeable += static_cast<char>(c);
    }
    std::string bank = "\"Y\"\r\n\"" + any + "\"";
    // Leaves 219 bytes to spread over five answers. Pieces of 60 starting 40 apart overlap and
    // together cover them: the last starts at 160 and substr cuts it to the 59 that are left.
    for (int i = 0; i < 5; ++i)
        bank += ",\"" + any.substr(static_cast<std::size_t>(i) * 40, 60) + "\"";
    bank += ",\"E\"\r\n\"N\"\r\n\"" + any + "\",\"" + typeable + "\"\r\n";
    // Blanks at the ends and empty fields must survive too: an import that trimmed, or took an
    // empty field for a missing one, would change these bytes.
    bank += "\"N\"\r\n\"  BLANKS AT BOTH ENDS  \",\" \"\r\n\"N\"\r\n\"\",\"\"\r\n";
    return bank;
}

TEST_F(CsvTest, ExportThenImportIntoAnEmptyBankGivesTheSameBytes) {
    const std::string sample = readFile(fs::path(QUESTIONEER_EXAMPLES_DIR) / "SAMPLE.DAT");
    const struct {
        const char* name;
        std::string bank;
    } cases[] = {{"the sample", sample},
                 {"every character the format allows", everyCharacterBank()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir() / "FROM.DAT", c.bank);
        // Import adds to a bank that exists. Left from the case before, TO.DAT would end up with
        // both banks and a .BAK beside it.
        fs::remove(dir() / "TO.DAT");
        // Stops the test on failure, as the import would otherwise read the CSV of the case
        // before.
        ASSERT_EQ(exportTo("FROM.DAT", "BANK.CSV"), 0) << err_.str();
        EXPECT_EQ(import("BANK.CSV", "TO.DAT"), 0) << err_.str();
        EXPECT_EQ(readFile(dir() / "TO.DAT"), c.bank);
        EXPECT_FALSE(fs::exists(dir() / "TO.DAT.BAK"));  // nothing was there to keep
    }
    // The loop left the other bank in FROM.DAT, so the sample is written again to look at its CSV.
    writeFile(dir() / "FROM.DAT", sample);
    exportTo("FROM.DAT", "BANK.CSV");
    EXPECT_TRUE(
        readFile(dir() / "BANK.CSV")
            .starts_with(kHeader +
                         "\"Y\",\"WHAT IS THE LARGEST PLANET IN OUR SOLAR SYSTEM?\",\"MARS\","
                         "\"JUPITER\",\"SATURN\",\"NEPTUNE\",\"EARTH\",\"B\"\r\n"
                         "\"N\",\"WHAT IS THE CAPITAL CITY OF FRANCE?\",,,,,,\"PARIS\"\r\n"));
}

TEST_F(CsvTest, ImportTakesEveryRowOrNoneAndNamesTheLineAndColumn) {
    const struct {
        const char* name;
        std::string rows;   // after the header
        std::string added;  // the bank's new bytes, or empty when refused
        std::string where;  // "line:column: " of the refusal
    } cases[] = {
        {"small letters are made capitals", "y,what is it?,a,b,c,d,e,b\r\n",
         "\"Y\"\r\n\"WHAT IS IT?\",\"A\",\"B\",\"C\",\"D\",\"E\",\"B\"\r\n", ""},
        {"a comma inside quotes", "N,\"ONE, TWO\",,,,,,\"1,2\"\r\n",
         "\"N\"\r\n\"ONE, TWO\",\"1,2\"\r\n", ""},
        {"the glyphs of control bytes are their bytes",
         "N,\"\xE2\x98\xBA \xE2\x99\xAA \xE2\x86\x90 \xE2\x8C\x82\",,,,,,A\r\n",
         "\"N\"\r\n\"\x01 \x0D \x1B \x7F\",\"A\"\r\n", ""},
        {"accented small letters become the capitals code page 437 has",
         "N,\"z\xC3\xa9ro \xC3\xbc \xC3\xa4 \xC3\xb6 \xC3\xa5 \xC3\xa6 \xC3\xa7 \xC3\xb1 \xC3\xa8 "
         "\xC3\xa2\",,,,,,A\r\n",
         "\"N\"\r\n\"Z\x90RO \x9A \x8E \x99 \x8F \x92 \x80 \xA5 \x8A \x83\",\"A\"\r\n", ""},
        {"a line end inside quotes", "N,\"ONE\r\nTWO\",,,,,,A\r\n", "",
         "3:7: U+000D, a control character"},
        {"an escape, a bell and a C1 control", "N,\"A\x1b[2J\x07\xC2\x9B\",,,,,,A\r\n", "",
         "3:5: U+001B, a control character"},
        {"a bell in an unquoted open answer", "N,Q,,,,,,AB\x07\r\n", "", "3:12: U+0007"},
        {"a C1 control", "N,\"A\xC2\x85\",,,,,,A\r\n", "", "3:5: U+0085, a control character"},
        {"code page 437 letters and a last row without its line end",
         "N,\"CAF\xC3\x89 \xE2\x94\x80\",,,,,,X", "\"N\"\r\n\"CAF\x90 \xC4\",\"X\"\r\n", ""},
        {"a double quote", "N,\"SAY \"\"HI\"\"\",,,,,,A\r\n", "", "3:8: a double quote"},
        {"a character with no code page 437 form", "N,PRICE IN \xE2\x82\xAC,,,,,,A\r\n", "",
         "3:12: U+20AC"},
        {"a letter outside A-E", "Y,Q,1,2,3,4,5,F\r\n", "", "3:15: the answer of a multiple"},
        {"an open answer the game cannot type", "N,Q,,,,,,WHY?\r\n", "", "3:13: U+003F"},
        {"after a field that runs over two lines", "N,\"A\r\nB\",,,,,,X\r\nY,Q,1,2,3,4,5,G\r\n", "",
         "5:15: the answer of a multiple"},
        {"a type neither Y nor N", "X,Q,,,,,,A\r\n", "", "3:1: the type is Y"},
        {"answers for an open question", "N,Q,X,,,,,A\r\n", "", "3:5: an open question"},
        {"a row too short", "N,Q,A\r\n", "", "3:1: a row of 3 fields"},
        {"a quote inside an unquoted field", "N,Q\"X,,,,,,A\r\n", "", "3:4: not CSV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, because an accepted import changes it.
        writeFile(dir() / "BANK.DAT", kOpen);
        // A good row first: a refusal takes it back too.
        writeFile(dir() / "NEW.CSV", kHeader + "N,FIRST,,,,,,ONE\r\n" + c.rows);
        const int code = import("NEW.CSV", "BANK.DAT");
        if (c.where.empty()) {
            EXPECT_EQ(code, 0) << err_.str();
            EXPECT_EQ(readFile(dir() / "BANK.DAT"),
                      kOpen + "\"N\"\r\n\"FIRST\",\"ONE\"\r\n" + c.added);
            EXPECT_EQ(readFile(dir() / "BANK.DAT.BAK"), kOpen);
        } else {
            EXPECT_EQ(code, 1);
            EXPECT_NE(err_.str().find("NEW.CSV:" + c.where), std::string::npos) << err_.str();
            // Byte for byte the old bank: the good row ahead of the refused one has not been added
            // either.
            EXPECT_EQ(readFile(dir() / "BANK.DAT"), kOpen);
        }
    }
}

TEST_F(CsvTest, ALargeImportIsReadInPiecesAndItsProblemsFoundWhereverTheyLie) {
    // Some megabytes, so that the parser hands its fields over in many pieces.
    std::string rows = kHeader;
    for (int i = 0; i < 150000; ++i)
        rows += "N,QUESTION NUMBER " + std::to_string(i) + ",,,,,,A\r\n";
    writeFile(dir() / "BIG.CSV", rows + "N,LAST,,,,,,\"SAY \"\"HI\"\"\"\r\n");
    EXPECT_EQ(import("BIG.CSV", "BANK.DAT"), 1);
    // The field holds two doubled quotes but is named once. The whole text is compared, so none of
    // the good rows may draw a message.
    EXPECT_EQ(err_.str(),
              "BIG.CSV:150002:18: a double quote, which a bank cannot hold\n"
              "questioneer-bank: nothing was added to BANK.DAT\n");
    // Even with 150,000 good rows read before the bad one, no bank may appear under its name.
    EXPECT_FALSE(fs::exists(dir() / "BANK.DAT"));

    // Problems everywhere: the first twenty are named, and the rest not read.
    for (int i = 0; i < 1000; ++i) rows += "Y,Q,1,2,3,4,5,F\r\n";
    writeFile(dir() / "BIG.CSV", rows);
    EXPECT_EQ(import("BIG.CSV", "BANK.DAT"), 1);
    const std::string said = err_.str();
    // Twenty problems and the closing line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 21);
    EXPECT_TRUE(said.starts_with("BIG.CSV:150002:15: the answer of a multiple")) << said;

    // A bad row is 17 bytes, 15 characters and CR LF, so this cuts off the thousand of them and
    // leaves the good rows, which then go in together.
    writeFile(dir() / "BIG.CSV", rows.substr(0, rows.size() - 1000 * 17));
    EXPECT_EQ(import("BIG.CSV", "BANK.DAT"), 0) << err_.str();
    EXPECT_NE(out_.str().find("added 150000 questions"), std::string::npos);
}

TEST_F(CsvTest, ACsvWithoutItsHeaderIsRefusedAtItsFirstLine) {
    // An empty text to look for marks the case that is accepted: the exit code expected below is
    // then 0, and the search finds it in whatever was printed.
    const struct {
        const char* name;
        std::string csv;
        const char* says;
    } cases[] = {
        {"empty", "", "NEW.CSV:1:1: no header row"},
        {"rows alone", "N,Q,,,,,,A\r\n", "NEW.CSV:1:1: the first row is the header"},
        {"semicolons", "type;question;a;b;c;d;e;answer\r\n", "not semicolons"},
        {"a byte order mark and capitals", "\xEF\xBB\xBFTYPE,Question,A,B,C,D,E,Answer\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir() / "NEW.CSV", c.csv);
        EXPECT_EQ(import("NEW.CSV", "BANK.DAT"), *c.says ? 1 : 0);
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(dir() / "BANK.DAT"));  // not even an empty one
    }
}

TEST_F(CsvTest, ExportNeverWritesOverTheBank) {
    writeFile(dir() / "BANK.DAT", kOpen);
    // The link has another name but leads to the bank. Comparing names would not catch it, and
    // opening it for writing could empty the bank before it was read.
    fs::create_symlink("BANK.DAT", dir() / "LINK.CSV");
    EXPECT_EQ(exportTo("BANK.DAT", "LINK.CSV"), 1);
    EXPECT_EQ(exportTo("BANK.DAT", "BANK.DAT"), 1);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), kOpen);
}

// A bank's bytes that would steer a terminal reach one as the game's glyphs,
// and come back from them as the bank's bytes.
TEST_F(CsvTest, ExportToATerminalShowsControlBytesAsTheGamesGlyphs) {
    writeFile(dir() / "BANK.DAT", "\"N\"\r\n\"\x1b]0;PWN\x07 Q\",\"A\"\r\n");
    // A pseudo-terminal: what export writes to the slave side can be read back from the master.
    // O_NOCTTY keeps it from becoming the test's own controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // The slave side cannot be opened before it is unlocked.
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave, &raw);
    // Without raw mode the terminal would turn the LF of each CR LF into another CR LF, and the
    // comparison below would fail on the added bytes.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    EXPECT_EQ(exportTo("BANK.DAT", terminal), 0) << err_.str();
    // The slave is still open here, so a blocking read would wait for ever once the output is used
    // up; this way it returns -1 and ends the loop.
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string shown;
    char chunk[4096];
    for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;) shown.append(chunk, got);
    ::close(slave);
    ::close(master);
    // Esc (0x1B) shows as a left arrow and the bell (0x07) as a bullet; the text between them
    // stays as it is.
    EXPECT_EQ(shown, kHeader + "\"N\",\"\u2190]0;PWN\u2022 Q\",,,,,,\"A\"\r\n");

    // The same bank by way of a file: import must turn the glyphs back into the two control bytes.
    EXPECT_EQ(exportTo("BANK.DAT", "OUT.CSV"), 0);
    EXPECT_EQ(import("OUT.CSV", "NEW.DAT"), 0) << err_.str();
    EXPECT_EQ(readFile(dir() / "NEW.DAT"), readFile(dir() / "BANK.DAT"));
}

TEST_F(CsvTest, ImportRefusesABankTheGameMisreadsAndCompletesALastRecordItReadsWhole) {
    writeFile(dir() / "NEW.CSV", kHeader + "N,Q,,,,,,A\r\n");
    // A Y record with two of its seven fields. A row added here would be read as its missing
    // fields, so import refuses and leaves the bytes alone.
    writeFile(dir() / "BANK.DAT", "\"Y\"\r\n\"Q\",\"A\"");
    EXPECT_EQ(import("NEW.CSV", "BANK.DAT"), 1);
    EXPECT_NE(err_.str().find("record 1, byte 0: the last record"), std::string::npos);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), "\"Y\"\r\n\"Q\",\"A\"");

    // An N record with both its fields, lacking just the closing quote and the line end. Import
    // adds those first, so that the new record starts on its own line.
    writeFile(dir() / "BANK.DAT", "\"N\"\r\n\"Q\",\"B");
    EXPECT_EQ(import("NEW.CSV", "BANK.DAT"), 0);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), "\"N\"\r\n\"Q\",\"B\"\r\n\"N\"\r\n\"Q\",\"A\"\r\n");

    // Hidden behind a Ctrl+Z the new rows would never be asked.
    writeFile(dir() / "BANK.DAT", kOpen + "\x1a" + kOpen);
    EXPECT_EQ(import("NEW.CSV", "BANK.DAT"), 1);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), kOpen + "\x1a" + kOpen);
}

}  // namespace
}  // namespace questioneer
