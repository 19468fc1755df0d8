// The real sound path: SDL's disk driver writes the samples the sound card
// would get into a file, at full speed, and the test reads them back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console/Console.h"
#include "fakes/FakeDisplay.h"
#include "fakes/FakeKeyboard.h"
#include "fakes/FakeSpeaker.h"
#include "fakes/TempDir.h"
#include "platform/SdlSpeaker.h"

namespace questioneer {
namespace {

constexpr int kRate = 48000;
constexpr int kSamplesPerUnit = 120;

// A stretch of the output: a tone (no zero sample in it) or a silence.
struct Stretch {
    bool tone;
    std::size_t start;
    std::size_t length;
};

std::vector<std::int16_t> readSamples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::int16_t> out;
    std::int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) out.push_back(s);
    return out;
}

// The runs between the first and the last sounding sample; the device writes
// silence before and after the sounds for as long as it is open.
std::vector<Stretch> stretchesOf(const std::vector<std::int16_t>& samples) {
    std::size_t begin = 0;
    std::size_t end = samples.size();
    while (begin < end && samples[begin] == 0) ++begin;
    while (end > begin && samples[end - 1] == 0) --end;
    std::vector<Stretch> runs;
    for (std::size_t i = begin; i < end; ++i) {
        const bool tone = samples[i] != 0;
        if (runs.empty() || runs.back().tone != tone) runs.push_back({tone, i, 0});
        ++runs.back().length;
    }
    return runs;
}

// The frequency of a square wave from its zero crossings: the crossings lie
// half a period apart.
double frequencyOf(const std::vector<std::int16_t>& samples, const Stretch& run) {
    std::vector<std::size_t> crossings;
    for (std::size_t i = run.start + 1; i < run.start + run.length; ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) crossings.push_back(i);
    }
    if (crossings.size() < 2) return 0;
    const double halfPeriods = static_cast<double>(crossings.size() - 1);
    const double span = static_cast<double>(crossings.back() - crossings.front()) / kRate;
    return halfPeriods / 2 / span;
}

struct Heard {
    int frequency;  // 0: a silence
    int units;
};

