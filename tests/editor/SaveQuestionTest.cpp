#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bank/QuestionFile.h"
#include "fakes/TestSupport.h"
#include "harness/RunHelpers.h"
#include "host/PrivateMount.h"
#include "shell/FileNumbers.h"
#include "shell/Steps.h"

namespace questioneer::harness {
namespace {

namespace fs = std::filesystem;
using fakes::SpeakerEvent;

constexpr std::string_view kChoiceRecord =
    "\"Y\"\r\n\"WHICH IS RED?\",\"SKY\",\"BLOOD\",\"SNOW\",\"COAL\",\"GRASS\",\"B\"\r\n";
constexpr std::string_view kOpenRecord = "\"N\"\r\n\"TWO AND TWO?\",\"FOUR\"\r\n";

void enterChoice(ScriptedRun& run) {
    enterMultipleChoice(run, "which is red?", {"sky", "blood", "snow", "coal", "grass"}, 'b');
}

TEST(SaveQuestion, TheFirstSaveCreatesTheBankWithOneRecord) {
    EditorRun e;
    ScriptedRun& run = *e.run;
    const std::string emptyEditor = run.dump();
    enterChoice(run);
    EXPECT_EQ(e.bank(), kChoiceRecord);
    // Nothing tells that it was stored: the next pass is the empty editor.
    EXPECT_EQ(run.dump(), emptyEditor);
    EXPECT_EQ(run.cursorRow(), 4);
    EXPECT_EQ(run.cursorColumn(), 33);
    EXPECT_EQ(run.beeps(), 0);
    EXPECT_TRUE(run.program().trap.armed());
    EXPECT_FALSE(run.program().files.isOpen(kBankAppendNumber));
}

// The terminal shows the cleared screen while the bank is written (a slow
// disk), not the question as if it could still be typed: the last screen
// presented before the bank grew is the empty one.
TEST(SaveQuestion, TheClearedScreenIsShownWhileTheBankIsWritten) {
    EditorRun e(kOpenRecord);
    ScriptedRun& run = *e.run;
    struct Shown {
        std::string screen;
        std::string bank;
    };
    std::vector<Shown> shown;
    const auto blank = [](const Screen& screen) {
        for (int row = 1; row <= Screen::kRows; ++row) {
            if (screen.rowText(row).find_first_not_of(' ') != std::string::npos) return false;
        }
        return true;
    };
    run.display().onPresent([&](const Screen& screen) {
        shown.push_back({blank(screen) ? "blank" : screen.rowText(1), e.bank()});
    });
    enterOpen(run, "two and two?", "four");
    run.display().onPresent({});
    std::size_t grown = 0;
    while (grown < shown.size() && shown[grown].bank == kOpenRecord) ++grown;
    ASSERT_TRUE(grown > 0 && grown < shown.size());
    EXPECT_EQ(shown[grown - 1].screen, "blank");
}

// The game's reader takes back what the editor wrote, in the order of entry.
TEST(SaveQuestion, QuestionsSavedInARowFollowOneAnother) {
    EditorRun e(kBank);
    ScriptedRun& run = *e.run;
    enterChoice(run);
    enterOpen(run, "two and two?", "four");
    ASSERT_TRUE(onEmptyEditor(run)) << run.dump();
    EXPECT_EQ(e.bank(), std::string(kBank) + std::string(kChoiceRecord) + std::string(kOpenRecord));

    DeviceFiles files;
    files.openFile("QUIZ.DAT", 1, FileMode::Input);
    EXPECT_EQ(readQuestion(files, 1).correct, "FOUR");
    const QuestionRecord choice = readQuestion(files, 1);
    EXPECT_EQ(choice.type, "Y");
    EXPECT_EQ(choice.question, "WHICH IS RED?");
    EXPECT_EQ(choice.answers[4], "GRASS");
    EXPECT_EQ(choice.correct, "B");
    const QuestionRecord open = readQuestion(files, 1);
    EXPECT_EQ(open.type, "N");
    EXPECT_EQ(open.question, "TWO AND TWO?");
    EXPECT_EQ(open.correct, "FOUR");
}

// A save that fails: the whole of what the user sees, checked without gtest
// so that it also runs in a child process with a mount namespace of its own.
// Returns what went wrong, or nothing.
struct FailedSave {
    std::string bankName;            // as the editor is given it
    std::filesystem::path bankFile;  // the same, relative to the run's directory
    // Makes the fault in the run's directory; false: it cannot be made here.
    std::function<bool(const TempDir&)> before;
    std::function<void(const TempDir&)> after = [](const TempDir&) {};
    std::string question = "which is red?";
};

std::string checkFailedSave(const FailedSave& c) {
    std::ostringstream problems;
    auto expect = [&](bool ok, std::string_view what) {
        if (!ok) problems << what << "; ";
        return ok;
    };
    TempDir dir;
    dir.write("COLOR.DAT", "1,14\r\n");
    if (!c.before(dir)) return "cannot make the fault";
    const bool existed = fs::exists(dir.path() / c.bankFile);
    const std::string bytes = existed && fs::is_regular_file(dir.path() / c.bankFile)
                                  ? dir.read(c.bankFile)
                                  : std::string();
    ScriptedRun run{dir,
                    ScriptedRun::Options{}.startingAt(Next{runQuestionEditor}, [&](Program& p) {
                        // As the screens before the editor leave it.
                        p.console.setWidth(40);
                        p.colors = {1, 14};
                        p.bankName = c.bankName;
                        // The warning tune sounds whatever the switch says.
                        p.game.soundSwitch = false;
                    })};
    if (!expect(onEmptyEditor(run), "the editor is not shown")) return problems.str();
    enterMultipleChoice(run, c.question, {"sky", "blood", "snow", "coal", "grass"}, 'b');

    expect(run.row(1) == padded("AN UNRECOVERABLE ERROR HAS OCCURRED."), "row 1");
    expect(run.row(2) == padded(""), "row 2");
    expect(run.row(3) == padded("EDIT ABORTED!!!!"), "row 3");
    expect(run.row(23) == padded("Press any key to continue"), "row 23");
    for (int row = 4; row <= 25; ++row) {
        if (row != 23) expect(run.row(row) == padded(""), "row " + std::to_string(row));
    }
    expect(cellsHave(run, 1, 1, 36, 7, 1, true), "row 1 blinks grey on blue");
    expect(cellsHave(run, 3, 1, 16, 7, 1, true), "row 3 blinks grey on blue");
    expect(cellsHave(run, 1, 37, 40, 14, 1), "the rest of row 1 is cleared in yellow on blue");
    expect(cellsHave(run, 23, 1, 25, 1, 6), "row 23 is inverse");
    const std::vector<SpeakerEvent> tune{SpeakerEvent::tone(87, 87),  SpeakerEvent::silence(12),
                                         SpeakerEvent::tone(87, 87),  SpeakerEvent::silence(12),
                                         SpeakerEvent::tone(87, 87),  SpeakerEvent::silence(12),
                                         SpeakerEvent::tone(65, 175), SpeakerEvent::silence(25)};
    expect(run.speaker().sounds() == tune, "the tune MB O0 L8 F F F L4 C");
    expect(run.beeps() == 0, "no beep");
    expect(!run.program().files.isOpen(kBankAppendNumber), "the bank is closed");
    const bool exists = fs::exists(dir.path() / c.bankFile);
    expect(exists == existed, "the bank is neither created nor removed");
    if (exists && fs::is_regular_file(dir.path() / c.bankFile)) {
        expect(dir.read(c.bankFile) == bytes, "the bank is as it was");
    }

    // Any key, an extended one too, leads to the data file entry screen
    // with the handler still armed.
    run.press(F(1));
    expect(onDataFileEntry(run), "the data file entry screen after a key");
    expect(rowHas(run, 1, 14, 1), "drawn in the normal colours");
    expect(run.program().trap.armed() && !run.program().trap.handling(), "the handler stays");
    expect(run.program().game.soundSwitch, "the sound is on again");

    // Back into the editor for a bank that can be written: empty fields,
    // and the save succeeds.
    run.type("GOOD");
    run.press(enter());
    run.press(ch('Y'));
    expect(onEmptyEditor(run), "the empty editor again");
    enterOpen(run, "two and two?", "four");
    expect(onEmptyEditor(run), "the empty editor after the save");
    expect(dir.exists("GOOD.DAT") && dir.read("GOOD.DAT") == kOpenRecord, "GOOD.DAT was saved");
    c.after(dir);
    return problems.str();
}

TEST(EditAborted, AFailedSaveShowsTheErrorScreenAndLeadsToTheDataFileEntry) {
    struct Case {
        const char* name;
        FailedSave save;
    };
    int holder = -1;
    const Case cases[] = {
        // Another copy of the program in the middle of a save that does not
        // end: the lock is not had within a few seconds.
        {"a bank another program keeps locked",
         {"QUIZ.DAT", "QUIZ.DAT",
          [&holder](const TempDir& dir) {
              dir.write("QUIZ.DAT", kBank);
              holder = ::open((dir.path() / "QUIZ.DAT").c_str(), O_RDWR | O_CLOEXEC);
              return holder >= 0 && flock(holder, LOCK_EX) == 0;
          },
          [&holder](const TempDir&) { ::close(holder); }}},
        {"a missing directory",
         {"NOWHERE\\QUIZ.DAT", "NOWHERE/QUIZ.DAT", [](const TempDir&) { return true; }}},
        {"a directory in the way",
         {"QUIZ.DAT", "QUIZ.DAT",
          [](const TempDir& dir) { return fs::create_directory(dir.path() / "QUIZ.DAT"); }}},
        // /dev/full refuses every write with "no space left on device".
        {"a full disk", {"C:\\DEV\\FULL", "/dev/full", [](const TempDir&) { return true; }}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkFailedSave(c.save), "");
    }
}

// A tmpfs on the bank's directory in a private mount namespace of a child
// process, holding a bank of one question: mounted read-only, or full.
TEST(EditAborted, AFailedSaveOnAReadOnlyOrFullFileSystemKeepsTheBank) {
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        TempDir report;
        const fs::path log = report.path() / "problems";
        const int code = host::inPrivateMountNamespace([&] {
            FailedSave save{"MNT\\QUIZ.DAT", "MNT/QUIZ.DAT", [&](const TempDir& dir) {
                                const fs::path mnt = dir.path() / "MNT";
                                fs::create_directory(mnt);
                                if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
                                    return false;
                                }
                                dir.write("MNT/QUIZ.DAT", kBank);
                                if (readOnly) {
                                    return mount(nullptr, mnt.c_str(), nullptr,
                                                 MS_REMOUNT | MS_RDONLY, nullptr) == 0;
                                }
                                // Every page that is left.
                                std::ofstream filler(mnt / "FILLER", std::ios::binary);
                                const std::string page(4096, 'x');
                                for (int i = 0; i < 16; ++i) filler.write(page.data(), 4096);
                                return true;
                            }};
            save.after = [](const TempDir& dir) {
                umount2((dir.path() / "MNT").c_str(), MNT_DETACH);
            };
            // More than the room left in the bank's last page.
            save.question = std::string(6000, 'Q');
            const std::string problems = checkFailedSave(save);
            std::ofstream(log) << problems;
            if (problems == "cannot make the fault") return 77;
            return problems.empty() ? 0 : 1;
        });
        if (code == 77) GTEST_SKIP() << "cannot mount in a private mount namespace";
        std::ifstream in(log);
        const std::string problems{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(code, 0) << problems;
    }
}

}  // namespace
}  // namespace questioneer::harness
