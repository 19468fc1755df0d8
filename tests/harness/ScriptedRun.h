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

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/Console.h"
#include "console/Devices.h"
#include "console/KeyPress.h"
#include "console/Screen.h"
#include "devices/DeviceFiles.h"
#include "devices/ErrorTrap.h"
#include "devices/LinePrinter.h"
#include "shell/Program.h"
#include "shell/ProgramShell.h"

namespace questioneer::harness {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes the bytes into the file `name` (relative to the directory).
    void write(const std::filesystem::path& name, std::string_view bytes) const;
    std::string read(const std::filesystem::path& name) const;
    bool exists(const std::filesystem::path& name) const;
    void remove(const std::filesystem::path& name) const;

private:
    std::filesystem::path path_;
};

// Keys the test presses, handed out one per poll. With none left the poll
// waits (the run is idle) until the test presses more or the run is stopped.
class ScriptedKeyboard : public Keyboard {
public:
    KeyPress poll() override;
    // Drops the keys pressed so far, without waiting.
    void pauseAndFlush() override;

    // Test side: queues the keys without waiting.
    void queue(const std::vector<KeyPress>& keys);
    // Test side: queues the keys, then waits until the program is idle again
    // or has ended.
    void press(const std::vector<KeyPress>& keys);
    void waitIdleOrEnded();
    // Program side: the program has ended (or stopped).
    void finished();
    // Test side: makes the waiting poll leave the program.
    void stop();
    bool ended() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<KeyPress> queue_;
    bool idle_ = false;
    bool ended_ = false;
    bool stopping_ = false;
};

struct Tone {
    int frequency;  // 0 for a silence
    int units;      // 1/400 s
    bool operator==(const Tone&) const = default;
};

// Counts the bells and records the tones; everything has sounded at once.
class RecordingSpeaker : public Speaker {
public:
    void beep() override { ++beeps_; }
    void tone(int frequency, int units) override { tones_.push_back({frequency, units}); }
    void silence(int units) override { tones_.push_back({0, units}); }
    bool sounding() override { return false; }
    void waitDrained() override {}
    void stop() override { ++stops_; }

    int beeps() const { return beeps_; }
    int stops() const { return stops_; }
    const std::vector<Tone>& tones() const { return tones_; }

private:
    int beeps_ = 0;
    int stops_ = 0;
    std::vector<Tone> tones_;
};

// Shows nothing; counts the restores at the end of the program.
class NullDisplay : public Display {
public:
    void present(const Screen&) override {}
    void restore() override { ++restores_; }
    int restores() const { return restores_; }

private:
    int restores_ = 0;
};

// Collects the bytes sent to "LPT1:".
class RecordingPrinter : public LinePrinter {
public:
    void send(std::string_view bytes) override { bytes_ += bytes; }
    void finish() override { ++finishes_; }
    const std::string& bytes() const { return bytes_; }
    int finishes() const { return finishes_; }

private:
    std::string bytes_;
    int finishes_ = 0;
};

struct ScriptedRunOptions {
    // Keys typed before the program starts (taken by its first polls).
    std::vector<KeyPress> typeAhead;
    // Where the program starts; a test of one screen may start there.
    Next entry{startProgram};
    // Runs on the program's thread before the entry, e.g. to set counters.
    std::function<void(Program&)> prepare;

    ScriptedRunOptions& withTypeAhead(std::vector<KeyPress> keys) {
        typeAhead = std::move(keys);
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
    const RecordingSpeaker& speaker() const { return speaker_; }
    const RecordingPrinter& printer() const { return printer_; }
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

    ScriptedKeyboard keyboard_;
    RecordingSpeaker speaker_;
    NullDisplay display_;
    RecordingPrinter printer_;
    Console console_;
    DeviceFiles files_;
    ErrorTrap trap_;
    Program program_;

    std::exception_ptr programFailure_;
    std::thread thread_;
};

}  // namespace questioneer::harness