class SdlSpeakerTest : public ::testing::Test {
protected:
    void useDriver(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", output().c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }
    std::filesystem::path output() const { return dir_.path() / "speaker.raw"; }

    // The runs must be the sounds in order: tones exactly as long as queued
    // and at their frequency; silences at least as long (the disk driver adds
    // silence whenever it runs ahead of the queue).
    void expectHeard(const std::vector<Heard>& expected) {
        const std::vector<std::int16_t> samples = readSamples(output());
        const std::vector<Stretch> runs = stretchesOf(samples);
        ASSERT_EQ(runs.size(), expected.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE("sound " + std::to_string(i + 1));
            const Heard& want = expected[i];
            const std::size_t length = static_cast<std::size_t>(want.units) * kSamplesPerUnit;
            ASSERT_EQ(runs[i].tone, want.frequency != 0);
            if (runs[i].tone) {
                EXPECT_EQ(runs[i].length, length);
                EXPECT_NEAR(frequencyOf(samples, runs[i]), want.frequency, want.frequency * 0.01);
            } else {
                EXPECT_GE(runs[i].length, length);
            }
        }
    }

    fakes::TempDir dir_;
    fakes::FakeSpeaker bell_;
};

TEST_F(SdlSpeakerTest, TheWrongAnswerTuneReachesTheSoundCard) {
    useDriver("disk");
    {
        SdlSpeaker speaker(bell_);
        fakes::FakeDisplay display;
        fakes::FakeKeyboard keyboard;
        Console console(display, keyboard, speaker);
        console.playTune("MB O0 L8 F F F L4 C");
        speaker.waitDrained();
        EXPECT_FALSE(speaker.sounding());
    }
    // The trailing silence of the last note merges into the device's own.
    expectHeard({{87, 87}, {0, 12}, {87, 87}, {0, 12}, {87, 87}, {0, 12}, {65, 175}});
    EXPECT_EQ(bell_.beeps(), 0);
}

// Waits until everything queued, bells too, has sounded.
void waitSilent(SdlSpeaker& speaker) {
    while (speaker.sounding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(SdlSpeakerTest, TheBellIsAQuarterSecondAt800Hertz) {
    useDriver("disk");
    {
        SdlSpeaker speaker(bell_);
        EXPECT_TRUE(speaker.audible());
        speaker.beep();
        waitSilent(speaker);
    }
    expectHeard({{800, 100}});
    EXPECT_EQ(bell_.beeps(), 0);
}

// Five beeps in a row (the colour screen's warning) are five bells, none
// lost, one after the other.
TEST_F(SdlSpeakerTest, BellsInARowAreEachHeard) {
    useDriver("disk");
    {
        SdlSpeaker speaker(bell_);
        for (int i = 0; i < 5; ++i) speaker.beep();
        waitSilent(speaker);
    }
    const std::vector<std::int16_t> samples = readSamples(output());
    std::size_t toneSamples = 0;
    for (const Stretch& run : stretchesOf(samples)) {
        if (!run.tone) continue;
        toneSamples += run.length;
        EXPECT_EQ(run.length % (100 * kSamplesPerUnit), 0u);
        EXPECT_NEAR(frequencyOf(samples, run), 800, 8);
    }
    EXPECT_EQ(toneSamples, 5u * 100 * kSamplesPerUnit);
}

// A sound card that plays slowly (one buffer a second): a bell would take
// twelve seconds to drain. Beeps given through the console while bells
// sound neither wait for them nor hold the caller; only a tune is waited
// for. If they did wait, the beeping gives up and stopping the speaker
// lets the test end.
TEST_F(SdlSpeakerTest, ABeepNeverWaitsForTheBellsBeforeIt) {
    useDriver("disk");
    setenv("SDL_DISKAUDIODELAY", "1000", 1);
    SdlSpeaker speaker(bell_);
    fakes::FakeDisplay display;
    fakes::FakeKeyboard keyboard;
    Console console(display, keyboard, speaker);
    std::atomic<bool> giveUp = false;
    auto beeps = std::async(std::launch::async, [&] {
        for (int i = 0; i < 40 && !giveUp; ++i) console.beep();
    });
    const bool returned = beeps.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    giveUp = true;
    while (beeps.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        speaker.stop();
    }
    EXPECT_TRUE(returned) << "the beeps waited for the bells before them";
}

// No sound card, or a driver that is not there: the program goes on the same,
// silently, and the bell rings the terminal's bell.
TEST_F(SdlSpeakerTest, WithoutSoundTheTerminalBellRings) {
    for (const char* driver : {"dummy", "no-such-driver"}) {
        SCOPED_TRACE(driver);
        useDriver(driver);
        fakes::FakeSpeaker bell;
        SdlSpeaker speaker(bell);
        EXPECT_FALSE(speaker.audible());
        speaker.tone(1047, 4);
        speaker.silence(1);
        speaker.waitDrained();
        EXPECT_FALSE(speaker.sounding());
        speaker.beep();
        EXPECT_EQ(bell.beeps(), 1);
    }
}

TEST_F(SdlSpeakerTest, StopEndsTheTuneAtOnce) {
    useDriver("dummy");
    SdlSpeaker speaker(bell_);
    speaker.tone(65, 4000);  // ten seconds
    speaker.stop();
    EXPECT_FALSE(speaker.sounding());
    speaker.waitDrained();
}

int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// An idle program has no audio thread: the device closes once the queue has
// drained, and standard error is the same file again afterwards.
TEST_F(SdlSpeakerTest, TheDeviceClosesWhenTheQueueHasDrained) {
    useDriver("dummy");
    struct stat before {};
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    SdlSpeaker speaker(bell_, std::chrono::milliseconds(0));
    const int idle = threadCount();
    // Half a second: long enough that the device is still open when the
    // threads are counted, however late this thread runs on a busy machine.
    speaker.tone(1047, 200);
    EXPECT_GT(threadCount(), idle);
    speaker.waitDrained();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadCount() > idle && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(threadCount(), idle);
    struct stat after {};
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_dev, before.st_dev);
}

// SDL takes SIGINT and SIGTERM where they are left at their defaults; then
// the process would no longer die of them. They stay as they were while the
// audio is up and after it is closed again.
TEST_F(SdlSpeakerTest, SignalsKeepTheirDefaults) {
    useDriver("disk");
    ASSERT_NE(signal(SIGINT, SIG_DFL), SIG_ERR);
    ASSERT_NE(signal(SIGTERM, SIG_DFL), SIG_ERR);
    auto expectDefaults = [](const char* when) {
        SCOPED_TRACE(when);
        for (int number : {SIGINT, SIGTERM}) {
            struct sigaction now {};
            ASSERT_EQ(sigaction(number, nullptr, &now), 0);
            EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << number;
        }
    };
    {
        SdlSpeaker speaker(bell_, std::chrono::milliseconds(0));
        speaker.beep();
        expectDefaults("while sounding");
        speaker.stop();
        expectDefaults("after the device closed");
    }
    expectDefaults("after the speaker is gone");
}

}  // namespace
}  // namespace questioneer
