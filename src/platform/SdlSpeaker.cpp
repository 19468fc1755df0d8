#include "platform/SdlSpeaker.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/SharedLibrary.h"

namespace questioneer {

namespace {

constexpr int kRate = 48000;
constexpr int kSamplesPerUnit = kRate / 400;
constexpr Uint16 kBufferSamples = 1024;
constexpr Sint16 kAmplitude = 6000;
constexpr int kBellFrequency = 800;
constexpr int kBellUnits = 100;  // a quarter second
// Bells that come while one sounds wait behind it, up to this many; more
// merge into those (a key held down with its repeat does not ring on for
// seconds after it is let go).
constexpr std::size_t kMostBellsWaiting = 4;

// Takes the place of SDL's own log output, whose messages would land on the terminal in the middle
// of the screen.
void silentLog(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

// The functions of SDL the speaker uses, from the library loaded with the
// first sound.
struct SdlLibrary {
    // The types come from the SDL header while the addresses are looked up at run time, so a call
    // is checked by the compiler although the program is not linked with SDL.
    decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction = nullptr;
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_Quit) Quit = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver = nullptr;
    decltype(&SDL_QueueAudio) QueueAudio = nullptr;
    decltype(&SDL_ClearQueuedAudio) ClearQueuedAudio = nullptr;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
};

namespace {

// Loaded once; nullptr when SDL is not installed (or lacks a function), and
// the program then has no sound.
const SdlLibrary* loadedSdl() {
    // A pointer added to SdlLibrary needs its Symbol in this list too: it starts as nullptr, and
    // the callers test the library pointer, not the single functions.
    return bindLibrary("libSDL2-2.0.so.0",
                       Symbol{"SDL_LogSetOutputFunction", &SdlLibrary::LogSetOutputFunction},
                       Symbol{"SDL_SetHint", &SdlLibrary::SetHint},
                       Symbol{"SDL_SetHintWithPriority", &SdlLibrary::SetHintWithPriority},
                       Symbol{"SDL_InitSubSystem", &SdlLibrary::InitSubSystem},
                       Symbol{"SDL_QuitSubSystem", &SdlLibrary::QuitSubSystem},
                       Symbol{"SDL_Quit", &SdlLibrary::Quit},
                       Symbol{"SDL_OpenAudioDevice", &SdlLibrary::OpenAudioDevice},
                       Symbol{"SDL_CloseAudioDevice", &SdlLibrary::CloseAudioDevice},
                       Symbol{"SDL_GetCurrentAudioDriver", &SdlLibrary::GetCurrentAudioDriver},
                       Symbol{"SDL_QueueAudio", &SdlLibrary::QueueAudio},
                       Symbol{"SDL_ClearQueuedAudio", &SdlLibrary::ClearQueuedAudio},
                       Symbol{"SDL_GetQueuedAudioSize", &SdlLibrary::GetQueuedAudioSize},
                       Symbol{"SDL_PauseAudioDevice", &SdlLibrary::PauseAudioDevice});
}

// ALSA and SDL's drivers write straight to fd 2 while a device opens or
// closes; on our terminal that would tear the screen.
class StderrHidden {
public:
    // Flushing first sends text already buffered to the real stderr instead of losing it.
    // Descriptor 2 belongs to the whole process, so other threads' messages vanish too while this
    // object lives; it is therefore kept to the opening and closing of the device, both done under
    // the speaker's mutex.
    StderrHidden() {
        std::fflush(stderr);
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~StderrHidden() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    StderrHidden(const StderrHidden&) = delete;
    StderrHidden& operator=(const StderrHidden&) = delete;

private:
    int saved_ = -1;
};

// A square wave of `frequency` Hz (silence for 0), starting on its rising half.
std::vector<Sint16> samples(int frequency, int units) {
    std::vector<Sint16> out(static_cast<std::size_t>(units) * kSamplesPerUnit);
    if (frequency == 0) return out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Counts the half periods from the start for each sample, so rounding does not add up over
        // a long tone. At 800 Hz a half period is 48000 / 1600 = 30 samples: 0 to 29 are high, 30
        // to 59 low.
        const long long halfPeriods = static_cast<long long>(i) * 2 * frequency / kRate;
        out[i] = halfPeriods % 2 == 0 ? kAmplitude : static_cast<Sint16>(-kAmplitude);
    }
    return out;
}

std::chrono::microseconds samplesTime(long long count) {
    // Multiplies before dividing to keep the microseconds: 1024 samples give 21333.
    return std::chrono::microseconds(count * 1000000 / kRate);
}

}  // namespace

SdlSpeaker::SdlSpeaker(Speaker& bell, std::chrono::milliseconds linger)
    : bell_(bell), linger_(linger) {
    // Signals belong to the program's main loop, not to the closing thread.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // A new thread inherits the signal mask of its creator, so the signals are blocked before the
    // thread starts and the old mask is put back right after.
    pthread_sigmask(SIG_BLOCK, &all, &before);
    closer_ = std::thread([this] { closeWhenIdle(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

SdlSpeaker::~SdlSpeaker() {
    {
        // The lock must be released before the join: the closing thread needs the mutex to return
        // from its wait and see quit_. Sound still queued is cut off here. SDL itself is shut down
        // last, when no thread can call it any more.
        std::lock_guard lock(mutex_);
        quit_ = true;
        if (device_ != 0) closeLocked();
    }
    wake_.notify_all();
    closer_.join();
    if (sdl_ != nullptr) sdl_->Quit();
}

void SdlSpeaker::beep() {
    std::unique_lock lock(mutex_);
    if (output_ == Output::Unknown) openLocked();
    if (output_ == Output::Audible) {
        if (device_ != 0) {
            const long long played = playedSamplesLocked();
            while (!bells_.empty() && bells_.front() <= played) bells_.pop_front();
        }
        if (bells_.size() > kMostBellsWaiting) return;
        if (queueLocked(kBellFrequency, kBellUnits)) bells_.push_back(samplesQueued_);
        return;
    }
    lock.unlock();
    bell_.beep();
}

void SdlSpeaker::tone(int frequency, int units) {
    std::lock_guard lock(mutex_);
    queueTuneLocked(frequency, units);
}

void SdlSpeaker::silence(int units) {
    std::lock_guard lock(mutex_);
    queueTuneLocked(0, units);
}

bool SdlSpeaker::sounding() {
    std::lock_guard lock(mutex_);
    return !drainedLocked(Clock::now());
}

void SdlSpeaker::waitForRoom(int limit) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (device_ == 0) return;
        const long long played = playedSamplesLocked();
        while (!ends_.empty() && ends_.front() <= played) ends_.pop_front();
        const auto waiting = static_cast<long long>(ends_.size());
        if (waiting < limit) return;
        const long long until = ends_[static_cast<std::size_t>(waiting - limit)];
        wake_.wait_for(lock,
                       std::clamp<Clock::duration>(samplesTime(until - played),
                                                   std::chrono::microseconds(100), bufferPeriod_));
    }
}

void SdlSpeaker::waitDrained() {
    std::unique_lock lock(mutex_);
    while (!tuneEndedLocked(Clock::now())) {
        const long long ahead = tuneEnd_ - playedSamplesLocked();
        wake_.wait_for(
            lock, std::clamp<Clock::duration>(samplesTime(ahead), std::chrono::microseconds(100),
                                              bufferPeriod_));
    }
}

void SdlSpeaker::stop() {
    {
        std::lock_guard lock(mutex_);
        if (device_ == 0) return;
        sdl_->ClearQueuedAudio(device_);
        closeLocked();
    }
    // Waiters in waitForRoom and waitDrained find the device gone and return at once.
    wake_.notify_all();
}

bool SdlSpeaker::audible() {
    std::lock_guard lock(mutex_);
    // The answer is known only after a first attempt to open, so this call may itself open the
    // device; later calls use the remembered result.
    if (output_ == Output::Unknown) openLocked();
    return output_ == Output::Audible;
}

bool SdlSpeaker::openLocked() {
    if (device_ != 0) return true;
    // None is final: once neither a real nor the dummy output could be opened, later sounds return
    // here without another attempt.
    if (output_ == Output::None) return false;
    StderrHidden hidden;
    if (sdl_ == nullptr) sdl_ = loadedSdl();
    if (sdl_ == nullptr) {
        output_ = Output::None;
        return false;
    }
    sdl_->LogSetOutputFunction(silentLog, nullptr);
    // Must be set before the subsystem starts, or SDL would install its own handlers for SIGINT
    // and SIGTERM over the program's.
    sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!initAndOpenLocked()) {
        // No sound card, or SDL_AUDIODRIVER names a driver that is not there:
        // the silent output keeps time, and from now on it is the only one.
        sdl_->SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (!initAndOpenLocked()) {
            output_ = Output::None;
            return false;
        }
        output_ = Output::Silent;
    } else if (output_ == Output::Unknown) {
        // SDL may have opened the dummy driver on its own, for instance when the environment asks
        // for it, so a successful opening does not yet mean that something is heard.
        const char* driver = sdl_->GetCurrentAudioDriver();
        output_ = driver != nullptr && std::strcmp(driver, "dummy") == 0 ? Output::Silent
                                                                         : Output::Audible;
    }
    // The closing thread sleeps without a time limit while there is no device, and has to learn
    // that there is one to watch.
    wake_.notify_all();
    return true;
}

bool SdlSpeaker::initAndOpenLocked() {
    if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kBufferSamples;
    SDL_AudioSpec have{};
    device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        sdl_->QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    bufferPeriod_ = samplesTime(have.samples);
    samplesQueued_ = 0;
    forgetQueueLocked();
    return true;
}

void SdlSpeaker::closeLocked() {
    StderrHidden hidden;
    sdl_->CloseAudioDevice(device_);
    device_ = 0;
    // Closing the subsystem too ends the threads some drivers keep for
    // watching devices come and go.
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    samplesQueued_ = 0;
    forgetQueueLocked();
}

void SdlSpeaker::forgetQueueLocked() {
    ends_.clear();
    bells_.clear();
    tuneQueued_ = false;
    tuneEnd_ = 0;
    tuneHandedSince_.reset();
    emptySince_.reset();
}

bool SdlSpeaker::queueLocked(int frequency, int units) {
    if (units <= 0 || !openLocked()) return false;
    const std::vector<Sint16> wave = samples(frequency, units);
    sdl_->QueueAudio(device_, wave.data(), static_cast<Uint32>(wave.size() * sizeof(Sint16)));
    samplesQueued_ += static_cast<long long>(wave.size());
    emptySince_.reset();
    sdl_->PauseAudioDevice(device_, 0);
    wake_.notify_all();
    return true;
}

void SdlSpeaker::queueTuneLocked(int frequency, int units) {
    if (!queueLocked(frequency, units)) return;
    ends_.push_back(samplesQueued_);
    tuneQueued_ = true;
    tuneEnd_ = samplesQueued_;
    tuneHandedSince_.reset();
}

long long SdlSpeaker::queuedSamplesLocked() {
    return static_cast<long long>(sdl_->GetQueuedAudioSize(device_) / sizeof(Sint16));
}

// What the device has taken from the queue: it sounds, or has sounded.
long long SdlSpeaker::playedSamplesLocked() {
    return samplesQueued_ - queuedSamplesLocked();
}

// The tune has ended once the device has taken its last sample and one
// buffer period has passed since, for that buffer to play out; what is
// queued behind it (a bell) does not count.
bool SdlSpeaker::tuneEndedLocked(Clock::time_point now) {
    if (device_ == 0 || !tuneQueued_) return true;
    if (playedSamplesLocked() < tuneEnd_) {
        tuneHandedSince_.reset();
        return false;
    }
    if (!tuneHandedSince_) {
        tuneHandedSince_ = now;
        // Nothing behind the tune: the queue ran empty at the same moment.
        if (!emptySince_ && queuedSamplesLocked() == 0) emptySince_ = now;
    }
    if (now - *tuneHandedSince_ < bufferPeriod_) return false;
    tuneQueued_ = false;
    return true;
}

// Drained: nothing queued, and one buffer period since, for the last buffer
// handed to the device to play out.
bool SdlSpeaker::drainedLocked(Clock::time_point now) {
    if (device_ == 0) return true;
    if (queuedSamplesLocked() > 0) {
        emptySince_.reset();
        return false;
    }
    // The moment is noted by the first check that finds the queue empty, so the period runs from
    // that check, and later checks must not move it.
    if (!emptySince_) emptySince_ = now;
    return now - *emptySince_ >= bufferPeriod_;
}

// How long to wait before looking again: the time the queue needs at the
// device's pace, but never more than one buffer period, for outputs that
// run ahead of real time.
SdlSpeaker::Clock::duration SdlSpeaker::untilDrainedLocked() {
    const long long queued = device_ == 0 ? 0 : queuedSamplesLocked();
    Clock::duration wait = bufferPeriod_;
    if (queued > 0) {
        wait = samplesTime(queued);
    } else if (emptySince_) {
        // Zero or negative once the period is over; the clamp below turns that into a short wait.
        // A queue of 480 samples would give 10 ms, one of 48000 a second, cut to one buffer
        // period.
        wait = *emptySince_ + bufferPeriod_ - Clock::now();
    }
    return std::clamp<Clock::duration>(wait, std::chrono::microseconds(100), bufferPeriod_);
}

// Looks at the state afresh after each wake-up, so a notification, a timeout or a spurious wake-up
// are all handled alike. The waits release the mutex, which lets sounds be queued meanwhile.
void SdlSpeaker::closeWhenIdle() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (device_ == 0) {
            wake_.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (!drainedLocked(now)) {
            wake_.wait_for(lock, untilDrainedLocked());
            continue;
        }
        // emptySince_ is set here, because drainedLocked has just returned true with the device
        // open. A sound queued during the wait below resets it, and the next turn of the loop sees
        // the queue busy again.
        const Clock::time_point closeAt = *emptySince_ + bufferPeriod_ + linger_;
        if (now < closeAt) {
            wake_.wait_until(lock, closeAt);
            continue;
        }
        closeLocked();
    }
}

}  // namespace questioneer
