// edit: the bank as CSV in the user's editor becomes the bank when it
// checks; an edit that cannot become the bank is kept, a record saved
// meanwhile is kept once, and an edit cut short is found by the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolTest.h"
#include "bank/QuestionFile.h"
#include "banktool/Commands.h"
#include "devices/DeviceFiles.h"
#include "fakes/PlantedName.h"

namespace questioneer {
namespace {

namespace fs = std::filesystem;
class EditTest : public support::ToolTest {
protected:
    // An editor: a shell script run with the CSV file's name; `scripts` are
    // its steps for the first, second, ... time it runs.
    std::string editor(const std::vector<std::string>& scripts) {
        std::string text = "n=$(cat RUNS 2>/dev/null || echo 0); n=$((n+1)); echo $n > RUNS\n";
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            text += "if [ $n = " + std::to_string(i + 1) + " ]; then " + scripts[i] + "; fi\n";
        }
        writeFile(dir() / "editor.sh", text);
        fs::remove(dir() / "RUNS");
        return "sh " + (dir() / "editor.sh").string();
    }
    int edit(const std::string& editorCommand, const std::string& answers = "") {
        std::istringstream in(answers);
        return banktool::editCommand("BANK.DAT", editorCommand, in, io());
    }
    // The names in the test's directory other than the editor's own files.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir())) {
            const std::string name = entry.path().filename();
            if (name != "editor.sh" && name != "RUNS") found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(EditTest, AnEditThatChecksIsTheNewBank) {
    writeFile(dir() / "BANK.DAT", kOpen + kMc);
    EXPECT_EQ(edit(editor({"sed -i 's/HAMLET/MACBETH/; s/,\"B\"/,\"c\"/' \"$1\""})), 0)
        << err_.str();
    EXPECT_EQ(
        readFile(dir() / "BANK.DAT"),
        "\"N\"\r\n\"WHO WROTE MACBETH?\",\"SHAKESPEARE\"\r\n"
        "\"Y\"\r\n\"WHICH IS A PLANET?\",\"MOON\",\"MARS\",\"SUN\",\"COMET\",\"STAR\",\"C\"\r\n");
    EXPECT_EQ(readFile(dir() / "BANK.DAT.BAK"), kOpen + kMc);
}

TEST_F(EditTest, AnErrorIsShownWithItsLineAndEditedAgainAfterAnyOtherReply) {
    writeFile(dir() / "BANK.DAT", kOpen + kMc);
    const std::string typo = "sed -i 's/,\"B\"/,\"F\"/' \"$1\"";
    EXPECT_EQ(edit(editor({typo, "sed -i 's/,\"F\"/,\"E\"/' \"$1\""}), "y\n\nE\n"), 0)
        << err_.str();
    EXPECT_NE(err_.str().find("the edited bank:3:"), std::string::npos) << err_.str();
    const std::string asked = out_.str();
    std::size_t questions = 0;
    for (std::size_t at = asked.find("Edit again (E) or give up"); at != std::string::npos;
         at = asked.find("Edit again (E) or give up", at + 1)) {
        ++questions;
    }
    EXPECT_EQ(questions, 3u) << asked;
    EXPECT_TRUE(readFile(dir() / "BANK.DAT").ends_with(",\"E\"\r\n"));
    EXPECT_EQ(names(), (std::vector<std::string>{"BANK.DAT", "BANK.DAT.BAK"}));
}

// Given up, refused or stopped, an edit that changed the bank's CSV is kept
// under the first free name and the message names it; the bank stays.
TEST_F(EditTest, AnEditThatCannotBecomeTheBankIsKeptUnderTheFirstFreeName) {
    writeFile(dir() / "BANK.DAT.EDIT.csv", "an earlier edit");
    const std::string typo = "sed -i 's/,\"B\"/,\"F\"/' \"$1\"";
    const std::string emptied = "printf '' > " + (dir() / "BANK.DAT").string();
    const struct {
        const char* name;
        std::string script;
        std::string answers;
        int code;
        std::string bankAfter;
    } cases[] = {
        {"given up", typo, "G\n", 1, kOpen + kMc},
        {"no answer to the question", typo, "", 1, kOpen + kMc},
        {"the editor failed", typo + "; exit 3", "", 1, kOpen + kMc},
        {"the bank rewritten meanwhile", emptied + "; sed -i 's/HAMLET/MACBETH/' \"$1\"", "", 1,
         ""},
    };
    int kept = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir() / "BANK.DAT", kOpen + kMc);
        EXPECT_EQ(edit(editor({c.script}), c.answers), c.code);
        EXPECT_EQ(readFile(dir() / "BANK.DAT"), c.bankAfter);
        const std::string name = "BANK.DAT.EDIT" + std::to_string(++kept) + ".csv";
        EXPECT_NE(err_.str().find("your edit is kept in " + name), std::string::npos) << err_.str();
        const std::string csv = readFile(dir() / name);
        EXPECT_TRUE(csv.find(",\"F\"") != std::string::npos ||
                    csv.find("MACBETH") != std::string::npos)
            << csv;
    }
    EXPECT_EQ(readFile(dir() / "BANK.DAT.EDIT.csv"), "an earlier edit");
    EXPECT_FALSE(fs::exists(dir() / "BANK.DAT.BAK"));

