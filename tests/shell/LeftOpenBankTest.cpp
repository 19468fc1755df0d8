// A bank that one screen left open never stands in the way of the next: a
// game left through F2 and T, or through a restart that keeps the files, and
// a printing run that ends in such a restart, all come back to the data file
// entry screen with the bank closed, so that the same bank can be extended
// and printed at once; and the editor's error screen closes the bank under
// whatever number it is open.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "harness/RunHelpers.h"
#include "shell/Steps.h"

namespace questioneer::harness {
namespace {

const std::string kChoice =
    "\"Y\"\r\n\"WHICH IS RED?\",\"SKY\",\"BLOOD\",\"SNOW\",\"COAL\",\"GRASS\",\"B\"\r\n";
const std::string kNewRecord = "\"N\"\r\n\"TWO AND TWO?\",\"FOUR\"\r\n";

struct Way {
    const char* name;
    bool colorFile;  // a restart clears only when COLOR.DAT was there at start-up
    std::function<void(ScriptedRun&)> leave;  // from the main menu back to data file entry
};

const Way kWays[] = {
    {"a game left with F2 and T", true,
     [](ScriptedRun& run) {
         run.press({ch('G'), F(2), ch('T')});
     }},
    {"a game left with F2 and T, no COLOR.DAT", false,
     [](ScriptedRun& run) {
         run.press({ch('G'), F(2), ch('T')});
     }},
    {"a game left with F9, no COLOR.DAT", false,
     [](ScriptedRun& run) {
         run.press({ch('G'), F(9)});
     }},
    {"a printing run, no COLOR.DAT", false,
     [](ScriptedRun& run) {
         run.press({ch('P'), ch('X')});
     }},
};

// The main menu of QUIZ.DAT, reached from the start of a run.
void toMainMenu(ScriptedRun& run) {
    run.type("QUIZ");
    run.press(enter());
}

TEST(LeftOpenBank, EveryWayBackToDataFileEntryLetsTheSameBankBeSavedIntoAndPrinted) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        if (way.colorFile) dir.write("COLOR.DAT", "1,14\r\n");
        dir.write("QUIZ.DAT", kChoice);
        ScriptedRun run{dir};
        leaveTitle(run);
        toMainMenu(run);
        ASSERT_TRUE(onMainMenu(run)) << run.dump();
        way.leave(run);
        ASSERT_TRUE(onDataFileEntry(run)) << run.dump();

        // A question typed for the same bank is saved.
        toMainMenu(run);
        run.press(ch('Q'));
        enterOpen(run, "two and two?", "four");
        EXPECT_TRUE(onEmptyEditor(run)) << run.dump();
        EXPECT_EQ(dir.read("QUIZ.DAT"), kChoice + kNewRecord);

        // The way again, and then printing the same bank prints it.
        run.press(F(9));
        toMainMenu(run);
        way.leave(run);
        ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
        const int jobsBefore = run.printer().finishes();
        toMainMenu(run);
        run.press({ch('P'), ch('X')});
        ASSERT_TRUE(onDataFileEntry(run)) << run.dump();
        ASSERT_EQ(run.printer().finishes(), jobsBefore + 1);
        const std::string& job = run.printer().jobs().back();
        EXPECT_NE(job.find("  1.  WHICH IS RED?"), std::string::npos) << job;
        EXPECT_NE(job.find("  2.  TWO AND TWO?"), std::string::npos) << job;
    }
}

// The bank open for reading under a number of no screen's (as a file left
// open by some earlier screen would be): the save fails, and the error
// screen closes it, so that the next save goes through.
TEST(LeftOpenBank, TheEditorsErrorScreenClosesTheBankUnderAnyNumber) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    dir.write("QUIZ.DAT", kChoice);
    ScriptedRun run{dir, ScriptedRun::Options{}.startingAt(Next{dataFileEntry}, [](Program& p) {
                        p.colors = {1, 14};
                        p.files.openFile("QUIZ.DAT", 99, FileMode::Input);
                    })};
    toMainMenu(run);
    run.press(ch('Q'));
    enterOpen(run, "lost?", "yes");
    ASSERT_EQ(run.row(3), padded("EDIT ABORTED!!!!")) << run.dump();
    run.press(ch('X'));
    EXPECT_FALSE(run.program().files.isOpen(99));
    toMainMenu(run);
    run.press(ch('Q'));
    enterOpen(run, "two and two?", "four");
    EXPECT_TRUE(onEmptyEditor(run)) << run.dump();
    EXPECT_EQ(dir.read("QUIZ.DAT"), kChoice + kNewRecord);
}

}  // namespace
}  // namespace questioneer::harness
