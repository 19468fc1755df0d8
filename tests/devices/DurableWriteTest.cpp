// The durable-write module: names the program chooses itself are never
// followed or written through when a neighbour planted something there,
// side files take the first free name, and a replacement leaves the old
// file or the whole new one, with at most one file aside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "devices/DurableWrite.h"
#include "fakes/PlantedName.h"
#include "fakes/TestSupport.h"
#include "host/PrivateMount.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using durable::WriteFailure;
using durable::WriteStep;
using fakes::PlantedNeighbour;

// Runs the durable-write calls on real files, then judges them by reading the bytes back and by
// the step, path or errno a WriteFailure carries. The tests with another user's files repeat the
// same calls for each plant in kPlants, with a fresh PlantedNeighbour each time, and skip where
// such planting is not possible. Scopes matter here: a lock or an uncommitted Replacement ends
// with its block, before the next check looks at the file. The append test does its disk-full part
// in a private mount namespace and gets the outcome back as a number.
class DurableWriteTest : public support::TempDirTest {};

// The step of the WriteFailure `action` throws.
template <typename F>
WriteStep failedStep(F action) {
    try {
        // Only a WriteFailure is turned into a step; an exception of another type leaves the
        // helper.
        action();
    } catch (const WriteFailure& e) {
        return e.step();
    }
    // ADD_FAILURE marks the test failed but does not leave the function, so a value is still
    // needed. Even a caller that expects Open fails here.
    ADD_FAILURE() << "no WriteFailure was thrown";
    return WriteStep::Open;
}

TEST_F(DurableWriteTest, APlantedNameIsPassedOverForTheFirstFreeSideName) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        PlantedNeighbour n;
        n.plant(plant, "BANK.DAT.TORN");
        const std::string bank = (n.shared() / "BANK.DAT").string();
        for (const auto use : {durable::SideUse::New, durable::SideUse::AddToOwn}) {
            durable::SideFile side = durable::openSideFile(bank, ".TORN", use);
            EXPECT_EQ(side.path, bank + ".2.TORN");
            durable::writeAll(side.fd.get(), "KEPT", side.path);
            side.fd.close();
            EXPECT_EQ(readFile(side.path), "KEPT");
            // Frees the name for the second use; otherwise AddToOwn would meet the file that New
            // has just made.
            fs::remove(side.path);
        }
        EXPECT_TRUE(n.intact());
        // lstat looks at the name itself and not at what a link leads to, so a planted link
        // swapped for a file of the user's own would show by its owner.
        struct stat st {};
        ASSERT_EQ(lstat((n.shared() / "BANK.DAT.TORN").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, PlantedNeighbour::kOtherUser);
    }
}

TEST_F(DurableWriteTest, ADirectoryUnderASideNameIsPassedOverAndNoFreeNameIsNamed) {
    std::filesystem::create_directory("BANK.DAT.TORN");
    for (const auto use : {durable::SideUse::New, durable::SideUse::AddToOwn}) {
        EXPECT_EQ(durable::openSideFile("BANK.DAT", ".TORN", use).path, "BANK.DAT.2.TORN");
        fs::remove("BANK.DAT.2.TORN");
    }
    // The plain name is already taken by the directory above, so filling 2 up to and including
    // kMaxSideNames leaves no candidate.
    for (int i = 2; i <= durable::kMaxSideNames; ++i) {
        fs::create_directory(durable::sideName("BANK.DAT", ".TORN", i));
    }
    try {
        durable::openSideFile("BANK.DAT", ".TORN", durable::SideUse::AddToOwn);
        ADD_FAILURE() << "a side name was had";
    } catch (const WriteFailure& e) {
        // The failure names the plain side name, not the last numbered one tried.
        EXPECT_EQ(e.path(), "BANK.DAT.TORN");
        EXPECT_EQ(durable::errorKindOf(e), ErrorKind::PathFileAccessError);
    }
}

