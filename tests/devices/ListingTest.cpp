/*
 * Checks how DeviceFiles lists and deletes files by DOS-style specs, against real files in a
 * temporary directory. Listing tests run listFiles on a test console and compare screen rows: the
 * current directory first, then entries in 18-column cells, then the free byte count. Delete tests
 * call deleteFiles and look at the disk afterwards. Both cover case-blind matching, wildcards, and
 * which error arises before or after something has been written or removed.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <regex>
#include <string>

#include "devices/DeviceFiles.h"
#include "devices/DosName.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using support::TempDirTest;
using support::TestConsole;

// One listing entry: name in 8, ".EXT" in 4, "<DIR> " or 6 blanks.
std::string entry(std::string name, std::string ext = "", bool directory = false) {
    // Pads but never cuts: README grows to 8 columns, while a longer name keeps its length. A
    // usual entry is 8 + 4 + 6 = 18 columns, so 80 columns hold four and 40 hold two.
    name.resize(std::max<std::size_t>(name.size(), 8), ' ');
    ext.resize(std::max<std::size_t>(ext.size(), 4), ' ');
    return name + ext + (directory ? "<DIR> " : "      ");
}
std::string dirEntry(std::string name) {
    return entry(std::move(name), "", true);
}
// Expected rows are built from padded entries, but are compared with rows that carry no trailing
// blanks, so the padding of the last entry has to go.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The tree mixes upper and lower case, a name without extension, a dot file, a name too long for
// 8.3 and a subdirectory, so one listing meets each rule of display.
class ListingTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        writeFile(dir() / "QUIZ.DAT", "\"Y\"\r\n");
        writeFile(dir() / "notes.txt", "text");
        writeFile(dir() / "README", "");
        writeFile(dir() / ".hidden", "");
        writeFile(dir() / "verylongname.text", "");
        fs::create_directory(dir() / "Sub");
        writeFile(dir() / "Sub" / "deep.dat", "");
    }

    // Lists `spec` on a fresh screen of `width` columns; returns rows 1-24.
    std::vector<std::string> list(const std::string& spec, int width) {
        // Going through the other width first makes the second call a real change even when the
        // console already has that width. Without it a second listing in the same test could start
        // below the first, and rows[0] would be the wrong line.
        screen.console.setWidth(width == 40 ? 80 : 40);
        screen.console.setWidth(width);
        files.listFiles(spec, screen.console);
        std::vector<std::string> rows;
        // Screen rows count from 1 and the vector from 0, so rows[0] is screen row 1.
        for (int r = 1; r <= 24; ++r) rows.push_back(screen.row(r));
        return rows;
    }

    static void expectFreeBytes(const std::string& row, const fs::path& where) {
        std::smatch m;
        // The whole row must match, including the blank before the number. An ASSERT here leaves
        // only this helper, and the calling test goes on.
        ASSERT_TRUE(std::regex_match(row, m, std::regex(R"( (\d+) Bytes free)"))) << row;
        struct statvfs st {};
        ASSERT_EQ(statvfs(where.c_str(), &st), 0);
        // f_bavail counts blocks open to ordinary users, in units of f_frsize. The product is
        // taken in double, as is the number read from the row.
        double expected = static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
        EXPECT_NEAR(std::stod(m[1].str()), expected, 256.0 * 1024 * 1024);  // others write too
    }

    TestConsole screen;
    DeviceFiles files;
};

// Names chosen by someone else: a form feed, line feed, carriage return,
// BEL or ESC sequence in them is shown as its glyph, cell by cell, and
// neither clears, moves nor rings anything.
TEST_F(ListingTest, ControlCharactersInNamesAreShownAsGlyphs) {
    fs::create_directory(dir() / "odd\adir");
    for (const char* name : {"a\fb", "c\nd", "e\af", "\x1b[2J", "g\rh.\x1b[m"}) {
        writeFile(dir() / "odd\adir" / name, "");
    }
    // An empty spec lists the working directory, so the test has to stand inside the odd
    // directory, both for the listing and for currentDosDirectory() below.
    fakes::WorkingDirectory inside(dir() / "odd\adir");
    screen.console.setWidth(80);
    files.listFiles("", screen.console);
    const std::string current = currentDosDirectory();
    // The last 8 characters are the backslash, ODD, the BEL as one character, and DIR.
    EXPECT_EQ(current.substr(current.size() - 8), "\\ODD\aDIR");
    EXPECT_EQ(screen.row(1), current);
    EXPECT_EQ(screen.row(2),
              trimmed(dirEntry(".") + dirEntry("..") + entry("\x1b[2J") + entry("A\fB")));
    // Seven entries make a row of four and a row of three. The name with a dot splits there: G,
    // CR, H in the name field, and the dot with the escape sequence as its extension.
    EXPECT_EQ(screen.row(3), trimmed(entry("C\nD") + entry("E\aF") + entry("G\rH", ".\x1b[M")));
    expectFreeBytes(screen.row(4), dir());
    EXPECT_EQ(screen.speaker.beeps(), 0);
}

TEST_F(ListingTest, EightyColumnsShowFourEntriesALine) {
    auto rows = list("", 80);
    EXPECT_EQ(rows[0], currentDosDirectory());
    EXPECT_EQ(rows[1], trimmed(dirEntry(".") + dirEntry("..") + entry("NOTES", ".TXT") +
                               entry("QUIZ", ".DAT")));
    // The long name takes two entries; the line is full after it.
    EXPECT_EQ(rows[2], trimmed(entry("README") + dirEntry("SUB") + "VERYLONGNAME.TEXT"));
    // README and SUB take 36 columns and the 17-character name another 36, which fills the line. A
    // full line has already ended, so the line end before the free count leaves an empty row;
    // after a part-filled line, as in the test above, there is none.
    EXPECT_EQ(rows[3], "");
    expectFreeBytes(rows[4], dir());
    EXPECT_EQ(rows[5], "");
    EXPECT_EQ(screen.console.screen().row(), 6);
    EXPECT_EQ(screen.console.screen().column(), 1);
}

TEST_F(ListingTest, FortyColumnsShowTwoEntriesALine) {
    // This spec selects the same entries as the empty one used for 80 columns.
    auto rows = list("*.*", 40);
    EXPECT_EQ(rows[0], currentDosDirectory());
    EXPECT_EQ(rows[1], trimmed(dirEntry(".") + dirEntry("..")));
    EXPECT_EQ(rows[2], trimmed(entry("NOTES", ".TXT") + entry("QUIZ", ".DAT")));
    EXPECT_EQ(rows[3], trimmed(entry("README") + dirEntry("SUB")));
    // Two cells are the whole line at this width, so the long name stands alone, and the line
    // counts as full again.
    EXPECT_EQ(rows[4], "VERYLONGNAME.TEXT");
    EXPECT_EQ(rows[5], "");
    expectFreeBytes(rows[6], dir());
}

TEST_F(ListingTest, PatternsSelectEntries) {
    // A bare * takes only names without an extension, so QUIZ.DAT is left out, while S*.* also
    // takes SUB, which has none. A trailing backslash lists what is inside the directory.
    struct Case {
        const char* spec;
        std::string entries;  // row 2
    } cases[] = {
        {"*.DAT", entry("QUIZ", ".DAT")},
        {"*.dat", entry("QUIZ", ".DAT")},
        {"*", dirEntry(".") + dirEntry("..") + entry("README") + dirEntry("SUB")},
        {"S*.*", dirEntry("SUB")},
        {"Q?IZ.*", entry("QUIZ", ".DAT")},
        {"SUB\\", dirEntry(".") + dirEntry("..") + entry("DEEP", ".DAT")},
        {"sub\\*.DAT", entry("DEEP", ".DAT")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        auto rows = list(c.spec, 80);
        EXPECT_EQ(rows[0], currentDosDirectory());  // also for another directory
        EXPECT_EQ(rows[1], trimmed(c.entries));
    }
}

TEST_F(ListingTest, NothingMatchingFailsAfterTheFirstLine) {
    screen.console.setWidth(80);
    // The directory line is written before the search comes up empty, so the error leaves it on
    // row 1 and the cursor at row 2.
    EXPECT_FAILS_WITH(ErrorKind::FileNotFound, files.listFiles("*.XYZ", screen.console));
    EXPECT_EQ(screen.row(1), currentDosDirectory());
    EXPECT_EQ(screen.row(2), "");
    EXPECT_EQ(screen.console.screen().row(), 2);
}

// Unlike a pattern that matches nothing, a missing directory, a second dot or an unavailable drive
// is found before the first line is written. Row 1 is checked once, after all three, because none
// of them may touch it.
TEST_F(ListingTest, BadFileSpecsFailBeforeWriting) {
    screen.console.setWidth(80);
    EXPECT_FAILS_WITH(ErrorKind::PathNotFound, files.listFiles("NOPE\\*.*", screen.console));
    EXPECT_FAILS_WITH(ErrorKind::BadFileName, files.listFiles("*.D.T", screen.console));
    EXPECT_FAILS_WITH(ErrorKind::DeviceUnavailable, files.listFiles("A:", screen.console));
    EXPECT_EQ(screen.row(1), "");
}

TEST_F(ListingTest, HiddenNamesAndTheRootsDotEntriesAreNotListed) {
    auto rows = list("*.*", 80);
    // Listed names are in upper case, so that is the spelling to look for.
    for (const auto& row : rows) EXPECT_EQ(row.find("HIDDEN"), std::string::npos) << row;
    rows = list("C:\\*.", 80);
    EXPECT_EQ(rows[0], currentDosDirectory());
    EXPECT_NE(rows[1].find("<DIR>"), std::string::npos);  // at least one directory at the root
    // In the other listings the dot entries come first in their row, so looking at the start of
    // each row is enough to find them.
    for (const auto& row : rows) EXPECT_NE(row.rfind(".", 0), 0u) << row;
}

// The files differ in case on disk, and S1.TMP and SUB share a first letter so that one pattern
// can match both a file and a directory.
class DeleteTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* name : {"A.TMP", "b.tmp", "KEEP.DAT", "S1.TMP"})
            writeFile(dir() / name, "x");
        fs::create_directory(dir() / "SUB");
        writeFile(dir() / "SUB" / "IN.TMP", "x");
    }
    // Takes the host's spelling, with the case used in SetUp and a forward slash, not a DOS spec.
    bool there(const char* name) const { return fs::exists(dir() / name); }
    DeviceFiles files;
};

TEST_F(DeleteTest, OneName) {
    files.deleteFiles("a.tmp");
    EXPECT_FALSE(there("A.TMP"));
    EXPECT_TRUE(there("b.tmp"));
    files.deleteFiles("SUB\\IN.TMP");
    EXPECT_FALSE(there("SUB/IN.TMP"));
}

TEST_F(DeleteTest, WildcardsDeleteEveryMatchingFile) {
    files.deleteFiles("*.TMP");
    EXPECT_FALSE(there("A.TMP"));
    EXPECT_FALSE(there("b.tmp"));
    EXPECT_FALSE(there("S1.TMP"));
    EXPECT_TRUE(there("KEEP.DAT"));
    // A pattern works in one directory only and does not go down into SUB.
    EXPECT_TRUE(there("SUB/IN.TMP"));
}

TEST_F(DeleteTest, Failures) {
    EXPECT_FAILS_WITH(ErrorKind::FileNotFound, files.deleteFiles("MISSING.DAT"));
    EXPECT_FAILS_WITH(ErrorKind::FileNotFound, files.deleteFiles("*.XYZ"));
    EXPECT_FAILS_WITH(ErrorKind::PathNotFound, files.deleteFiles("NOPE\\*.*"));
    // Naming a directory is an access error rather than a missing file, and the last check shows
    // that it stays.
    EXPECT_FAILS_WITH(ErrorKind::PathFileAccessError, files.deleteFiles("SUB"));
    EXPECT_FAILS_WITH(ErrorKind::BadFileName, files.deleteFiles(""));
    EXPECT_FAILS_WITH(ErrorKind::BadFileName, files.deleteFiles("SUB\\"));
    EXPECT_FAILS_WITH(ErrorKind::BadFileName, files.deleteFiles("A.B.C"));
    EXPECT_FAILS_WITH(ErrorKind::DeviceUnavailable, files.deleteFiles("B:*.*"));
    EXPECT_TRUE(there("SUB"));
}

// S*.* matches S1.TMP and SUB. The error for the directory does not bring back or spare the
// matching file, so a caller that sees the error cannot assume nothing was deleted.
TEST_F(DeleteTest, ADirectoryAmongTheMatchesFailsAfterTheFilesAreGone) {
    EXPECT_FAILS_WITH(ErrorKind::PathFileAccessError, files.deleteFiles("S*.*"));
    EXPECT_FALSE(there("S1.TMP"));
    EXPECT_TRUE(there("SUB"));
}

TEST_F(DeleteTest, AnOpenFileIsNotDeleted) {
    files.openFile("A.TMP", 1, FileMode::Input);
    // The refusal depends on the file being open under a number; once number 1 is closed the same
    // call succeeds.
    EXPECT_FAILS_WITH(ErrorKind::FileAlreadyOpen, files.deleteFiles("A.TMP"));
    EXPECT_TRUE(there("A.TMP"));
    files.closeFile(1);
    files.deleteFiles("A.TMP");
    EXPECT_FALSE(there("A.TMP"));
}

}  // namespace
}  // namespace questioneer
