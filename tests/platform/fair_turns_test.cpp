// Tests of the fair turns between connections: who is served, who waits, who is woken.
#include "platform/fair_turns.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexlor::platform {
namespace {

constexpr auto kLead = FairTurns::kLeadTurns;

struct Fixture {
  FairTurns turns;
  FairTurns::Place places[3];
  Fixture() {
    for (int i = 0; i < 3; ++i) places[i].key = i;
  }
  // Asks for a turn and takes it when given; returns whether it was given.
  bool take(int who) {
    if (!turns.mayServe(places[who])) return false;
    turns.served(places[who]);
    return true;
  }
  std::vector<int> woken() {
    std::vector<int> keys;
    turns.wakeAllowed([&](int key) { keys.push_back(key); });
    return keys;
  }
};

// One that comes back before the sweep stays: the others still wait for it.
TEST(FairTurnsTest, OneThatComesBackBeforeTheSweepStays) {
  Fixture f;
  ASSERT_TRUE(f.take(1));
  for (std::uint64_t i = 0; i < kLead; ++i) ASSERT_TRUE(f.take(0));
  ASSERT_FALSE(f.take(0));
  ASSERT_TRUE(f.turns.mayServe(f.places[1])) << "1 is ready again";
  f.turns.sweep();
  EXPECT_TRUE(f.woken().empty()) << "1 was ready since 0 was parked: it stays";
  f.turns.served(f.places[1]);
  EXPECT_EQ(f.woken(), std::vector<int>{0});
}

TEST(FairTurnsTest, OneAloneNeverWaits) {
  Fixture f;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(f.take(0)) << i;
  f.turns.sweep();
  f.turns.sweep();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(f.take(0)) << i;
}

TEST(FairTurnsTest, AQuickOneWaitsForTheSlowestAndIsWokenWhenItCatchesUp) {
  Fixture f;
  ASSERT_TRUE(f.take(1));
  for (std::uint64_t i = 0; i < kLead; ++i) ASSERT_TRUE(f.take(0)) << i;
  EXPECT_FALSE(f.take(0)) << "a lead of kLeadTurns over the slowest";
  EXPECT_FALSE(f.take(0)) << "still parked";
  EXPECT_TRUE(f.turns.anyParked());
  EXPECT_TRUE(f.woken().empty());
  ASSERT_TRUE(f.take(1));
  EXPECT_EQ(f.woken(), std::vector<int>{0});
  EXPECT_TRUE(f.take(0));
  EXPECT_FALSE(f.take(0));
}

TEST(FairTurnsTest, OneThatStopsSendingDropsOutAtTheFirstSweep) {
  Fixture f;
  ASSERT_TRUE(f.take(1));
  for (std::uint64_t i = 0; i < kLead; ++i) ASSERT_TRUE(f.take(0));
  ASSERT_FALSE(f.take(0));
  f.turns.sweep();
  EXPECT_EQ(f.woken(), std::vector<int>{0});
  EXPECT_TRUE(f.take(0));
  // Back after its absence, it rejoins level with the slowest active one, without credit.
  EXPECT_TRUE(f.take(1));
  EXPECT_GE(f.places[1].turns, f.places[0].turns);
}

TEST(FairTurnsTest, OneThatGoesNoLongerHoldsTheOthers) {
  Fixture f;
  ASSERT_TRUE(f.take(1));
  for (std::uint64_t i = 0; i < kLead; ++i) ASSERT_TRUE(f.take(0));
  ASSERT_FALSE(f.take(0));
  f.turns.gone(f.places[1]);
  EXPECT_EQ(f.woken(), std::vector<int>{0});
  // A parked one that goes is forgotten too.
  Fixture g;
  ASSERT_TRUE(g.take(1));
  for (std::uint64_t i = 0; i < kLead; ++i) ASSERT_TRUE(g.take(0));
  ASSERT_FALSE(g.take(0));
  g.turns.gone(g.places[0]);
  EXPECT_FALSE(g.turns.anyParked());
  EXPECT_TRUE(g.take(1));
}

// Over many turns, however often each is ready, no two get more than kLeadTurns apart.
TEST(FairTurnsTest, TurnsStayWithinTheLead) {
  Fixture f;
  int parkedAt[3] = {0, 0, 0};
  for (int step = 0; step < 30000; ++step) {
    // 0 is ready every step, 1 every second, 2 every fifth: parked ones wait to be woken.
    for (int who = 0; who < 3; ++who) {
      if (step % (who == 0 ? 1 : who == 1 ? 2 : 5) != 0 || f.places[who].parked) continue;
      if (!f.take(who)) parkedAt[who] = step;
    }
    (void)f.woken();
  }
  const auto [least, most] = std::minmax({f.places[0].turns, f.places[1].turns, f.places[2].turns});
  EXPECT_LE(most - least, kLead);
  EXPECT_GT(least, 5000u);
  EXPECT_GT(parkedAt[0], 0);
}

}  // namespace
}  // namespace vexlor::platform