TEST_F(DurableWriteTest, ASideFileOfTheUsersOwnIsAddedToOnlyWhenAsked) {
    writeFile("BANK.DAT.TORN", "FIRST\r\n");
    durable::SideFile added =
        durable::openSideFile("BANK.DAT", ".TORN", durable::SideUse::AddToOwn);
    EXPECT_EQ(added.path, "BANK.DAT.TORN");
    EXPECT_FALSE(added.created);
    // The test does not seek, so the handle itself must write at the end: 7 bytes are there and 8
    // more follow them.
    durable::writeAll(added.fd.get(), "SECOND\r\n", added.path);
    EXPECT_EQ(readFile("BANK.DAT.TORN"), "FIRST\r\nSECOND\r\n");

    // New passes over even a file of the user's own, where AddToOwn has just taken it.
    durable::SideFile fresh = durable::openSideFile("BANK.DAT", ".TORN", durable::SideUse::New);
    EXPECT_EQ(fresh.path, "BANK.DAT.2.TORN");
    EXPECT_TRUE(fresh.created);
    fs::remove("BANK.DAT.TORN");
    fs::remove("BANK.DAT.2.TORN");
}

TEST_F(DurableWriteTest, AFileOfAFixedNameIsOpenedOnlyWhenItIsTheUsersOwn) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        PlantedNeighbour n;
        const std::string name = (n.shared() / "ASDFJKLH.QWE").string();
        n.plant(plant, "ASDFJKLH.QWE");
        // The refusal must not depend on whether the call may create the file, since the name is
        // taken either way.
        for (const bool create : {true, false}) {
            EXPECT_EQ(failedStep([&] { durable::openOwnFile(name, O_RDWR | O_APPEND, create); }),
                      WriteStep::Refused);
        }
        EXPECT_TRUE(n.intact());
    }
    PlantedNeighbour n;
    const std::string name = (n.shared() / "ASDFJKLH.QWE").string();
    bool created = false;
    durable::FileHandle fd = durable::openOwnFile(name, O_RDWR, true, 0600, &created);
    EXPECT_TRUE(created);
    struct stat st {};
    // fstat asks about the file that was opened, whatever its name leads to by now.
    ASSERT_EQ(fstat(fd.get(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file exists by now, so the call has to set the flag back to false; it still holds true
    // from the first open.
    fd = durable::openOwnFile(name, O_RDWR, true, 0600, &created);
    EXPECT_FALSE(created);
    // A second name for the file makes it no longer the program's alone.
    fs::create_hard_link(name, n.shared() / "SECOND");
    // Owner and type are still right; the link count of 2 alone brings the refusal.
    EXPECT_EQ(failedStep([&] { durable::openOwnFile(name, O_RDWR, true); }), WriteStep::Refused);
}

TEST_F(DurableWriteTest, TheTargetHoldsTheOldBytesUntilTheCommitAndNothingIsLeftAside) {
    writeFile("COLOR.DAT", "1,7\r\n");
    {
        // Leaves its block without a commit, so the destructor has to drop the aside file and keep
        // the target.
        durable::Replacement given("COLOR.DAT");
        given.write("2,3\r\n");
        EXPECT_EQ(readFile("COLOR.DAT"), "1,7\r\n");
    }
    EXPECT_EQ(readFile("COLOR.DAT"), "1,7\r\n");
    EXPECT_FALSE(fs::exists("./.COLOR.DAT.new"));
    durable::Replacement r("COLOR.DAT");
    r.write("2,3\r\n");
    r.commit();
    EXPECT_EQ(readFile("COLOR.DAT"), "2,3\r\n");
    // Counts the whole directory, so an aside file left under any other name would show too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(DurableWriteTest, AnAsideFileAKillLeftIsTakenOverAndAPlantedOneIsPassedOver) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    // Longer than the new content on purpose: 29 bytes against 5, so a file taken over without
    // being emptied would leave a tail in BANK.DAT.
    writeFile(".BANK.DAT.new", "HALF A BANK FROM A KILLED RUN");
    durable::Replacement r("BANK.DAT");
    r.write("NEW\r\n");
    r.commit();
    EXPECT_EQ(r.asidePath(), "./.BANK.DAT.new");
    EXPECT_EQ(readFile("BANK.DAT"), "NEW\r\n");
    EXPECT_FALSE(fs::exists(".BANK.DAT.new"));

    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        PlantedNeighbour n;
        n.plant(plant, ".COLOR.DAT.new");
        durable::Replacement planted((n.shared() / "COLOR.DAT").string());
        planted.write("1,7\r\n");
        planted.commit();
        // The number goes before the .new ending, as it does with side names.
        EXPECT_EQ(planted.asidePath(), (n.shared() / ".COLOR.DAT.2.new").string());
        EXPECT_EQ(readFile(n.shared() / "COLOR.DAT"), "1,7\r\n");
        EXPECT_TRUE(n.intact());
    }
}

// Appending under the lock every save takes: a holder keeps it, a directory
// is no file, and an append that does not fit leaves the file as it was.
TEST_F(DurableWriteTest, AnAppendUnderTheLockIsWholeOrNothing) {
    writeFile("BANK.DAT", "OLD\r\n");
    // The deadline is a point in time, not a span, so each call needs a new one.
    const auto soon = [] {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    };
    {
        durable::FileHandle holder = durable::openLocked("BANK.DAT", O_RDWR, soon());
        // Both opens are in one process, where fcntl's per-process record locks would not clash;
        // the lock has to hold between two handles too.
        EXPECT_EQ(failedStep([&] { durable::openLocked("BANK.DAT", O_RDWR, soon()); }),
                  WriteStep::Lock);
    }
    fs::create_directory("DIR.DAT");
    // The system lets a directory be opened read-only, so the refusal has to come from a check of
    // the file type.
    EXPECT_EQ(failedStep([&] { durable::openLocked("DIR.DAT", O_RDONLY, soon()); }),
              WriteStep::Refused);
    const std::string small = (dir() / "SMALL").string();
    fs::create_directory(small);
    // Results: 77 no mount, 10 the oversized append went through, 11 an error other than ENOSPC,
    // 12 wrong bytes afterwards, 0 all well.
    const int code = host::inPrivateMountNamespace([&] {
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) return 77;
        writeFile(small + "/BANK.DAT", "OLD\r\n");
        durable::FileHandle fd = durable::openLocked(small + "/BANK.DAT", O_RDWR, soon());
        // The offset is the file's present end: 5 bytes of OLD and its line end, then 10 after
        // this append.
        durable::appendAt(fd.get(), 5, "NEW\r\n", small + "/BANK.DAT");
        try {
            // 64 KiB cannot fit in 16 KiB, but a first part can, so the file must be cut back to
            // 10 bytes.
            durable::appendAt(fd.get(), 10, std::string(64 * 1024, 'X'), small + "/BANK.DAT");
            return 10;
        } catch (const WriteFailure& e) {
            if (e.error() != ENOSPC) return 11;
        }
        return readFile(small + "/BANK.DAT") == "OLD\r\nNEW\r\n" ? 0 : 12;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace";
    EXPECT_EQ(code, 0);
}

TEST_F(DurableWriteTest, AFailureSaysWhatAndMapsToTheGamesKinds) {
    const WriteFailure full(WriteStep::Write, "/x/BANK.DAT", ENOSPC);
    EXPECT_STREQ(full.what(), "cannot write /x/BANK.DAT: No space left on device");
    EXPECT_EQ(durable::errorKindOf(full), ErrorKind::DiskFull);
    // No system call failed, so the errno is 0 and the text carries no system message.
    const WriteFailure refused(WriteStep::Refused, "/x/BANK.DAT.BAK", 0);
    EXPECT_STREQ(refused.what(),
                 "/x/BANK.DAT.BAK is not a regular file of your own; it is left as it is");
    EXPECT_EQ(durable::errorKindOf(refused), ErrorKind::PathFileAccessError);
    // A name that could steer a terminal is named escaped.
    const WriteFailure hostile(WriteStep::Write, "/x/\x1b]2;X\a.DAT", EIO);
    // ESC and BEL become a backslash, x and two capital hex digits; the printable bytes between
    // them stay.
    EXPECT_STREQ(hostile.what(), "cannot write /x/\\x1B]2;X\\x07.DAT: Input/output error");
    // The errno is 0 here, so the kind follows from the Lock step alone.
    EXPECT_FAILS_WITH(ErrorKind::FileAlreadyOpen,
                      durable::rethrowAsDeviceError(WriteFailure(WriteStep::Lock, "B", 0), "save"));
}

}  // namespace
}  // namespace questioneer
