// The file a printout is kept in: never another's, whole, and gone once the
// printout was handed over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fakes/PlantedName.h"
#include "fakes/TempDir.h"
#include "host/PrivateMount.h"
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

// A printout whose file missed bytes (the disk filled part way) is no copy:
// once there is room again it is written whole before it counts as kept.
TEST(KeptPrintout, AFileThatMissedBytesIsWrittenAgainWholeBeforeItCounts) {
    TempDir dir;
    const std::string small = (dir.path() / "SMALL").string();
    std::filesystem::create_directory(small);
    std::string printout;
    for (int i = 0; i < 400; ++i) printout += "  " + std::to_string(i) + ".  A QUESTION\r\n";
    const int code = host::inPrivateMountNamespace([&] {
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) return 77;
        WorkingDirectory here(small);
        // All but a little room is taken.
        std::ofstream(small + "/FILLER", std::ios::binary) << std::string(12 * 1024, 'F');
        KeptPrintout kept;
        for (std::size_t at = 0; at < printout.size(); at += 100)
            kept.append(printout.substr(at, 100));
        if (kept.secure(printout)) return 10;  // there is no room for it
        std::filesystem::remove(small + "/FILLER");
        if (!kept.secure(printout)) return 11;
        const std::string name = kept.keep();
        std::ifstream in(small + "/" + name, std::ios::binary);
        const std::string held{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        return held == printout ? 0 : 12;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace";
    EXPECT_EQ(code, 0);
}

// A neighbour's link or file under PRINT001.TXT is passed over, and the
// printout is readable by the user alone.
TEST(KeptPrintout, APlantedNameIsPassedOverAndThePrintoutIsTheUsersAlone) {
    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        fakes::PlantedNeighbour n;
        WorkingDirectory here(n.shared());
        n.plant(plant, "PRINT001.TXT");
        KeptPrintout kept;
        kept.append("ANSWER KEY\r\n");
        ASSERT_TRUE(kept.secure("ANSWER KEY\r\n")) << kept.why();
        EXPECT_EQ(kept.keep(), "PRINT002.TXT");
        struct stat st {};
        ASSERT_EQ(stat("PRINT002.TXT", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(n.intact());
    }
}

}  // namespace
}  // namespace questioneer
