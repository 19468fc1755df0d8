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
    static std::pair<std::string, int> run(const std::string& arguments) {
        return runBankTool(arguments);
    }
};

TEST_F(CliTest, EachCommandAndOptionReachesItsCommand) {
    writeFile(
        dir() / "BANK.DAT",
        "\"N\"\r\n\"WHO WROTE HAMLET?\",\"SHAKESPEARE\"\r\n"
        "\"Y\"\r\n\"WHICH IS A PLANET?\",\"MOON\",\"MARS\",\"SUN\",\"COMET\",\"STAR\",\"B\"\r\n");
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
        {"export --format quizlet --term-sep comma BANK.DAT", 0, "WHO WROTE HAMLET?,SHAKESPEARE\n"},
        {"export --format kvtml -o OUT.KVTML BANK.DAT", 0, ""},
        {"import --reverse --skip-bad OUT.KVTML REV.DAT", 1, "OUT.KVTML:"},
        {"import --format anki --fold OUT.KVTML ANKI.DAT", 1, "OUT.KVTML:"},
        {"delete NEW.DAT 1", 0, "deleted 1 record; NEW.DAT now holds 1;"},
        {"repair BANK.DAT", 0, "the end of the bank needs no repair\n"},
        {"stats BANK.DAT", 0, "Statistics of /"},
        {"list --grep nothing BANK.DAT", 1, ""},
        {"", 2, "questioneer-bank: a command is needed: check, repair,"},
        {"frobnicate BANK.DAT", 2, "questioneer-bank: unknown command 'frobnicate'\n"},
        {"\"$(printf '\\033]2;X\\007')\"", 2,
         "questioneer-bank: unknown command '\\x1B]2;X\\x07'\n"},
        {"list --type X BANK.DAT", 2, "questioneer-bank: --type: X not in {Y,N}"},
        {"delete BANK.DAT", 2, "questioneer-bank: N is required"},
        {"check", 2, "questioneer-bank: BANK is required"},
        {"check MISSING.DAT", 2,
         "questioneer-bank: cannot open MISSING.DAT: No such file or directory\n"},
        {"stats MISSING.DAT", 2,
         "questioneer-bank: cannot open MISSING.DAT: No such file or directory\n"},
        {"stats NO/SUCH.DAT", 2,
         "questioneer-bank: cannot open NO/SUCH.DAT: No such file or directory\n"},
        {"check \"$(printf '\\033]2;X\\007.DAT')\"", 2,
         "questioneer-bank: cannot open \\x1B]2;X\\x07.DAT:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto [out, code] = run(c.arguments);
        EXPECT_EQ(code, c.code) << out;
        EXPECT_TRUE(out.starts_with(c.begins)) << out;
    }
    EXPECT_EQ(readFile(dir() / "OUT.CSV").substr(0, 32), "type,question,a,b,c,d,e,answer\r\n");
}

}  // namespace
}  // namespace questioneer
