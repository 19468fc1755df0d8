/*
 * Hands scripted keys to the program's poll and lets a test wait until they are used up. queue_
 * and the state flags are guarded by one mutex, and changed_ wakes both sides: the poll for new
 * keys or a stop, the test for idleness or the end. A test queues keys, then calls waitIdleOrEnded
 * before it looks at the result.
 */
#include "fakes/FakeKeyboard.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace questioneer::fakes {

namespace {

// A program that neither polls nor ends for this long is stuck: better a
// loud end with the screen than a silent hang.
constexpr auto kStuckAfter = std::chrono::seconds(60);
// Polls past the end of an AnswerNoKey script before it counts as endless.
constexpr int kEndlessPolls = 10000;

}  // namespace

KeyPress FakeKeyboard::poll() {
    std::unique_lock lock(mutex_);
    note(log_, "poll");
    if (queue_.empty()) {
        if (whenEmpty_ == WhenEmpty::AnswerNoKey) {
            // The count runs only over polls without a key in between: 10000 in a row get "no
            // key", the next one throws.
            if (++idlePolls_ > kEndlessPolls) throw Stopped{};
            return KeyPress{};
        }
        idle_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    }
    // Checked after the wait, so a stop wins over keys still queued.
    if (stopping_) throw Stopped{};
    idlePolls_ = 0;
    idle_ = false;
    KeyPress key = queue_.front();
    queue_.pop_front();
    return key;
}

void FakeKeyboard::pauseAndFlush() {
    std::lock_guard lock(mutex_);
    note(log_, "flush");
    queue_.clear();
}

void FakeKeyboard::queue(const std::vector<KeyPress>& keys) {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), keys.begin(), keys.end());
    // Cleared here and not only in poll; otherwise a waitIdleOrEnded called straight after would
    // return on the old idleness, before the keys were taken.
    if (!queue_.empty()) idle_ = false;
    changed_.notify_all();
}

void FakeKeyboard::type(std::string_view text) {
    std::vector<KeyPress> keys;
    for (char c : text) keys.push_back(KeyPress::character(static_cast<std::uint8_t>(c)));
    queue(keys);
}

void FakeKeyboard::waitIdleOrEnded() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kStuckAfter, [this] { return idle_ || ended_; })) {
        lock.unlock();
        std::fputs("FakeKeyboard: the program neither polls for a key nor ends\n", stderr);
        std::abort();
    }
}

void FakeKeyboard::finished() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void FakeKeyboard::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
}

bool FakeKeyboard::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::size_t FakeKeyboard::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace questioneer::fakes
