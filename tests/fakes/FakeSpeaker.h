#pragma once

#include <deque>
#include <ostream>
#include <vector>

#include "console/Speaker.h"
#include "fakes/EventLog.h"

namespace questioneer::fakes {

struct SpeakerEvent {
    enum class Kind { Tone, Silence, Beep, WaitForRoom, WaitDrained, Stop };
    Kind kind;
    int frequency = 0;  // Tone only
    int units = 0;      // Tone and Silence, in 1/400 s
    bool operator==(const SpeakerEvent&) const = default;

    static SpeakerEvent tone(int frequency, int units) { return {Kind::Tone, frequency, units}; }
    static SpeakerEvent silence(int units) { return {Kind::Silence, 0, units}; }
    static SpeakerEvent beep() { return {Kind::Beep}; }
    static SpeakerEvent waitForRoom() { return {Kind::WaitForRoom}; }
    static SpeakerEvent waitDrained() { return {Kind::WaitDrained}; }
    static SpeakerEvent stop() { return {Kind::Stop}; }
};
std::ostream& operator<<(std::ostream& out, const SpeakerEvent& event);

// A speaker on virtual time: what is queued sounds from "now" on, and time
// moves only when the program waits for the speaker to drain (or the test
// advances it), so waits cost no real time. Every call is logged in order.
// A beep given while a tone or silence still sounds is counted apart, so
// that a beep that forgets to wait for a tune fails a test; a beep given
// while another beep sounds follows it, as on the real speaker.
class FakeSpeaker : public Speaker {
public:
    explicit FakeSpeaker(EventLog* log = nullptr) : log_(log) {}

    void beep() override;
    void tone(int frequency, int units) override;
    void silence(int units) override;
    bool sounding() override;
    // Logged only when the queue is full and time has to move on.
    void waitForRoom(int limit) override;
    // Moves time to the end of the tones and silences, not of the beeps.
    void waitDrained() override;
    void stop() override;

    // Test side.
    const std::vector<SpeakerEvent>& events() const { return events_; }
    // Only the tones and silences, in order.
    std::vector<SpeakerEvent> sounds() const;
    int beeps() const { return count(SpeakerEvent::Kind::Beep); }
    int stops() const { return count(SpeakerEvent::Kind::Stop); }
    int beepsWhileSounding() const { return beepsWhileSounding_; }
    void clear() { events_.clear(); }
    // From now on the speaker reports "still sounding" until it has been
    // waited for or stopped, whatever is queued.
    void setStillSounding(bool on) { stillSounding_ = on; }
    long now() const { return now_; }
    void advance(long units) { now_ += units; }

private:
    int count(SpeakerEvent::Kind kind) const;
    long queue(long units);

    EventLog* log_;
    std::vector<SpeakerEvent> events_;
    long now_ = 0;
    long queueEnd_ = 0;      // where the last tone, silence or beep ends
    long tuneEnd_ = 0;       // where the last tone or silence ends
    std::deque<long> ends_;  // when each queued tone and silence ends, in order
    bool stillSounding_ = false;
    int beepsWhileSounding_ = 0;
};

}  // namespace questioneer::fakes
