// The command line of the program itself: each command and option reaches
// its command, --help and --version print and exit 0, a wrong command line
// exits 2.
#include <gtest/gtest.h>

#include <string>

#include "ToolRun.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

using support::TempDirTest;

class CliTest : public TempDirTest {
protected:
    // Returns what the program printed and its exit code. The error cases below match on that same
    // text, so it has to include the error messages.
    static std::pair<std::string, int> run(const std::string& arguments) {
        return runBankTool(arguments);
    }
};

// Checks the wiring from command line to command; what the commands do in detail is left to the
// tests that call them directly.
TEST_F(CliTest, EachCommandAndOptionReachesItsCommand) {
    writeFile(
        dir() / "BANK.DAT",
        "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n"
        "\"Y\"\r\n\"WHICH IS A PLANET?\",\"MOON\",\"MARS\",\"SUN\",\"COMET\",\"STAR\",\"B\"\r\n");
    // The order of the cases matters, as they run in one directory: export -o writes the OUT.CSV
    // that import reads, and import makes the NEW.DAT that delete then shortens from two records
    // to one.
    const struct {
        const char* arguments;
        int code;
        const char* begins;
    } cases[] = {
        {"--version", 0, "questioneer-bank "},
        {"--help", 0, "questioneer-bank: checks, repairs"},
        {"list --help", 0, "Show the questions"},
        {"check BANK.DAT", 0, "BANK.DAT: 2 records: 1 multiple-choice, 1 open\n"},
        {"list --type n BANK.DAT", 0, "1. WHO WROTE HAMLET?\n"},
        {"list --grep planet BANK.DAT", 0, "2. WHICH IS A PLANET?\n"},
        {"export BANK.DAT", 0, "type,question,a,b,c,d,e,answer\r\n\"N\",\"WHO WROTE HAMLET?\""},
        {"export -o OUT.CSV BANK.DAT", 0, ""},
        {"import OUT.CSV NEW.DAT", 0, "added 2 questions to NEW.DAT, which now holds 2\n"},
        {"delete NEW.DAT 1", 0, "deleted 1 record; NEW.DAT now holds 1;"},
        {"repair BANK.DAT", 0, "the end of the bank needs no repair\n"},
        {"stats BANK.DAT", 0, "Statistics of /"},
        {"", 2, "A subcommand is required"},
        {"list --type X BANK.DAT", 2, "--type: X not in {Y,N}"},
        {"delete BANK.DAT", 2, "N is required"},
        {"check", 2, "BANK is required"},
        {"check MISSING.DAT", 2, "questioneer-bank: cannot open MISSING.DAT"},
        {"stats NO/SUCH.DAT", 2, "questioneer-bank: NO/SUCH.DAT: No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto [out, code] = run(c.arguments);
        EXPECT_EQ(code, c.code) << out;
        // Just the beginning is compared, since some outputs go on with a version or a path.
        EXPECT_TRUE(out.starts_with(c.begins)) << out;
    }
    // The export to a file has no expected text above, so its result is checked here: the header
    // line is 30 characters and CR LF, 32 bytes.
    EXPECT_EQ(readFile(dir() / "OUT.CSV").substr(0, 32), "type,question,a,b,c,d,e,answer\r\n");
}

}  // namespace
}  // namespace questioneer
