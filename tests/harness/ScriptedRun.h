#pragma once

// The scripted run of the whole program, in-process: the program runs through
// the same runProgram as in use, on its own thread, with a scripted keyboard,
// a recording speaker and printer, and a display that shows nothing (tests
// read the Console's screen model). When the program polls and no scripted
// key is left, the run is idle: the program thread waits, the test reads the
// screen and presses more keys. No sleeps, no timing.
//
//   TempDir dir;
//   dir.write("COLOR.DAT", "1,14\r\n");
//   ScriptedRun run{dir};            // runs until the program first polls idle
//   EXPECT_EQ(run.row(3), "║             QUESTIONEER              ║");
//   run.press(keys::ch('X'));
//   run.press(keys::F(10));
//   EXPECT_TRUE(run.ended());

#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/Console.h"
#include "console/KeyPress.h"
#include "console/Screen.h"
#include "devices/DeviceFiles.h"
#include "devices/ErrorTrap.h"
#include "fakes/FakeDisplay.h"
#include "fakes/FakeKeyboard.h"
#include "fakes/FakePrinter.h"
#include "fakes/FakeSpeaker.h"
#include "fakes/TempDir.h"
#include "shell/Program.h"
#include "shell/ProgramShell.h"

namespace questioneer::harness {

using fakes::TempDir;

struct ScriptedRunOptions {
    // Keys typed before the program starts (taken by its first polls).
    std::vector<KeyPress> typeAhead;
    // Where the program starts; a test of one screen may start there.
    Next entry{startProgram};
    // Runs on the program's thread before the entry, e.g. to set counters.
    std::function<void(Program&)> prepare;
    // "LPT1:" goes here instead of the recording printer (e.g. a real one).
    LinePrinter* printer = nullptr;

    ScriptedRunOptions& withTypeAhead(std::vector<KeyPress> keys) {
        typeAhead = std::move(keys);
        return *this;
    }
    ScriptedRunOptions& printingTo(LinePrinter* to) {
        printer = to;
        return *this;
    }
    ScriptedRunOptions& startingAt(Next step, std::function<void(Program&)> before = {}) {
        entry = step;
        prepare = std::move(before);
        return *this;
    }
};

class ScriptedRun {
public:
    using Options = ScriptedRunOptions;

    // In a fresh temporary directory of its own.
    ScriptedRun();
    explicit ScriptedRun(Options options);
    // In the given directory (prepared by the test), which must outlive the run.
    explicit ScriptedRun(const TempDir& dir, Options options = {});
    // Stops a program that has not ended and goes back to the former
    // current directory.
    ~ScriptedRun();
    ScriptedRun(const ScriptedRun&) = delete;
    ScriptedRun& operator=(const ScriptedRun&) = delete;

    // Each returns once the program is idle again or has ended.
    void press(const KeyPress& key);
    void press(std::initializer_list<KeyPress> keys);
    // Every character of the text as one key.
    void type(std::string_view text);

    // The UTF-8 text of row n, all of its width.
    std::string row(int n) const;
    Cell cell(int row, int column) const;
    int width() const;
    int cursorRow() const;
    int cursorColumn() const;
    std::string dump() const;
    const Screen& screen() const;

    bool ended() const;
    int beeps() const { return speaker_.beeps(); }
    int speakerStops() const { return speaker_.stops(); }
    int displayRestores() const { return display_.restores(); }
    // The devices; set their cues or read them only between presses.
    fakes::FakeSpeaker& speaker() { return speaker_; }
    fakes::FakePrinter& printer() { return printer_; }
    fakes::FakeKeyboard& keyboard() { return keyboard_; }
    fakes::FakeDisplay& display() { return display_; }
    // The program-wide state; read it only between presses.
    const Program& program() const { return program_; }
    const TempDir& dir() const { return *dir_; }

private:
    void start(Options options);
    void finish();
    void runThread(Next entry, const std::function<void(Program&)>& prepare);
    void rethrowProgramFailure();

    std::unique_ptr<TempDir> ownDir_;
    const TempDir* dir_;
    std::filesystem::path formerDirectory_;

    fakes::FakeKeyboard keyboard_{fakes::FakeKeyboard::WhenEmpty::WaitForTest};
    fakes::FakeSpeaker speaker_;
    fakes::FakeDisplay display_;
    fakes::FakePrinter printer_;
    Console console_;
    DeviceFiles files_;
    ErrorTrap trap_;
    Program program_;

    std::exception_ptr programFailure_;
    std::thread thread_;
};

}  // namespace questioneer::harness
