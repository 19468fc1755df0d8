/*
 * Checks how DOS-style names typed by a user are turned into host paths, and how wildcards are
 * matched. A fixture builds a small tree with mixed-case names; tables then pair each typed name
 * or file spec with the expected host path or failure. Resolution starts at the current directory
 * for relative names and at the host root for those with a leading backslash, and drive C: stands
 * for the host. The matching table needs no files, since wildcardMatch works on two strings alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "devices/DosName.h"
#include "fakes/TestSupport.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
using support::TempDirTest;

// The directory tree every case below is resolved in.
class DosNameTest : public TempDirTest {
protected:
    // The base class runs first because the tree is written inside the directory it provides.
    void SetUp() override {
        TempDirTest::SetUp();
        writeFile(dir() / "QUIZ.DAT", "\"Y\"\r\n");
        writeFile(dir() / "notes.txt", "text");
        // These two names differ only in case, so typing ABC.DAT matches both exactly equally
        // badly. Abc.dat wins because "A" sorts before "a" in byte order.
        writeFile(dir() / "Abc.dat", "");
        writeFile(dir() / "aBC.DAT", "");
        // An ordinary file, used to show that a path leading through it is PathNotFound.
        writeFile(dir() / "plain", "");
        fs::create_directory(dir() / "Sub");
        writeFile(dir() / "Sub" / "deep.dat", "");
    }

    // The DOS form of the temporary directory, "\TMP\QDEV..." (no drive).
    std::string dosDir() const {
        std::string dos;
        // relative_path drops the leading slash, so each remaining part gets exactly one backslash
        // in front. The parts keep their host spelling; the test that needs capitals converts them
        // itself.
        for (const auto& part : dir().relative_path()) dos += "\\" + part.string();
        return dos;
    }
};

// A row describes either a success, with path and exists, or a failure; a null hostRelative marks
// the failure, and only then is the kind looked at.
struct NameCase {
    const char* typed;
    const char* hostRelative;  // below the temporary directory; nullptr for a failure
    bool exists;
    ErrorKind failure;
};

// Parts that exist take their spelling from the disk, while a new last part is put in capitals:
// sub\Other.Dat becomes Sub/OTHER.DAT. Names longer than 8.3 are kept whole, and a final dot is
// dropped, so "QUIZ." is a new file QUIZ. The drive is judged before the rest of the name: X:Y:Z
// fails on its drive, whereas C:Y:Z gets past it and fails on the second colon.
const NameCase kNameCases[] = {
    {"QUIZ.DAT", "QUIZ.DAT", true, {}},
    {"quiz.dat", "QUIZ.DAT", true, {}},
    {"NOTES.TXT", "notes.txt", true, {}},
    {"NEW.DAT", "NEW.DAT", false, {}},
    {"new.dat", "NEW.DAT", false, {}},
    {"SUB\\DEEP.DAT", "Sub/deep.dat", true, {}},
    {"sub\\Other.Dat", "Sub/OTHER.DAT", false, {}},
    {".\\SUB\\..\\QUIZ.DAT", "QUIZ.DAT", true, {}},
    {"C:QUIZ.DAT", "QUIZ.DAT", true, {}},
    {"c:quiz.dat", "QUIZ.DAT", true, {}},
    {"ABC.DAT", "Abc.dat", true, {}},  // no exact match: the first in name order
    {"VERYLONGNAME.TEXT", "VERYLONGNAME.TEXT", false, {}},
    {"QUIZ.", "QUIZ", false, {}},
    {"SUB", "Sub", true, {}},
    {"A:QUIZ.DAT", nullptr, false, ErrorKind::DeviceUnavailable},
    {"d:\\X.DAT", nullptr, false, ErrorKind::DeviceUnavailable},
    {"NOPE\\X.DAT", nullptr, false, ErrorKind::PathNotFound},
    {"PLAIN\\X.DAT", nullptr, false, ErrorKind::PathNotFound},
    {"SUB\\NOPE\\X.DAT", nullptr, false, ErrorKind::PathNotFound},
    {"A.B.C", nullptr, false, ErrorKind::BadFileName},
    {"SUB\\\\DEEP.DAT", nullptr, false, ErrorKind::BadFileName},
    {"SUB\\", nullptr, false, ErrorKind::BadFileName},
    {"Q*.DAT", nullptr, false, ErrorKind::BadFileName},
    {"Q?.DAT", nullptr, false, ErrorKind::BadFileName},
    {"*.*", nullptr, false, ErrorKind::BadFileName},
    {"A B.DAT", nullptr, false, ErrorKind::BadFileName},
    {"A+B.DAT", nullptr, false, ErrorKind::BadFileName},
    {"A,B", nullptr, false, ErrorKind::BadFileName},
    {"A/B", nullptr, false, ErrorKind::BadFileName},
    {"A\"B", nullptr, false, ErrorKind::BadFileName},
    {"", nullptr, false, ErrorKind::BadFileName},
    {"C:", nullptr, false, ErrorKind::BadFileName},
    {"1:X.DAT", nullptr, false, ErrorKind::BadFileName},
    {"X:Y:Z", nullptr, false, ErrorKind::DeviceUnavailable},
    {"C:Y:Z", nullptr, false, ErrorKind::BadFileName},
};

TEST_F(DosNameTest, NamesMapOntoTheHostOrFail) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.typed);
        // The path is compared as a string, so differences in case or in separators count as
        // errors.
        if (c.hostRelative) {
            HostName host = resolveDosName(c.typed);
            EXPECT_EQ(host.path, (dir() / c.hostRelative).string());
            EXPECT_EQ(host.exists, c.exists);
        } else {
            EXPECT_FAILS_WITH(c.failure, resolveDosName(c.typed));
        }
    }
}

TEST_F(DosNameTest, AbsoluteNamesStartAtTheHostRoot) {
    HostName host = resolveDosName("C:" + dosDir() + "\\QUIZ.DAT");
    EXPECT_EQ(host.path, (dir() / "QUIZ.DAT").string());
    EXPECT_TRUE(host.exists);
    // Going up from the root stays at the root, so the two leading ".." have no effect. substr(1)
    // removes the backslash that dosDir begins with, because a doubled one is refused as a bad
    // name.
    EXPECT_EQ(resolveDosName("\\..\\..\\" + dosDir().substr(1) + "\\sub\\DEEP.DAT").path,
              (dir() / "Sub" / "deep.dat").string());
}

TEST_F(DosNameTest, CurrentDirectoryIsShownInDosForm) {
    std::string expected = "C:";
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char c : dosDir())
        expected += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(currentDosDirectory(), expected);
    // At the root there is no part to append, yet the result keeps a backslash: "C:\" and not
    // "C:".
    fs::current_path("/");
    EXPECT_EQ(currentDosDirectory(), "C:\\");
}

struct PatternCase {
    const char* spec;
    const char* directoryRelative;  // "" is the temporary directory itself
    const char* pattern;
    ErrorKind failure;
};

const PatternCase kPatternCases[] = {
    {"", "", "*.*", {}},
    {"*.DAT", "", "*.DAT", {}},
    {"*.dat", "", "*.DAT", {}},
    {"sub\\*.dat", "Sub", "*.DAT", {}},
    {"SUB\\", "Sub", "*.*", {}},
    {"C:", "", "*.*", {}},
    {".", "", "*.*", {}},
    {"SUB\\.", "Sub", "*.*", {}},
    {"SUB\\..", "", "*.*", {}},
    {"Q??Z.*", "", "Q??Z.*", {}},
    {"NOPE\\*.*", nullptr, nullptr, ErrorKind::PathNotFound},
    {"S*\\X.DAT", nullptr, nullptr, ErrorKind::BadFileName},
    {"*.D.T", nullptr, nullptr, ErrorKind::BadFileName},
    {"SUB\\\\*.*", nullptr, nullptr, ErrorKind::BadFileName},
    {"B:", nullptr, nullptr, ErrorKind::DeviceUnavailable},
    {"A:\\*.*", nullptr, nullptr, ErrorKind::DeviceUnavailable},
};

TEST_F(DosNameTest, FileSpecsGiveDirectoryAndPattern) {
    for (const PatternCase& c : kPatternCases) {
        SCOPED_TRACE(c.spec);
        if (c.directoryRelative) {
            HostPattern p = resolveDosPattern(c.spec);
            // The empty string must select dir() itself, since joining a path with "" would add a
            // trailing slash and the strings would differ.
            fs::path expected = *c.directoryRelative ? dir() / c.directoryRelative : dir();
            EXPECT_EQ(p.directory, expected.string());
            EXPECT_EQ(p.pattern, c.pattern);
        } else {
            EXPECT_FAILS_WITH(c.failure, resolveDosPattern(c.spec));
        }
    }
}

TEST_F(DosNameTest, RootFileSpecListsTheHostRoot) {
    // The root is the one directory whose host form ends in a slash.
    EXPECT_EQ(resolveDosPattern("C:\\").directory, "/");
    EXPECT_EQ(resolveDosPattern("\\").directory, "/");
    EXPECT_EQ(resolveDosPattern("\\*.*").pattern, "*.*");
}

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// The name is split at its last dot, so ARCHIVE.TAR.GZ has the extension GZ, and "." and ".."
// count as names without one. A pattern without an extension matches just names without one. A "?"
// may also match nothing at the end of a part: QUIZ?.DAT matches QUIZ.DAT. In QU?Z.DAT it takes
// the Z of QUZ, leaving nothing for the pattern's own Z, so that fails.
const MatchCase kMatchCases[] = {
    {"*.*", "QUIZ.DAT", true},
    {"*.*", "README", true},
    {"*", "README", true},
    {"*", "QUIZ.DAT", false},
    {"*.", "README", true},
    {"*.", "A.B", false},
    {"*.DAT", "quiz.dat", true},
    {"*.dat", "QUIZ.DAT", true},
    {"*.DAT", "QUIZ.TXT", false},
    {"*.DAT", "DAT", false},
    {"Q?IZ.DAT", "QUIZ.DAT", true},
    {"QUIZ?.DAT", "QUIZ.DAT", true},
    {"QU?Z.DAT", "QUZ.DAT", false},
    {"QUIZ.DAT", "QUIZ.DA", false},
    {"QUIZ.DA?", "QUIZ.DA", true},
    {"??.*", "A.B", true},
    {"??", "ABC", false},
    {"*.D?T", "X.DAT", true},
    {"*.D??", "X.D", true},
    {"A*B.*", "AXYZ.Q", true},  // as in DOS, nothing after "*" counts
    {"B*.*", "AXYZ.Q", false},
    {"*.*", ".", true},
    {"*.*", "..", true},
    {"*", "..", true},
    {"*.DAT", "..", false},
    {"*.*", "ARCHIVE.TAR.GZ", true},
    {"*.GZ", "archive.tar.gz", true},
    {"*.TAR", "ARCHIVE.TAR.GZ", false},
    {"VERYLONG*.*", "verylongname.text", true},
};

TEST(WildcardMatch, NameAndExtensionMatchApart) {
    for (const MatchCase& c : kMatchCases) {
        // The message carries both strings because many rows share a pattern or a name.
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches)
            << "pattern " << c.pattern << " name " << c.name;
    }
}

}  // namespace
}  // namespace questioneer
