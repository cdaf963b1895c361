// Turning points, the pattern examiners and the Fibonacci goals, driven by hand-made blocks and points.
#include <gtest/gtest.h>

#include <limits>

#include "alerts/definitions/FibonacciAlerts.h"
#include "alerts/definitions/GeometricPatterns.h"

namespace tarnwell {
namespace {

// The high fills the first two prices, their midpoint the third, the low the last two, and start
// both times; the tests vary only the high and the low.
TVolumeBlock Block(double hi, double lo, TDateTime start = 0) {
  return {hi, hi, (hi + lo) / 2, lo, lo, start, start};
}

// Points sit at block i times blockStep, with minima and maxima alternating. For {10, 5, 9} with
// firstIsMin false that is a maximum at block 0, a minimum at block 1 and a maximum at block 2.
TVBMMTurningPoints Alternating(std::vector<double> prices, bool firstIsMin, std::int32_t blockStep = 1) {
  TVBMMTurningPoints points;
  for (std::size_t i = 0; i < prices.size(); ++i) {
    points.push_back({prices[i], static_cast<std::int32_t>(i) * blockStep, (i % 2 == 0) == firstIsMin});
  }
  return points;
}

TEST(TurningPoints, FollowTheBlocksBetweenHighsAndLows) {
  struct TCase {
    const char* what;
    std::vector<std::pair<double, double>> blocks;  // hi, lo
    // Each expected point is price, block index and whether it is a minimum.
    TVBMMTurningPoints points;
  } cases[] = {
      {"rising blocks make no turn", {{10, 9}, {11, 10}, {12, 11}, {13, 12}}, {}},
      {"a block below the highest makes a maximum at its upper price",
       {{10, 9}, {11, 10}, {12, 11}, {11.5, 10.5}},
       {{12, 2, false}}},
      {"then a block above the lowest since makes a minimum",
       {{10, 9}, {11, 10}, {12, 11}, {11.5, 10.5}, {11, 10}, {11.2, 10.2}},
       {{12, 2, false}, {10, 4, true}}},
      {"an inside block waits; one above it after a rise gives a maximum and a minimum on the extreme",
       {{10, 9}, {12, 11}, {11.8, 11.2}, {11.9, 11.3}},
       {{12, 1, false}, {11, 1, true}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TVolumeBlockMinAndMaxAccumulator accumulator;
    for (const auto& [hi, lo] : c.blocks) accumulator.Add(Block(hi, lo));
    // Count counts every block added, whether or not it made a turn.
    EXPECT_EQ(accumulator.TurningPoints(), c.points);
    EXPECT_EQ(accumulator.Count(), static_cast<std::int32_t>(c.blocks.size()));
  }
}

TEST(PatternExaminers, FindTheShapesOfTheirKind) {
  // Two tolerance functions: none returns 0 for any argument, half returns 0.5.
  const TTolerance none = [](std::int32_t) { return 0.0; };
  const TTolerance half = [](std::int32_t) { return 0.5; };

  // The second argument is the index of the newest point: 4 for five points. Here the maxima fall
  // 10, 9, 8 while the minima rise 5, 6.
  auto triangle = ExamineNarrowingTriangle(Alternating({10, 5, 9, 6, 8}, false), 4);
  ASSERT_TRUE(triangle);
  EXPECT_FALSE(triangle->Up) << "its oldest point is a maximum: a top";
  EXPECT_EQ(triangle->Prices, (std::vector<double>{10, 5, 9, 6, 8}));
  EXPECT_FALSE(ExamineNarrowingTriangle(Alternating({5, 9, 6, 8}, true), 3)) << "four points are no triangle";
  // The middle maximum of 11 is above the first one of 10, so the range does not narrow.
  EXPECT_FALSE(ExamineNarrowingTriangle(Alternating({10, 5, 11, 6, 8}, false), 4))
      << "a higher middle maximum";

  // The maxima rise 8, 9, 10 while the minima fall 6, 5.
  auto broadening = ExamineBroadeningTriangle(Alternating({8, 6, 9, 5, 10}, false), 4);
  ASSERT_TRUE(broadening);
  EXPECT_FALSE(broadening->Up) << "its newest point is a maximum";

  // The maxima 10, 10.2 and 10.1 and the minima 8 and 8.1 differ by at most 0.2: within 0.5, but
  // not equal.
  const auto flat = Alternating({10, 8, 10.2, 8.1, 10.1}, false);
  auto rectangle = ExamineRectangle(flat, 4, half);
  ASSERT_TRUE(rectangle);
  EXPECT_EQ(rectangle->Start, 0u);
  EXPECT_FALSE(ExamineRectangle(flat, 4, none)) << "without a volatility the prices must be equal";
  EXPECT_TRUE(ExamineRectangle(Alternating({10, 8, 10, 8, 10}, false), 4, none));

  // Shoulders at 10 and 10.1, a head at 11, and lows of 9 and 9.1 between them.
  const auto shoulders = Alternating({10, 9, 11, 9.1, 10.1}, false);
  auto top = ExamineHeadAndShoulders(shoulders, 4, half);
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->Up) << "a head and shoulders top";
  EXPECT_FALSE(ExamineHeadAndShoulders(shoulders, 4, none));
  // The head of 10.4 is only 0.3 above the higher shoulder of 10.1.
  EXPECT_FALSE(ExamineHeadAndShoulders(Alternating({10, 9, 10.4, 9.1, 10.1}, false), 4, half))
      << "head too low";
}

TEST(PatternExaminers, DoubleTopsNeedMoreThanTwentyBlocksAndADipBetween) {
  const TTolerance none = [](std::int32_t) { return 0.0; };
  // Minima at 9 and 10, and two maxima of 12 at blocks 5 and 25; the last argument true asks for
  // tops.
  TVBMMTurningPoints points = {{9, 0, true}, {12, 5, false}, {10, 15, true}, {12, 25, false}};
  EXPECT_FALSE(ExamineDoubleTop(points, 3, none, true)) << "20 blocks apart";
  // The tops are now 21 blocks apart.
  points[3].BlockIndex = 26;
  auto found = ExamineDoubleTop(points, 3, none, true);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Prices, (std::vector<double>{12, 12}));
  points[2].Price = 12;  // no dip below the band between the tops
  EXPECT_FALSE(ExamineDoubleTop(points, 3, none, true));
  // Three minima of 10 at blocks 5, 20 and 30; with false the examiner looks for bottoms and finds
  // all three.
  TVBMMTurningPoints bottoms = {{13, 0, false}, {10, 5, true},   {12, 15, false},
                                {10, 20, true}, {12, 25, false}, {10, 30, true}};
  auto triple = ExamineDoubleTop(bottoms, 5, none, false);
  ASSERT_TRUE(triple);
  EXPECT_EQ(triple->Prices.size(), 3u);
  EXPECT_FALSE(triple->Up);
}

TEST(PatternPrices, ElevenAreShownAsARange) {
  EXPECT_EQ(DescribePatternPrices({10, 9.5, 10.25}), "10.00, 9.50, 10.25");
  // Three prices are listed with two decimals each, while eleven are shown as their lowest and
  // highest.
  EXPECT_EQ(DescribePatternPrices({10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15}), "5.00 - 15.00");
}

TEST(FibonacciGoals, BuildAndCheckTheRetracements) {
  // A minimum at 10 (block 0), a maximum at 20 (block 5), and blocks since whose lowest lower price is 17.
  TVolumeBlocks blocks(8, Block(19, 18));
  blocks[0] = Block(11, 10);
  blocks[5] = Block(20, 19);
  blocks[7] = Block(18, 17);
  const TVBMMTurningPoints points = {{10, 0, true}, {20, 5, false}};
  // A swing from 10 to 20 with ratio 0.381966 gives the level 20 - 0.381966 × 10 = 16.18034. It is
  // built because the lowest low since the top, 17, has not yet reached it.
  TGoalSet goals = BuildFibGoals(points, blocks, 0.381966, true);
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_NEAR(goals[0].Level, 16.18034, 1e-9);
  EXPECT_TRUE(CheckFibGoals(goals, 16.19, true).empty());
  ASSERT_EQ(goals.size(), 1u);
  TGoalSet broken = goals;
  // 20.01 is above the swing's top of 20.
  EXPECT_TRUE(CheckFibGoals(broken, 20.01, true).empty());
  EXPECT_TRUE(broken.empty()) << "a print past the swing's top ends it silently";
  // 16.18 is at or below the level, so the goal is reported and then removed.
  ASSERT_EQ(CheckFibGoals(goals, 16.18, true).size(), 1u);
  EXPECT_TRUE(goals.empty());

  blocks[7] = Block(18, 16);  // it has retraced already
  EXPECT_TRUE(BuildFibGoals(points, blocks, 0.381966, true).empty());

  // The last turn a minimum: the swing from it ends provisionally at the highest upper price since.
  TVolumeBlocks rising(4, Block(12, 11));
  rising[0] = Block(11, 10);
  rising[2] = Block(14, 13);
  rising[3] = Block(13.5, 12.5);  // not yet back to the middle of 10 to 14
  // Block 3's low of 12.5 stays above 12, the middle of 10 to 14, so a provisional goal is built
  // from 10 up to the high of 14 at block 2.
  TGoalSet provisional = BuildFibGoals({{10, 0, true}}, rising, 0.5, true);
  ASSERT_EQ(provisional.size(), 1u);
  EXPECT_EQ(provisional[0].Extreme, 14);
  EXPECT_EQ(provisional[0].Origin, 10);

  // Two goals of one top: a print past both reports the most recent swing start only.
  TGoalSet pair = {{3, 12, 20, 15}, {1, 10, 20, 13}};
  // A price of 12 passes both goals. Only the entry with block index 3 comes back, and both are
  // removed.
  const std::vector<TGoal> reported = CheckFibGoals(pair, 12, true);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].BlockIndex, 3);
  EXPECT_TRUE(pair.empty());
}