    writeFile(dir() / "BANK.DAT", kOpen + kMc);
    EXPECT_EQ(edit(editor({"true"})), 0);
    EXPECT_NE(out_.str().find("no change"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir() / "BANK.DAT.EDIT6.csv"));
    EXPECT_FALSE(fs::exists(dir() / "BANK.DAT.BAK"));
}

TEST_F(EditTest, ARecordSavedWhileTheEditorIsOpenIsKept) {
    writeFile(dir() / "BANK.DAT", kOpen + kMc);
    // The game appends a question while the user edits.
    const std::string save =
        "printf '\"N\"\\r\\n\"SAVED MEANWHILE\",\"YES\"\\r\\n' >> " + (dir() / "BANK.DAT").string();
    EXPECT_EQ(edit(editor({save + "; sed -i 's/HAMLET/MACBETH/' \"$1\""})), 0) << err_.str();
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), "\"N\"\r\n\"WHO WROTE MACBETH?\",\"SHAKESPEARE\"\r\n" +
                                                kMc + "\"N\"\r\n\"SAVED MEANWHILE\",\"YES\"\r\n");

    // Another rewrite meanwhile: nothing is set over it, the edit is kept.
    writeFile(dir() / "BANK.DAT", kOpen + kMc);
    const std::string rewrite = "printf '' > " + (dir() / "BANK.DAT").string();
    EXPECT_EQ(edit(editor({rewrite + "; sed -i 's/HAMLET/MACBETH/' \"$1\""})), 1);
    EXPECT_EQ(readFile(dir() / "BANK.DAT"), "");
    EXPECT_NE(readFile(dir() / "BANK.DAT.EDIT.csv").find("MACBETH"), std::string::npos);
}

