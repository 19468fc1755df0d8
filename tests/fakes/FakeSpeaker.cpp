/*
 * Models playback as end times on a counter of 1/400 s units, without making sound. Tones,
 * silences and beeps share one queue end, but only tones and silences move the tune end and enter
 * the list of ends, from which the two waits take how far to jump. Playing, waiting and stopping
 * also leave events, which sounds() and count() filter.
 */
#include "fakes/FakeSpeaker.h"

#include <algorithm>

namespace questioneer::fakes {

std::ostream& operator<<(std::ostream& out, const SpeakerEvent& event) {
    using Kind = SpeakerEvent::Kind;
    switch (event.kind) {
        case Kind::Tone:
            return out << "tone(" << event.frequency << " Hz, " << event.units << ")";
        case Kind::Silence:
            return out << "silence(" << event.units << ")";
        case Kind::Beep:
            return out << "beep";
        case Kind::WaitForRoom:
            return out << "waitForRoom";
        case Kind::WaitDrained:
            return out << "waitDrained";
        case Kind::Stop:
            return out << "stop";
    }
    return out << "?";
}

void FakeSpeaker::beep() {
    // Tested before queueing and against the tune end, so an earlier beep does not count as a
    // tune.
    if (stillSounding_ || now_ < tuneEnd_) ++beepsWhileSounding_;
    events_.push_back(SpeakerEvent::beep());
    note(log_, "beep");
    // The bell itself lasts a quarter second.
    queue(100);
}

void FakeSpeaker::tone(int frequency, int units) {
    events_.push_back(SpeakerEvent::tone(frequency, units));
    note(log_, "tone");
    tuneEnd_ = queue(units);
    ends_.push_back(tuneEnd_);
}

void FakeSpeaker::silence(int units) {
    events_.push_back(SpeakerEvent::silence(units));
    note(log_, "silence");
    tuneEnd_ = queue(units);
    ends_.push_back(tuneEnd_);
}

bool FakeSpeaker::sounding() {
    return stillSounding_ || now_ < queueEnd_;
}

void FakeSpeaker::waitForRoom(int limit) {
    while (!ends_.empty() && ends_.front() <= now_) ends_.pop_front();
    const long waiting = static_cast<long>(ends_.size());
    if (waiting < limit) return;
    events_.push_back(SpeakerEvent::waitForRoom());
    note(log_, "waitForRoom");
    // Jumps to the end that leaves limit - 1 entries unfinished: with 5 waiting and a limit of 3,
    // ends_[2] leaves two. A limit below 1 would index past the list.
    now_ = ends_[static_cast<std::size_t>(waiting - limit)];
}

void FakeSpeaker::waitDrained() {
    events_.push_back(SpeakerEvent::waitDrained());
    note(log_, "waitDrained");
    // advance() may have passed the tune's end already; max keeps time from running back.
    now_ = std::max(now_, tuneEnd_);
    ends_.clear();
    stillSounding_ = false;
}

void FakeSpeaker::stop() {
    events_.push_back(SpeakerEvent::stop());
    note(log_, "stop");
    // Beeps are cut off too, unlike in waitDrained(), which leaves queueEnd_ alone.
    queueEnd_ = now_;
    tuneEnd_ = now_;
    ends_.clear();
    stillSounding_ = false;
}

std::vector<SpeakerEvent> FakeSpeaker::sounds() const {
    std::vector<SpeakerEvent> out;
    for (const SpeakerEvent& e : events_) {
        if (e.kind == SpeakerEvent::Kind::Tone || e.kind == SpeakerEvent::Kind::Silence) {
            out.push_back(e);
        }
    }
    return out;
}

int FakeSpeaker::count(SpeakerEvent::Kind kind) const {
    return static_cast<int>(std::count_if(
        events_.begin(), events_.end(), [kind](const SpeakerEvent& e) { return e.kind == kind; }));
}

long FakeSpeaker::queue(long units) {
    // After an idle gap the sound starts now, not at the old end: now 500, end 300, 100 units
    // gives 600.
    queueEnd_ = std::max(now_, queueEnd_) + units;
    return queueEnd_;
}

}  // namespace questioneer::fakes
