#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "console/Speaker.h"

namespace questioneer {

// The speaker on the sound card: square waves like a PC speaker, 48 kHz mono,
// queued to SDL's audio device. SDL is loaded and the device opened for the
// first sound; the device is closed a moment after the queue has drained, so
// an idle program has no audio thread waking up. Without a sound card SDL's
// silent "dummy" output keeps the time of every tone, and the bell rings
// `bell` (the terminal's bell) instead; so it does without SDL installed.
struct SdlLibrary;

class SdlSpeaker : public Speaker {
public:
    explicit SdlSpeaker(Speaker& bell,
                        std::chrono::milliseconds linger = std::chrono::milliseconds(500));
    ~SdlSpeaker() override;
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    void beep() override;
    void tone(int frequency, int units) override;
    void silence(int units) override;
    bool sounding() override;
    void waitForRoom(int limit) override;
    void waitDrained() override;
    void stop() override;

    // True when the sounds are heard: an output other than the silent one was
    // found. Finding out may open the device.
    bool audible();

private:
    using Clock = std::chrono::steady_clock;
    enum class Output { Unknown, Audible, Silent, None };

    bool openLocked();
    bool initAndOpenLocked();
    void closeLocked();
    void forgetQueueLocked();
    // Queues a tone (a silence for 0 Hz); false when there is no output.
    bool queueLocked(int frequency, int units);
    void queueTuneLocked(int frequency, int units);
    long long queuedSamplesLocked();
    long long playedSamplesLocked();
    bool drainedLocked(Clock::time_point now);
    bool tuneEndedLocked(Clock::time_point now);
    Clock::duration untilDrainedLocked();
    void closeWhenIdle();

    Speaker& bell_;
    const std::chrono::milliseconds linger_;
    std::mutex mutex_;
    std::condition_variable wake_;
    const SdlLibrary* sdl_ = nullptr;  // loaded with the first sound
    Output output_ = Output::Unknown;
    std::uint32_t device_ = 0;
    Clock::duration bufferPeriod_{};
    long long samplesQueued_ = 0;  // since the device was opened
    std::deque<long long> ends_;   // where each queued tone and silence ends, in samples
    std::deque<long long> bells_;  // where each queued bell ends, in samples
    // Whether a tone or silence is queued and still sounds, where the last
    // one ends, and since when everything up to there has been handed over.
    bool tuneQueued_ = false;
    long long tuneEnd_ = 0;
    std::optional<Clock::time_point> tuneHandedSince_;
    std::optional<Clock::time_point> emptySince_;
    bool quit_ = false;
    std::thread closer_;
};

}  // namespace questioneer
