// Names that would make open(2) wait for ever: a FIFO stands where the
// program expects a file. The screen goes on at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness/RunHelpers.h"

namespace questioneer::harness {
namespace {

TEST(NamedPipe, ColourFileThatIsAFifoCountsAsUnreadable) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir.path() / "COLOR.DAT").c_str(), 0666), 0);
    ScriptedRun run{dir};
    EXPECT_EQ(run.row(3), "║             QUESTIONEER              ║");
    run.press(ch('X'));
    EXPECT_EQ(run.row(1), padded("INITIAL COLOR FORMAT FILE NOT FOUND"));
    run.press(ch('X'));
    EXPECT_TRUE(onDataFileEntry(run)) << run.dump();
}

TEST(NamedPipe, BankThatIsAFifoIsNoBank) {
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    ASSERT_EQ(mkfifo((dir.path() / "PIPE.DAT").c_str(), 0666), 0);
    ScriptedRun run{dir};
    leaveTitle(run);
    run.type("PIPE");
    run.press(enter());
    EXPECT_TRUE(onCreateOffer(run)) << run.dump();
}

}  // namespace
}  // namespace questioneer::harness
