// When the terminal's bell rings, on given times.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/BellPacer.h"

namespace questioneer {
namespace {

using namespace std::chrono_literals;
using Clock = BellPacer::Clock;

// The times (ms after the start) at which the bells ring when `asked` come
// at the start and the caller looks every millisecond for a second and a half.
std::vector<long> ringTimes(BellPacer& pacer, int asked) {
    const Clock::time_point start{};
    std::vector<long> rung;
    for (int i = 0; i < asked; ++i) {
        if (pacer.ask(start)) rung.push_back(0);
    }
    for (long ms = 0; ms <= 1500; ++ms) {
        if (pacer.due(start + std::chrono::milliseconds(ms))) rung.push_back(ms);
    }
    return rung;
}

TEST(BellPacerTest, BellsInARowRingAQuarterSecondApart) {
    BellPacer pacer;
    EXPECT_EQ(ringTimes(pacer, 5), (std::vector<long>{0, 250, 500, 750, 1000}));
    EXPECT_FALSE(pacer.next().has_value());
}

TEST(BellPacerTest, BellsThatPileUpMergeIntoThoseThatWait) {
    BellPacer pacer;
    EXPECT_EQ(ringTimes(pacer, 40), (std::vector<long>{0, 250, 500, 750, 1000}));
}

TEST(BellPacerTest, TheWaitingBellIsDueWhenTheOneBeforeHasEnded) {
    BellPacer pacer;
    const Clock::time_point start{};
    EXPECT_TRUE(pacer.ask(start));
    EXPECT_FALSE(pacer.next().has_value());
    EXPECT_FALSE(pacer.ask(start + 100ms));
    EXPECT_EQ(pacer.next(), start + 250ms);
    EXPECT_FALSE(pacer.due(start + 249ms));
    // Looked at late (the program was busy): it rings then, and the next
    // one a quarter second after it, not at once.
    EXPECT_FALSE(pacer.ask(start + 200ms));
    EXPECT_TRUE(pacer.due(start + 900ms));
    EXPECT_EQ(pacer.next(), start + 1150ms);
    EXPECT_FALSE(pacer.due(start + 1000ms));
    EXPECT_TRUE(pacer.due(start + 1150ms));
    // After a quiet spell a bell rings at once.
    EXPECT_TRUE(pacer.ask(start + 2s));
}

}  // namespace
}  // namespace questioneer
