// Every way out of a run goes through one teardown: a print job in progress
// reaches the printer, the files are closed and the tune is stopped.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "harness/RunHelpers.h"
#include "shell/Steps.h"

namespace questioneer::harness {
namespace {

// A printing run cut short: "HELLO" sent to the printer, a file left open.
void printingCutShort(Program& p) {
    p.files.openFile("LPT1:", 3, FileMode::Output);
    p.files.printText(3, "HELLO", Ending::LineEnd);
    p.files.openFile("KEEP.TXT", 4, FileMode::Output);
    p.print.active = true;
}

TEST(Teardown, EveryWayOutFinishesThePrintJobClosesTheFilesAndStopsTheTune) {
    struct Case {
        const char* way;
        std::function<void(ScriptedRun&)> leave;
        bool ends;
    } cases[] = {
        {"quit", [](ScriptedRun& run) { run.press(F(10)); }, true},
        {"clearing restart",
         [](ScriptedRun& run) {
             openViewer(run);
             run.press(F(9));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        TempDir dir;
        dir.write("COLOR.DAT", "1,14\r\n");
        ScriptedRun run{dir,
                        ScriptedRun::Options{}.startingAt(Next{dataFileEntry}, printingCutShort)};
        run.speaker().clear();
        c.leave(run);
        EXPECT_EQ(run.ended(), c.ends);
        ASSERT_EQ(run.printer().jobs(), std::vector<std::string>{"HELLO\r\n"});
        EXPECT_FALSE(run.program().print.active);
        EXPECT_FALSE(run.program().files.isOpen(3));
        EXPECT_FALSE(run.program().files.isOpen(4));
        EXPECT_EQ(run.speakerStops(), 1);
    }
}

TEST(Teardown, TheReportOfAnUnhandledFailureEndsThroughIt) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    ScriptedRun run{dir, ScriptedRun::Options{}.startingAt(Next{dataFileEntry}, printingCutShort)};
    openViewer(run);
    dir.remove("COLOR.DAT");
    run.press(F(9));  // the restart cannot read the colours: the report
    run.press(ch('X'));
    ASSERT_TRUE(run.ended());
    EXPECT_EQ(run.printer().jobs(), std::vector<std::string>{"HELLO\r\n"});
    EXPECT_EQ(run.displayRestores(), 1);
}

}  // namespace
}  // namespace questioneer::harness