TEST(FibonacciGoals, SellGoalsMirrorBuyGoals) {
  TVolumeBlocks blocks(8, Block(12, 11));
  blocks[0] = Block(20, 19);
  blocks[5] = Block(11, 10);
  const TVBMMTurningPoints points = {{20, 0, false}, {10, 5, true}};
  // Down from 20 to 10 with ratio 0.5 gives the level 15. The highs since the bottom reach 12,
  // short of that level.
  TGoalSet goals = BuildFibGoals(points, blocks, 0.5, false);
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].Level, 15);
  // For a sell goal a price must reach the level from below: 14.99 does not, and 15 does.
  EXPECT_TRUE(CheckFibGoals(goals, 14.99, false).empty());
  EXPECT_EQ(CheckFibGoals(goals, 15, false).size(), 1u);
}

TEST(FibonacciGoals, NoGoalMovesForAPriceInTheQuietBand) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    TGoalSet goals;
    bool buy;
  } cases[] = {
      {{{3, 12, 20, 15}, {1, 10, 20, 13}}, true},
      {{{3, 12, 20, 15}, {6, 14, 18, 16.5}}, true},
      {{{2, 20, 10, 15}, {4, 19, 12, 15.5}}, false},
      {{{2, 20, 10, nan}, {4, 19, nan, 15.5}}, false},
  };
  for (const auto& c : cases) {
    const TFibQuietBand band = FindFibQuietBand(c.goals, c.buy);
    int quiet = 0, moved = 0;
    // Every price from 8 to 22, in steps of 0.25, is tried on a fresh copy of the goals. Inside
    // the band nothing may be reported or removed, and outside it at least one price must change
    // the goals.
    for (double price = 8; price <= 22; price += 0.25) {
      TGoalSet goals = c.goals;
      const bool reported = !CheckFibGoals(goals, price, c.buy).empty();
      const bool untouched = goals.size() == c.goals.size();
      SCOPED_TRACE(price);
      if (band.Holds(price, c.buy)) {
        ++quiet;
        EXPECT_TRUE(untouched && !reported);
      } else {
        moved += !untouched;
      }
    }
    EXPECT_GT(quiet, 0);
    EXPECT_GT(moved, 0);
  }
  // A NaN price is never inside the band.
  EXPECT_FALSE(FindFibQuietBand({{1, 10, 20, 15}}, true).Holds(nan, true));
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

TEST(PatternAlerts, AnUnknownPatternTypeIsRefused) {
  TFactoryRef factory = TGenericDataNodeFactory::Make<TSimpleGeometricPatternAlert>("IBM", 4, true);
  try {
    factory->GetNode();
    ADD_FAILURE() << "type 4 made a node";
  } catch (const std::exception& e) {
    // The message is matched with its two spaces before the type number.
    EXPECT_NE(std::string(e.what()).find("Invalid pattern type:  4"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tarnwell
