// The terminal's bell without a sound card, as the terminal receives it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "TerminalChecks.h"
#include "pty/PtyTerminal.h"

namespace questioneer::e2e {
namespace {

// Five refused keys at once (Backspace on the empty name) ring five bells.
// Terminals and tmux make one bell of those that come within a fifth of a
// second or so, so they reach the terminal spaced as the silent output keeps
// time, a quarter second each. The bound is loose below: a bell read late
// by this test can only shorten the span it measures.
TEST(BellTest, BellsInARowReachTheTerminalSpacedApart) {
    TempDir dir;
    PtyTerminal term(runIn(dir.path()));
    ASSERT_TRUE(reachDataFileEntry(term)) << term.dump();
    const int before = term.bells();
    term.send(std::string(5, '\x7f'));
    std::vector<Clock::time_point> rung;
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(term.waitFor([&] { return term.bells() >= before + n; })) << term.dump();
        while (static_cast<int>(rung.size()) < term.bells() - before) rung.push_back(Clock::now());
    }
    term.settle(300ms);
    EXPECT_EQ(term.bells(), before + 5);
    EXPECT_GE(rung.back() - rung.front(), 700ms);
    // The keys went on meanwhile: the name takes a letter.
    term.send("t");
    EXPECT_TRUE(term.waitForText(7, 20, "T ")) << term.dump();
}

}  // namespace
}  // namespace questioneer::e2e