// Beside a program that saves a question after another, every edit becomes
// the bank: none is refused, and each save is in the bank once.
TEST_F(EditTest, AnEditBesideAContinuousSaverNeitherDuplicatesNorRefuses) {
    constexpr int kEdits = 25;
    writeFile(dir() / "BANK.DAT", "\"N\"\r\n\"ROUND 0\",\"A\"\r\n");
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    const pid_t saver = fork();
    if (saver == 0) {
        ::close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        DeviceFiles files;
        int saves = 0;
        char byte;
        for (; read(stop[0], &byte, 1) < 0; ++saves) {
            try {
                appendQuestion(files, "BANK.DAT", {"N", "SAVE " + std::to_string(saves), {}, "S"});
            } catch (const DeviceError&) {
                _exit(101);
            }
        }
        writeFile("SAVES", std::to_string(saves));
        _exit(0);
    }
    ::close(stop[0]);
    writeFile(dir() / "round.sh",
              "n=$(cat RUNS 2>/dev/null || echo 0); n=$((n+1)); echo $n > RUNS\n"
              "sed -i \"s/ROUND [0-9]*/ROUND $n/\" \"$1\"\n");
    fs::remove(dir() / "RUNS");
    int refused = 0;
    for (int i = 0; i < kEdits; ++i) {
        refused += edit("sh " + (dir() / "round.sh").string()) != 0;
    }
    ::close(stop[1]);
    int status = 0;
    waitpid(saver, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(refused, 0) << err_.str();
    const int saves = std::stoi(readFile(dir() / "SAVES"));
    ASSERT_GT(saves, 0);
    const std::string bank = readFile(dir() / "BANK.DAT");
    EXPECT_TRUE(bank.starts_with("\"N\"\r\n\"ROUND " + std::to_string(kEdits) + "\",\"A\"\r\n"))
        << bank.substr(0, 40);
    std::string expected;
    for (int i = 0; i < saves; ++i)
        expected += "\"N\"\r\n\"SAVE " + std::to_string(i) + "\",\"S\"\r\n";
    EXPECT_EQ(bank.substr(bank.find("\r\n\"N\"") + 2), expected) << saves << " saves";
}

// Runs the program itself as `questioneer-bank edit BANK.DAT` with the editor
// `visual` and the temporary directory `tmp`; the signal that ended it, or 0.
int editAsTheProgram(const std::string& visual, const fs::path& tmp) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("VISUAL", visual.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execl(QUESTIONEER_BANK_TOOL, QUESTIONEER_BANK_TOOL, "edit", "BANK.DAT",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A kill or SIGTERM while the editor is open leaves one file, beside the
// bank; the next edit offers it, to go on with or to keep aside.
TEST_F(EditTest, AnEditCutShortIsLeftBesideTheBankAndOfferedByTheNext) {
    const fs::path tmp = dir() / "tmp";
    fs::create_directory(tmp);
    const std::string macbeth = "\"N\"\r\n\"WHO WROTE MACBETH?\",\"SHAKESPEARE\"\r\n" + kMc;
    const struct {
        const char* name;
        int signal;
        std::string replies;
        std::string bankAfter;
        std::vector<std::string> namesAfter;
    } cases[] = {
        {"SIGTERM, then gone on with", SIGTERM, "C\n", macbeth, {"BANK.DAT", "BANK.DAT.BAK"}},
        {"a kill, then kept aside",
         SIGKILL,
         "x\nS\n",
         kOpen + kMc,
         {"BANK.DAT", "BANK.DAT.EDIT.csv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : names()) {
            if (name != "tmp") fs::remove(dir() / name);
        }
        writeFile(dir() / "BANK.DAT", kOpen + kMc);
        const std::string killer = "f() { sed -i 's/HAMLET/MACBETH/' \"$1\"; kill -" +
                                   std::to_string(c.signal) + " $PPID; }; f";
        ASSERT_EQ(editAsTheProgram(killer, tmp), c.signal);
        EXPECT_TRUE(fs::is_empty(tmp));
        std::vector<std::string> left = names();
        ASSERT_EQ(left.size(), 3u);  // the bank, tmp and the edit
        EXPECT_TRUE(left[1].starts_with("BANK.DAT.EDITING-")) << left[1];
        EXPECT_NE(readFile(dir() / left[1]).find("MACBETH"), std::string::npos);

        EXPECT_EQ(edit(editor({"true"}), c.replies), 0) << err_.str();
        EXPECT_NE(out_.str().find("An edit of BANK.DAT was cut short; it is in " + left[1]),
                  std::string::npos)
            << out_.str();
        EXPECT_EQ(readFile(dir() / "BANK.DAT"), c.bankAfter);
        std::vector<std::string> expected = c.namesAfter;
        expected.push_back("tmp");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
    }
    EXPECT_NE(readFile(dir() / "BANK.DAT.EDIT.csv").find("MACBETH"), std::string::npos);
}

// In a shared directory no name a neighbour planted is written or read
// through: the kept edit passes over a planted BANK.EDIT.csv, and a planted
// file named as an edit cut short is not offered.
TEST_F(EditTest, PlantedNamesBesideTheBankAreNeitherWrittenNorRead) {
    if (!fakes::canPlantAsAnotherUser()) GTEST_SKIP() << fakes::kPlantingNeedsRoot;
    const fakes::PlantedNeighbour neighbour;
    const std::string bank = (neighbour.shared() / "BANK.DAT").string();
    const std::string typo = "sed -i 's/,\"B\"/,\"F\"/' \"$1\"";
    for (const fakes::Plant plant : fakes::kPlants) {
        SCOPED_TRACE(fakes::plantName(plant));
        for (const auto& entry : fs::directory_iterator(neighbour.shared())) fs::remove(entry);
        writeFile(bank, kOpen + kMc);
        neighbour.plant(plant, "BANK.DAT.EDIT.csv");
        neighbour.plant(plant, "BANK.DAT.EDITING-0-cbf29ce484222325-AbCdEf.csv");
        std::istringstream answers("G\n");
        EXPECT_EQ(banktool::editCommand(bank, editor({typo}), answers, io()), 1);
        EXPECT_EQ(out_.str().find("was cut short"), std::string::npos) << out_.str();
        const std::string kept = bank + ".EDIT2.csv";
        EXPECT_NE(err_.str().find("your edit is kept in " + kept), std::string::npos) << err_.str();
        EXPECT_NE(readFile(kept).find(",\"F\""), std::string::npos);
        EXPECT_TRUE(neighbour.intact());
        EXPECT_EQ(readFile(bank), kOpen + kMc);
    }
}

}  // namespace
}  // namespace questioneer
