// The file a printout is kept in: never another's, whole, and gone once the
// printout was handed over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/TempDir.h"
#include "platform/KeptPrintout.h"

namespace questioneer {
namespace {

using fakes::TempDir;
using fakes::WorkingDirectory;

TEST(KeptPrintout, KeptUnderTheFirstFreeNameAndNeverOverAFile) {
    TempDir dir;
    WorkingDirectory here(dir.path());
    dir.write("PRINT001.TXT", "A USER'S OWN FILE");
    KeptPrintout printout;
    printout.append("  1.  Q\r\n");
    printout.append("\r\n");
    ASSERT_TRUE(printout.secure("  1.  Q\r\n\r\n"));
    EXPECT_EQ(printout.keep(), "PRINT002.TXT");
    EXPECT_EQ(dir.read("PRINT002.TXT"), "  1.  Q\r\n\r\n");
    EXPECT_EQ(dir.read("PRINT001.TXT"), "A USER'S OWN FILE");

    // The next printout starts a file of its own, which goes once it was
    // handed over.
    printout.append("SECOND\r\n");
    EXPECT_TRUE(dir.exists("PRINT003.TXT"));
    ASSERT_TRUE(printout.secure("SECOND\r\n"));
    printout.discard();
    EXPECT_FALSE(dir.exists("PRINT003.TXT"));
    EXPECT_EQ(dir.read("PRINT002.TXT"), "  1.  Q\r\n\r\n");
}

TEST(KeptPrintout, WhereNoFileCanBeWrittenItSaysWhy) {
    // Nothing can be created in /proc, not even by root.
    WorkingDirectory here("/proc");
    KeptPrintout printout;
    printout.append("LOST\r\n");
    EXPECT_FALSE(printout.secure("LOST\r\n"));
    EXPECT_TRUE(printout.why().starts_with("cannot write PRINT001.TXT: ")) << printout.why();
    printout.discard();
}

}  // namespace
}  // namespace questioneer
