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

namespace {

// Thrown by a poll of a run that is being destroyed. runProgram catches only
// DeviceError, so this leaves the program to the thread function.
struct RunStopped {};

// A program that neither polls nor ends for this long is stuck: better a
// loud end with the screen than a silent hang.
constexpr auto kStuckAfter = std::chrono::seconds(60);

}  // namespace

// TempDir -------------------------------------------------------------------

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "questioneer-screens-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void TempDir::write(const fs::path& name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (path_ / name).string());
}

std::string TempDir::read(const fs::path& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + (path_ / name).string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const fs::path& name) const {
    return fs::exists(path_ / name);
}

void TempDir::remove(const fs::path& name) const {
    fs::remove(path_ / name);
}

// ScriptedKeyboard ----------------------------------------------------------

KeyPress ScriptedKeyboard::poll() {
    std::unique_lock lock(mutex_);
    if (queue_.empty()) {
        idle_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    }
    if (stopping_) throw RunStopped{};
    idle_ = false;
    KeyPress key = queue_.front();
    queue_.pop_front();
    return key;
}

void ScriptedKeyboard::pauseAndFlush() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void ScriptedKeyboard::queue(const std::vector<KeyPress>& keys) {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), keys.begin(), keys.end());
    if (!queue_.empty()) idle_ = false;
    changed_.notify_all();
}

void ScriptedKeyboard::press(const std::vector<KeyPress>& keys) {
    queue(keys);
    waitIdleOrEnded();
}

void ScriptedKeyboard::waitIdleOrEnded() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kStuckAfter, [this] { return idle_ || ended_; })) {
        lock.unlock();
        std::fputs("ScriptedRun: the program neither polls for a key nor ends\n", stderr);
        std::abort();
    }
}

void ScriptedKeyboard::finished() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void ScriptedKeyboard::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
}

bool ScriptedKeyboard::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

// ScriptedRun ---------------------------------------------------------------

ScriptedRun::ScriptedRun() : ScriptedRun(Options{}) {}

ScriptedRun::ScriptedRun(Options options)
    : ownDir_(std::make_unique<TempDir>()),
      dir_(ownDir_.get()),
      console_(display_, keyboard_, speaker_),
      files_(&printer_),
      trap_(Next{reportUnhandledFailure}),
      program_{console_, files_, trap_} {
    start(std::move(options));
}

ScriptedRun::ScriptedRun(const TempDir& dir, Options options)
    : dir_(&dir),
      console_(display_, keyboard_, speaker_),
      files_(&printer_),
      trap_(Next{reportUnhandledFailure}),
      program_{console_, files_, trap_} {
    start(std::move(options));
}

void ScriptedRun::start(Options options) {
    formerDirectory_ = fs::current_path();
    fs::current_path(dir_->path());
    keyboard_.queue(std::move(options.typeAhead));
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
    keyboard_.stop();
    if (thread_.joinable()) thread_.join();
    std::error_code ignored;
    fs::current_path(formerDirectory_, ignored);
}

void ScriptedRun::runThread(Next entry, const std::function<void(Program&)>& prepare) {
    try {
        if (prepare) prepare(program_);
        runProgram(program_, entry);
    } catch (const RunStopped&) {
    } catch (...) {
        programFailure_ = std::current_exception();
    }
    keyboard_.finished();
}

void ScriptedRun::rethrowProgramFailure() {
    if (programFailure_) std::rethrow_exception(std::exchange(programFailure_, nullptr));
}

void ScriptedRun::press(const KeyPress& key) {
    press({key});
}

void ScriptedRun::press(std::initializer_list<KeyPress> keys) {
    keyboard_.press(std::vector<KeyPress>(keys));
    rethrowProgramFailure();
}

void ScriptedRun::type(std::string_view text) {
    std::vector<KeyPress> keys;
    for (char c : text) keys.push_back(KeyPress::character(static_cast<std::uint8_t>(c)));
    keyboard_.press(keys);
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
