// The order of play: the bank's order, or shuffled with each record once,
// the same for the same seed on every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "study/PlayOrder.h"

namespace questioneer {
namespace {

RecordOffsets offsetsOf(std::size_t count) {
    RecordOffsets offsets;
    for (std::size_t i = 0; i < count; ++i) offsets.push(i * 100);
    return offsets;
}

std::vector<std::uint64_t> play(PlayOrder order) {
    std::vector<std::uint64_t> played;
    while (auto next = order.next()) played.push_back(*next);
    return played;
}

TEST(PlayOrderTest, InBankOrder) {
    EXPECT_EQ(play(PlayOrder(offsetsOf(4))), (std::vector<std::uint64_t>{0, 100, 200, 300}));
    EXPECT_TRUE(play(PlayOrder(offsetsOf(0))).empty());
}

TEST(PlayOrderTest, AShuffledGamePlaysEveryRecordOnce) {
    for (std::size_t count : {1u, 2u, 7u, 1000u, 70000u}) {
        SCOPED_TRACE(count);
        for (std::uint64_t seed : {0ULL, 1ULL, 42ULL, ~0ULL}) {
            std::vector<std::uint64_t> played = play(PlayOrder(offsetsOf(count), seed));
            ASSERT_EQ(played.size(), count);
            std::vector<std::uint64_t> sorted = played;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, play(PlayOrder(offsetsOf(count))));
            EXPECT_EQ(played, play(PlayOrder(offsetsOf(count), seed))) << "the same seed";
        }
    }
}

TEST(PlayOrderTest, SeedsGiveOrdersOfTheirOwn) {
    std::set<std::vector<std::uint64_t>> orders;
    for (std::uint64_t seed = 0; seed < 20; ++seed)
        orders.insert(play(PlayOrder(offsetsOf(10), seed)));
    EXPECT_GE(orders.size(), 19U);
    EXPECT_NE(play(PlayOrder(offsetsOf(10), 7)), play(PlayOrder(offsetsOf(10))));
}

// A seed written down gives this order wherever the program is built.
TEST(PlayOrderTest, TheOrderOfASeedIsFixed) {
    EXPECT_EQ(play(PlayOrder(offsetsOf(8), 42)),
              (std::vector<std::uint64_t>{600, 500, 0, 300, 700, 100, 400, 200}));
}

}  // namespace
}  // namespace questioneer
