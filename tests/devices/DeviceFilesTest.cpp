/*
 * Exercises DeviceFiles on real files in a temporary directory: opening by number and mode, the
 * text written by items and by print zones, buffering, appending, replacing a file whole, and the
 * error kind each failure gives. Tests write bytes directly, run operations through the numbered
 * files and read the bytes back from disk. Conditions that would disturb the test process, such as
 * a low handle limit, a read-only mount or a tiny file system, are set up in a child process or a
 * private mount namespace. These tests return a number per failed step, with 77 meaning that the
 * environment does not allow the test.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devices/DeviceFiles.h"
#include "fakes/PlantedName.h"
#include "fakes/TestSupport.h"
#include "host/PrivateMount.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using support::TempDirTest;

// A new fixture is built for each test, so open file numbers never pass from one test to the next.
// Within one test they do: a loop over cases has to close its number before using it again.
class DeviceFilesTest : public TempDirTest {
protected:
    DeviceFiles files;
};

TEST_F(DeviceFilesTest, FileNumbersAreOneTo255) {
    writeFile(dir() / "A.DAT", "1\r\n");
    // The file exists, so the number alone causes the failure. Numbers in range that are not open
    // give the same kind further down.
    EXPECT_FAILS_WITH(ErrorKind::BadFileNameOrNumber, files.openFile("A.DAT", 0, FileMode::Input));
    EXPECT_FAILS_WITH(ErrorKind::BadFileNameOrNumber,
                      files.openFile("A.DAT", 256, FileMode::Input));
    // Here the number is legal and the empty name is at fault, with the same error kind.
    EXPECT_FAILS_WITH(ErrorKind::BadFileNameOrNumber, files.openFile("", 1, FileMode::Input));
    files.openFile("A.DAT", 255, FileMode::Input);
    EXPECT_TRUE(files.isOpen(255));
    EXPECT_FAILS_WITH(ErrorKind::BadFileNameOrNumber, files.readItem(3));
    EXPECT_FAILS_WITH(ErrorKind::BadFileNameOrNumber, files.writeItems(0, {1.0f}, true));
    EXPECT_FAILS_WITH(ErrorKind::BadFileNameOrNumber, files.commit(4));
}

TEST_F(DeviceFilesTest, ANumberInUseOrAFileOpenElsewhereIsAlreadyOpen) {
    writeFile(dir() / "A.DAT", "1\r\n");
    files.openFile("A.DAT", 1, FileMode::Input);
    EXPECT_FAILS_WITH(ErrorKind::FileAlreadyOpen, files.openFile("B.DAT", 1, FileMode::Output));
    // Reading the same file twice is allowed, writing it while open is not.
    EXPECT_NO_THROW(files.openFile("a.dat", 2, FileMode::Input));
    EXPECT_FAILS_WITH(ErrorKind::FileAlreadyOpen, files.openFile("A.DAT", 3, FileMode::Append));
    EXPECT_FAILS_WITH(ErrorKind::FileAlreadyOpen, files.openFile("A.DAT", 3, FileMode::Output));
    // A hard link gives the same file a second name. The refusal shows that open files are
    // compared by identity and not by the name they were opened with.
    fs::create_hard_link(dir() / "A.DAT", dir() / "LINK.DAT");
    EXPECT_FAILS_WITH(ErrorKind::FileAlreadyOpen, files.openFile("LINK.DAT", 3, FileMode::Output));
    EXPECT_FALSE(files.isOpen(3));
    // A refused Output must not have emptied the file on the way to its failure.
    EXPECT_EQ(readFile(dir() / "A.DAT"), "1\r\n");
    files.closeAll();
    EXPECT_FALSE(files.isOpen(1));
    EXPECT_FALSE(files.isOpen(2));
    EXPECT_NO_THROW(files.openFile("A.DAT", 3, FileMode::Append));
}

TEST_F(DeviceFilesTest, OpeningFailures) {
    fs::create_directory(dir() / "SUB");
    writeFile(dir() / "PLAIN", "");
    // A missing file in an existing directory is FileNotFound, while a missing directory, or a
    // plain file used as one, is PathNotFound. Names are refused for their form, such as a second
    // dot or a wildcard, and the drive A: and the printer have a kind of their own. Output and
    // Append appear as well because they would otherwise create the missing file.
    struct Case {
        const char* name;
        FileMode mode;
        ErrorKind failure;
    } cases[] = {
        {"MISSING.DAT", FileMode::Input, ErrorKind::FileNotFound},
        {"NODIR\\MISSING.DAT", FileMode::Input, ErrorKind::PathNotFound},
        {"NODIR\\NEW.DAT", FileMode::Output, ErrorKind::PathNotFound},
        {"PLAIN\\NEW.DAT", FileMode::Append, ErrorKind::PathNotFound},
        {"SUB", FileMode::Input, ErrorKind::PathFileAccessError},
        {"SUB", FileMode::Output, ErrorKind::PathFileAccessError},
        {"SUB", FileMode::Append, ErrorKind::PathFileAccessError},
        {"A.B.C", FileMode::Output, ErrorKind::BadFileName},
        {"*.DAT", FileMode::Input, ErrorKind::BadFileName},
        {"A:QUIZ.DAT", FileMode::Input, ErrorKind::DeviceUnavailable},
        {"LPT1:", FileMode::Output, ErrorKind::DeviceUnavailable},
        {"lpt1:", FileMode::Output, ErrorKind::DeviceUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FAILS_WITH(c.failure, files.openFile(c.name, 5, c.mode));
        // A failed opening must leave the number free; the next case also depends on it, as all of
        // them use 5.
        EXPECT_FALSE(files.isOpen(5));
    }
}

TEST_F(DeviceFilesTest, AppendCreatesAMissingFileOutputEmptiesAnExistingOne) {
    files.openFile("NEW.DAT", 1, FileMode::Append);
    files.closeFile(1);
    EXPECT_TRUE(fs::exists(dir() / "NEW.DAT"));
    EXPECT_EQ(fs::file_size(dir() / "NEW.DAT"), 0u);

    writeFile(dir() / "OLD.DAT", "OLD CONTENTS");
    // The name is matched without regard to case, so this opens OLD.DAT, and it is emptied at the
    // opening and not at the first write.
    files.openFile("old.dat", 1, FileMode::Output);
    EXPECT_EQ(fs::file_size(dir() / "OLD.DAT"), 0u);
    files.writeItems(1, {"N"s}, true);
    files.closeFile(1);
    EXPECT_EQ(readFile(dir() / "OLD.DAT"), "\"N\"\r\n");
    // No second file may appear under the small-letter name. Where the file system itself ignores
    // case, old.dat does exist but is the same file, which the equivalent check allows.
    EXPECT_FALSE(fs::exists(dir() / "old.dat") &&
                 !fs::equivalent(dir() / "old.dat", dir() / "OLD.DAT"));
}

TEST_F(DeviceFilesTest, ClosingANumberThatIsNotOpenDoesNothing) {
    EXPECT_NO_THROW(files.closeFile(7));
    // Closing accepts even numbers that openFile would refuse.
    EXPECT_NO_THROW(files.closeFile(0));
    EXPECT_NO_THROW(files.closeFile(1000));
    EXPECT_NO_THROW(files.closeAll());
}

TEST_F(DeviceFilesTest, WrongDirectionFailures) {
    writeFile(dir() / "IN.DAT", "\"Y\"\r\n");
    files.openFile("IN.DAT", 1, FileMode::Input);
    files.openFile("OUT.DAT", 2, FileMode::Output);
    files.openFile("APP.DAT", 3, FileMode::Append);
    EXPECT_FAILS_WITH(ErrorKind::BadFileMode, files.writeItems(1, {"X"s}, true));
    EXPECT_FAILS_WITH(ErrorKind::BadFileMode, files.printText(1, "X", Ending::LineEnd));
    // The two directions fail differently: writing to an input file is a wrong mode, but reading
    // from an output or append file counts as reading past its end.
    EXPECT_FAILS_WITH(ErrorKind::InputPastEndOfFile, files.readItem(2));
    EXPECT_FAILS_WITH(ErrorKind::InputPastEndOfFile, files.readNumber(3));
    // The refused writes have not disturbed the input; its first item is still next.
    EXPECT_EQ(files.readItem(1), "Y");
}

TEST_F(DeviceFilesTest, OutputIsBufferedUntilCloseOrCommit) {
    files.openFile("BUF.DAT", 1, FileMode::Output);
    files.writeItems(1, {"A"s}, true);
    // The item is still in the buffer, so the file on disk is empty until commit writes it out.
    EXPECT_EQ(fs::file_size(dir() / "BUF.DAT"), 0u);
    files.commit(1);
    EXPECT_EQ(readFile(dir() / "BUF.DAT"), "\"A\"\r\n");
    files.writeItems(1, {"B"s}, true);
    files.closeFile(1);
    EXPECT_EQ(readFile(dir() / "BUF.DAT"), "\"A\"\r\n\"B\"\r\n");
    EXPECT_FALSE(files.isOpen(1));
}

TEST_F(DeviceFilesTest, PrintTextOnAFile) {
    struct Piece {
        std::string text;
        Ending ending;
    };
    // Zones in a file are 14 characters wide and columns count from 0. Zone always moves on, so 14
    // characters lead to column 28 and not to 14. There is no right edge: 75 characters get 9
    // blanks to reach column 84, and 200 stay on one line.
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        std::string bytes;
    } cases[] = {
        {"line", {{"HELLO", Ending::LineEnd}}, "HELLO\r\n"},
        {"nothing after", {{"A", Ending::None}, {"B", Ending::LineEnd}}, "AB\r\n"},
        {"zone",
         {{"A", Ending::Zone}, {"B", Ending::LineEnd}},
         "A" + std::string(13, ' ') + "B\r\n"},
        {"zone from column 0",
         {{"", Ending::Zone}, {"B", Ending::LineEnd}},
         std::string(14, ' ') + "B\r\n"},
        {"zone from a zone start",
         {{std::string(14, 'X'), Ending::Zone}, {"B", Ending::None}},
         std::string(14, 'X') + std::string(14, ' ') + "B"},
        {"answer key heading",
         {{"", Ending::Zone}, {"", Ending::Zone}, {"ANSWER KEY", Ending::LineEnd}},
         std::string(28, ' ') + "ANSWER KEY\r\n"},
        {"zones go on past 80",
         {{std::string(75, 'X'), Ending::Zone}, {"B", Ending::None}},
         std::string(75, 'X') + std::string(9, ' ') + "B"},
        {"column restarts on a new line",
         {{"ABC", Ending::LineEnd}, {"D", Ending::Zone}, {"E", Ending::None}},
         "ABC\r\nD" + std::string(13, ' ') + "E"},
        {"never wrapped",
         {{std::string(200, 'W'), Ending::LineEnd}},
         std::string(200, 'W') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Output empties what the case before left in the file.
        files.openFile("PRINT.DAT", 1, FileMode::Output);
        for (const Piece& p : c.pieces) files.printText(1, p.text, p.ending);
        files.closeFile(1);
        EXPECT_EQ(readFile(dir() / "PRINT.DAT"), c.bytes);
    }
}

TEST_F(DeviceFilesTest, AppendStartsAtTheFirstCtrlZOfTheLast128Bytes) {
    const std::string record = "\"N\"\r\n";
    struct Case {
        const char* what;
        // Some literals are split after \x1A because a hex escape takes in every hex digit that
        // follows: written together, the C and D of "CD" would become part of the escape.
        std::string before;
        std::string after;
    } cases[] = {
        {"empty file", "", record},
        {"no Ctrl+Z", "ABC\r\n", "ABC\r\n" + record},
        {"Ctrl+Z last", "ABC\r\n\x1A", "ABC\r\n" + record},
        {"Ctrl+Z with a longer tail", "ABC\r\n\x1A" + std::string(50, 'T'), "ABC\r\n" + record},
        {"first of two",
         "AB\x1A"
         "CD\x1A",
         "AB" + record},
        {"Ctrl+Z first byte of the last 128", "\x1A" + std::string(127, 'T'), record},
        {"Ctrl+Z just before the last 128", "\x1A" + std::string(128, 'T'),
         "\x1A" + std::string(128, 'T') + record},
        {"Ctrl+Z far back", "AB\x1A" + std::string(300, 'T'),
         "AB\x1A" + std::string(300, 'T') + record},
    };
    // The window is exactly 128 bytes. A Ctrl+Z with 127 bytes behind it is the first byte inside,
    // so the record replaces everything from there; with 128 bytes behind it, it lies just
    // outside, and the record goes to the real end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir() / "APP.DAT", c.before);
        files.openFile("APP.DAT", 1, FileMode::Append);
        files.writeItems(1, {"N"s}, true);
        files.closeFile(1);
        EXPECT_EQ(readFile(dir() / "APP.DAT"), c.after);
    }
}

TEST_F(DeviceFilesTest, AppendOpenedAndClosedWithoutWritingLeavesTheFile) {
    writeFile(dir() / "APP.DAT",
              "AB\x1A"
              "CD");
    // Opening alone must not cut the file at the Ctrl+Z; the cut belongs to the first data
    // written.
    files.openFile("APP.DAT", 1, FileMode::Append);
    files.closeFile(1);
    EXPECT_EQ(readFile(dir() / "APP.DAT"),
              "AB\x1A"
              "CD");
}

TEST_F(DeviceFilesTest, DiskFullOnDevFull) {
    // On Linux every write to /dev/full fails for lack of space. The name also shows that drive C:
    // stands for the root directory and that each part of a path is matched without regard to
    // case.
    files.openFile("C:\\DEV\\FULL", 1, FileMode::Output);
    files.writeItems(1, {"X"s}, true);
    EXPECT_FAILS_WITH(ErrorKind::DiskFull, files.commit(1));
    // The item only goes into the buffer, so this succeeds even after the failed commit; the close
    // then tries to write it out and fails.
    files.writeItems(1, {"Y"s}, true);
    EXPECT_FAILS_WITH(ErrorKind::DiskFull, files.closeFile(1));
    EXPECT_FALSE(files.isOpen(1));  // freed anyway
    files.openFile("\\dev\\full", 1, FileMode::Append);
    // More than the buffer holds is written at once.
    EXPECT_FAILS_WITH(ErrorKind::DiskFull, files.writeItems(1, {std::string(100000, 'B')}, true));
    // The write has already reported the full disk, and closing does not report it a second time.
    EXPECT_NO_THROW(files.closeFile(1));
}

// COLOR.DAT is replaced whole, by a rename: whatever a neighbour planted
// under the name is replaced, never followed, read or written through.
TEST_F(DeviceFilesTest, AReplacementNeverWritesThroughAPlantedName) {
    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        // Built anew for each kind of plant, so the intact check below concerns this plant alone.
        fakes::PlantedNeighbour n;
        fakes::WorkingDirectory here(n.shared());
        n.plant(plant, "COLOR.DAT");
        files.openReplacement("COLOR.DAT", 1);
        files.writeItems(1, {1.0f, 7.0f}, true);
        files.commit(1);
        files.closeFile(1);
        EXPECT_EQ(readFile("COLOR.DAT"), "1,7\r\n");
        EXPECT_FALSE(fs::is_symlink("COLOR.DAT"));
        EXPECT_TRUE(n.intact());
        // One entry in the directory means that no temporary file is left beside COLOR.DAT.
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
    }
}

// A file of the program's own name is read back through the descriptor
// that wrote it: whatever stands under the name by then is never read.
TEST_F(DeviceFilesTest, AnOwnFileIsReadBackThroughTheDescriptorThatWroteIt) {
    writeFile(dir() / "KEY.TMP", "\"LEFT BY AN ABANDONED RUN\"\r\n");
    // The last argument asks for the file to be emptied: the first item read back below is FIRST
    // and not the old line.
    files.openOwnFile("KEY.TMP", 6, true);
    files.writeItems(6, {"FIRST"s}, true);
    files.writeItems(6, {"SECOND"s}, true);
    writeFile(dir() / "OTHER", "\"PLANTED\"\r\n");
    // The rename puts another file under the name while number 6 still holds the one it wrote.
    fs::rename(dir() / "OTHER", dir() / "KEY.TMP");
    // Turns the file from writing to reading, starting at its first item. What was written must be
    // readable without a commit by the caller, and from here on writing is refused as a wrong
    // mode.
    files.readBack(6);
    EXPECT_EQ(files.readItem(6), "FIRST");
    EXPECT_EQ(files.readItem(6), "SECOND");
    EXPECT_FAILS_WITH(ErrorKind::InputPastEndOfFile, files.readItem(6));
    EXPECT_FAILS_WITH(ErrorKind::BadFileMode, files.writeItems(6, {"X"s}, true));
    files.closeFile(6);
    // Not emptied unless asked: the next opening adds to it.
    files.openOwnFile("KEY.TMP", 6, false);
    files.writeItems(6, {"MORE"s}, true);
    files.closeFile(6);
    // This opening goes by the name again, so it adds to the file that was renamed into place.
    EXPECT_EQ(readFile(dir() / "KEY.TMP"), "\"PLANTED\"\r\n\"MORE\"\r\n");
}

// A neighbour's link in a shared directory is never read or written
// through, in any mode; the user's own link is.
TEST_F(DeviceFilesTest, APlantedLinkIsNeverFollowed) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    for (const fakes::Plant plant : {fakes::Plant::LinkToVictim, fakes::Plant::DanglingLink}) {
        SCOPED_TRACE(fakes::plantName(plant));
        fakes::PlantedNeighbour n;
        fakes::WorkingDirectory here(n.shared());
        n.plant(plant, "COLOR.DAT");
        // Input must not read through the link, and Output and Append must neither change its
        // target nor create a missing one.
        for (const FileMode mode : {FileMode::Input, FileMode::Output, FileMode::Append}) {
            EXPECT_FAILS_WITH(ErrorKind::PathFileAccessError, files.openFile("COLOR.DAT", 1, mode));
            EXPECT_FALSE(files.isOpen(1));
        }
        EXPECT_TRUE(n.intact());
        // Removes the link itself and not what it points to, which frees the name for the user's
        // own link.
        fs::remove("COLOR.DAT");
        writeFile("MINE.DAT", "1,7\r\n");
        fs::create_symlink("MINE.DAT", "COLOR.DAT");
        files.openFile("COLOR.DAT", 1, FileMode::Input);
        EXPECT_EQ(files.readNumber(1), 1.0f);
        files.closeFile(1);
    }
}

TEST_F(DeviceFilesTest, TooManyFilesWhenTheHostHasNoHandleLeft) {
    writeFile(dir() / "A.DAT", "");
    // The lowered limit would hold for the rest of the test run, so it is set in a child process.
    int code = host::inChildProcess([] {
        auto handles = std::distance(fs::directory_iterator("/proc/self/fd"), {});
        // Leaves a few handles above those already open, so the first openings succeed and the
        // limit is reached well before 20.
        rlimit limit{static_cast<rlim_t>(handles + 3), static_cast<rlim_t>(handles + 3)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 77;
        DeviceFiles files;
        for (int n = 1; n <= 20; ++n) {
            try {
                files.openFile("A.DAT", n, FileMode::Input);
            } catch (const DeviceError& e) {
                // At least one file must have been opened before the failure; failing at once
                // would mean that the limit, not the number of open files, was the cause.
                return e.kind == ErrorKind::TooManyFiles && n > 1 ? 0 : 1;
            }
        }
        return 2;
    });
    if (code == 77) GTEST_SKIP() << "cannot start a child process";
    EXPECT_EQ(code, 0);
}

TEST_F(DeviceFilesTest, AReplacementTakesTheFilesPlaceAsItIsNamedOnDisk) {
    writeFile(dir() / "color.dat", "1,14\r\n");
    files.openReplacement("COLOR.DAT", 1);
    files.writeItems(1, {2.0f, 7.0f}, true);
    // Until the commit the old contents stay under the name; the new ones are not visible there.
    EXPECT_EQ(readFile(dir() / "color.dat"), "1,14\r\n");
    files.commit(1);
    files.closeFile(1);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir())) {
        names.push_back(entry.path().filename().string());
    }
    // The file keeps its small-letter name although it was opened in capitals, and nothing else is
    // left in the directory.
    EXPECT_EQ(names, std::vector<std::string>{"color.dat"});
    EXPECT_EQ(readFile(dir() / "color.dat"), "2,7\r\n");

    // Given up: the file as it was, nothing beside it.
    files.openReplacement("COLOR.DAT", 1);
    files.writeItems(1, {3.0f, 4.0f}, true);
    // Drops the new contents instead of committing them, together with whatever held them.
    files.abandon(1);
    EXPECT_EQ(readFile(dir() / "color.dat"), "2,7\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

// A read-only bind mount of dir/RO in a private mount namespace.
TEST_F(DeviceFilesTest, ReadOnlyPlaceRefusesWritingAndDeleting) {
    fs::create_directory(dir() / "RO");
    writeFile(dir() / "RO" / "BANK.DAT", "\"Y\"\r\n");
    std::string ro = (dir() / "RO").string();
    int code = host::inPrivateMountNamespace([&] {
        if (mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
        // Linux ignores the read-only flag on the first bind mount, so a second call has to
        // remount it read-only.
        if (mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return 77;
        }
        DeviceFiles files;
        // Turns the outcome of an action into a value that can be compared. An action that
        // succeeds gives IllegalFunctionCall, which none of the checks expects, so success counts
        // as a failed step.
        auto kind = [](auto action) {
            try {
                action();
            } catch (const DeviceError& e) {
                return e.kind;
            }
            return ErrorKind::IllegalFunctionCall;
        };
        if (kind([&] { files.openFile("RO\\BANK.DAT", 1, FileMode::Append); }) !=
            ErrorKind::PathFileAccessError)
            return 10;
        if (kind([&] { files.openFile("RO\\BANK.DAT", 1, FileMode::Output); }) !=
            ErrorKind::PathFileAccessError)
            return 11;
        if (kind([&] { files.openFile("RO\\NEW.DAT", 1, FileMode::Output); }) !=
            ErrorKind::PathFileAccessError)
            return 12;
        if (kind([&] { files.deleteFiles("RO\\BANK.DAT"); }) != ErrorKind::PathFileAccessError)
            return 13;
        if (kind([&] { files.deleteFiles("RO\\*.*"); }) != ErrorKind::PathFileAccessError)
            return 14;
        // Reading must still work there, and the item also shows that the refused openings and
        // deletions left the file alone.
        files.openFile("RO\\BANK.DAT", 1, FileMode::Input);
        if (files.readItem(1) != "Y") return 15;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no private mount namespace with a read-only bind mount here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(dir() / "RO" / "BANK.DAT"), "\"Y\"\r\n");
}

// A 64 KiB tmpfs in a private mount namespace: a write that does not fit
// cuts the file back to what it was when the append started, hidden bytes
// behind the Ctrl+Z included; both at a commit and when a full buffer is
// written out.
TEST_F(DeviceFilesTest, FailedWriteCutsAnAppendBack) {
    fs::create_directory(dir() / "SMALL");
    std::string small = (dir() / "SMALL").string();
    int code = host::inPrivateMountNamespace([&] {
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
        // The bytes from the Ctrl+Z on are what an append would cut off at its first write, so
        // they are the part most easily lost when the write fails.
        const std::string before =
            "\"N\"\r\n\"Q\",\"A\"\r\n\x1A"
            "TAIL";
        auto put = [&](const std::string& name, const std::string& bytes) {
            FILE* f = fopen((small + "/" + name).c_str(), "wb");
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        };
        auto get = [&](const std::string& name) {
            FILE* f = fopen((small + "/" + name).c_str(), "rb");
            // The buffer holds 128 KiB, twice the size of the mount, so a file there is always
            // read whole.
            std::string bytes(1 << 17, '\0');
            bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
            fclose(f);
            return bytes;
        };
        put("BANK.DAT", before);
        // With 40000 of 65536 bytes taken, the 30000 bytes of the first append cannot fit.
        put("FILLER", std::string(40000, 'F'));
        DeviceFiles files;

        files.openFile("SMALL\\BANK.DAT", 1, FileMode::Append);
        // This stays in the buffer and must not fail, which is why it stands outside the try; the
        // failure belongs to the commit.
        files.writeItems(1, {std::string(30000, 'A')}, true);
        try {
            files.commit(1);
            return 10;
        } catch (const DeviceError& e) {
            if (e.kind != ErrorKind::DiskFull) return 11;
        }
        files.closeFile(1);
        if (get("BANK.DAT") != before) return 12;

        files.openFile("SMALL\\BANK.DAT", 1, FileMode::Append);
        try {
            // An item larger than the buffer is written out during the call itself, so here
            // writeItems has to fail and cut the file back.
            files.writeItems(1, {std::string(70000, 'B')}, true);
            return 13;
        } catch (const DeviceError& e) {
            if (e.kind != ErrorKind::DiskFull) return 14;
        }
        files.closeFile(1);
        if (get("BANK.DAT") != before) return 15;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace";
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace questioneer
