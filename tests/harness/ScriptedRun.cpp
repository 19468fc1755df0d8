/*
 * Runs the program under test on a second thread and keeps it in step with the test. Keys go into
 * the fake keyboard's queue, then the test's thread blocks until the program waits for more or has
 * ended, so the two take turns and the screen can be read in between. An exception on the
 * program's thread is stored and thrown again on the test's thread. finish() undoes start(): it
 * ends the thread and restores the current directory.
 */
#include "harness/ScriptedRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "shell/ProgramShell.h"
#include "shell/RunLoop.h"

namespace questioneer::harness {

namespace fs = std::filesystem;

// ScriptedRun ---------------------------------------------------------------

ScriptedRun::ScriptedRun() : ScriptedRun(Options{}) {}

ScriptedRun::ScriptedRun(Options options)
    : ownDir_(std::make_unique<TempDir>()),
      dir_(ownDir_.get()),
      console_(display_, keyboard_, speaker_),
      files_(options.printer ? options.printer : &printer_),
      trap_(Next{reportUnhandledFailure}),
      program_{console_, files_, trap_} {
    start(std::move(options));
}

ScriptedRun::ScriptedRun(const TempDir& dir, Options options)
    : dir_(&dir),
      console_(display_, keyboard_, speaker_),
      files_(options.printer ? options.printer : &printer_),
      trap_(Next{reportUnhandledFailure}),
      program_{console_, files_, trap_} {
    start(std::move(options));
}

void ScriptedRun::start(Options options) {
    formerDirectory_ = fs::current_path();
    // The current directory belongs to the whole process, so it is switched before the program's
    // thread exists and stays switched until finish().
    fs::current_path(dir_->path());
    keyboard_.queue(std::move(options.typeAhead));
    // The thread outlives this call, so the closure holds its own entry and prepare and refers to
    // nothing in options.
    thread_ = std::thread([this, entry = options.entry, prepare = std::move(options.prepare)] {
        runThread(entry, prepare);
    });
    keyboard_.waitIdleOrEnded();
    try {
        rethrowProgramFailure();
    } catch (...) {
        // No destructor runs for a constructor that throws.
        finish();
        throw;
    }
}

ScriptedRun::~ScriptedRun() {
    finish();
}

void ScriptedRun::finish() {
    // Has to come before the join: a program waiting for a key would otherwise never return, and
    // the join would hang.
    keyboard_.stop();
    if (thread_.joinable()) thread_.join();
    std::error_code ignored;
    fs::current_path(formerDirectory_, ignored);
}

void ScriptedRun::runThread(Next entry, const std::function<void(Program&)>& prepare) {
    try {
        if (prepare) prepare(program_);
        runProgram(program_, entry);
    } catch (const fakes::FakeKeyboard::Stopped&) {
    } catch (...) {
        programFailure_ = std::current_exception();
    }
    // Reached after a normal end, a stop and a failure alike, and only once programFailure_ is
    // stored, since this call releases the waiting test.
    keyboard_.finished();
}

void ScriptedRun::rethrowProgramFailure() {
    // The exchange empties the field, so one failure is thrown once and not again by the next key.
    if (programFailure_) std::rethrow_exception(std::exchange(programFailure_, nullptr));
}

void ScriptedRun::press(const KeyPress& key) {
    press({key});
}

void ScriptedRun::press(std::initializer_list<KeyPress> keys) {
    keyboard_.queue(std::vector<KeyPress>(keys));
    keyboard_.waitIdleOrEnded();
    rethrowProgramFailure();
}

void ScriptedRun::type(std::string_view text) {
    keyboard_.type(text);
    keyboard_.waitIdleOrEnded();
    rethrowProgramFailure();
}

std::string ScriptedRun::row(int n) const {
    return console_.screen().rowText(n);
}
Cell ScriptedRun::cell(int row, int column) const {
    return console_.screen().cell(row, column);
}
int ScriptedRun::width() const {
    return console_.screen().width();
}
int ScriptedRun::cursorRow() const {
    return console_.screen().row();
}
int ScriptedRun::cursorColumn() const {
    return console_.screen().column();
}
std::string ScriptedRun::dump() const {
    return console_.screen().dump();
}
const Screen& ScriptedRun::screen() const {
    return console_.screen();
}
bool ScriptedRun::ended() const {
    return keyboard_.ended();
}

}  // namespace questioneer::harness
