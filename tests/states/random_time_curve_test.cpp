#include "velmarin/states/random_time_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "velmarin/common/random_source.h"

namespace velmarin {
namespace {

std::vector<float> take(RandomTimeCurveProtocol& curve, int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(curve.next());
  return values;
}

// The value `offset` calls into an interval from knot a to knot b of `step` calls.
float between(float a, float b, int offset, int step) {
  const float t = 1.0f * static_cast<float>(offset) / static_cast<float>(step);
  return a + (b - a) * t;
}

TEST(RandomTimeCurve, HitsItsKnotsAtMultiplesOfStepAndInterpolatesBetween) {
  RandomTimeCurve curve(-1.0f, 1.0f, 0.0f, 3, 24, false);
  const std::vector<float> values = take(curve, 73);
  EXPECT_EQ(values[0], 0.0f);
  // Every knot is known once its call is reached; the cycle's last interval
  // ends on a knot the next cycle never shows.
  for (int call = 0; call < 69; ++call) {
    const int knot = call - call % 3;
    EXPECT_EQ(values[call], between(values[knot], values[knot + 3], call - knot, 3)) << "call " << call;
  }
  for (const float value : values) {
    EXPECT_GE(value, -1.0f);
    EXPECT_LE(value, 1.0f);
  }
  EXPECT_NE(values[3], 0.0f);
  EXPECT_EQ(values[72], 0.0f) << "call 72 starts a new cycle";
}

TEST(RandomTimeCurve, StepOfOneReturnsTheKnotsThemselves) {
  for (const int step : {1, 0, -4}) {  // a step below 1 acts as 1
    RandomTimeCurve curve(-1.0f, 1.0f, 0.5f, step, 24, false);
    const std::vector<float> values = take(curve, 49);
    EXPECT_EQ(values[0], 0.5f) << "step " << step;
    EXPECT_EQ(values[24], 0.5f) << "step " << step;
    EXPECT_EQ(values[48], 0.5f) << "step " << step;
    EXPECT_NE(values[1], 0.5f) << "step " << step;
  }
}

TEST(RandomTimeCurve, UpdateRestartsTheCycleOnlyWhenSomethingChanged) {
  constexpr float kStart = 0.25f;
  const struct {
    const char* name;
    std::function<void(RandomTimeCurveProtocol&)> update;
    bool restarts;
  } table[] = {
      {"same parameters", [](auto& c) { c.update(-1.0f, 1.0f, 3, 24, false); }, false},
      {"same parameters, short form", [](auto& c) { c.update(-1.0f, 1.0f, 3, 24); }, false},
      {"bounds given the other way round", [](auto& c) { c.update(1.0f, -1.0f, 3, 24); }, false},
      {"only knots changed", [](auto& c) { c.update(-1.0f, 1.0f, 3, 12); }, true},
      {"only step changed", [](auto& c) { c.update(-1.0f, 1.0f, 2, 24); }, true},
      {"only the range changed", [](auto& c) { c.update(-0.5f, 1.0f, 3, 24); }, true},
      {"only random steps changed", [](auto& c) { c.update(-1.0f, 1.0f, 3, 24, true); }, true},
  };
  for (const auto& row : table) {
    RandomTimeCurve curve(-1.0f, 1.0f, kStart, 3, 24, false);
    const std::vector<float> before = take(curve, 4);
    row.update(curve);
    const std::vector<float> after = take(curve, 3);
    if (row.restarts) {
      EXPECT_EQ(after[0], kStart) << row.name;
    } else {
      // Calls 4 and 5 still lie between knot 3 and knot 6 of the running cycle.
      EXPECT_EQ(after[0], between(before[3], after[2], 1, 3)) << row.name;
      EXPECT_EQ(after[1], between(before[3], after[2], 2, 3)) << row.name;
    }
  }
}

TEST(RandomTimeCurve, RangeIsOrderedAndShortUpdateUsesOneStepOf24Knots) {
  RandomTimeCurve curve(0.5f, -0.5f, 0.0f, 3, 24, false);
  EXPECT_EQ(curve.min(), -0.5f);
  EXPECT_EQ(curve.max(), 0.5f);
  curve.update(-2.0f, 2.0f);
  EXPECT_EQ(curve.min(), -2.0f);
  EXPECT_EQ(curve.max(), 2.0f);
  const std::vector<float> values = take(curve, 25);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[24], 0.0f);
}

// Knots and steps below 1 would index past the knots or divide by zero.
TEST(RandomTimeCurve, DegenerateParametersStayInsideTheKnots) {
  RandomTimeCurve curve(-1.0f, 1.0f, 0.5f, 2, 0, true);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(std::isfinite(curve.next()));
  curve.update(-1.0f, 1.0f, 0, -3, false);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(curve.next(), 0.5f);
}

// A step or knot count far beyond any tool's (a State made by code) acts as
// the longest the curves take: a cycle lasts kMaxTimeCurveStep x
// kMaxTimeCurveKnots calls, its knots drawn at once without overflow.
TEST(RandomTimeCurve, HugeStepsAndKnotsActAsTheLongestTaken) {
  constexpr int kHuge = std::numeric_limits<int>::max();
  constexpr int kCycle = kMaxTimeCurveStep * kMaxTimeCurveKnots;
  RandomTimeCurve curve(-1.0f, 1.0f, 0.5f, kHuge, kHuge, false);
  std::vector<float> values = take(curve, kCycle + 1);
  EXPECT_EQ(values.front(), 0.5f);
  EXPECT_NE(values[kMaxTimeCurveStep], 0.5f);  // a drawn knot
  EXPECT_EQ(values.back(), 0.5f);              // the next cycle
  curve.update(-1.0f, 1.0f, kHuge, kHuge, true);
  values = take(curve, 1000);
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }));
}

TEST(RandomTimeCurve, RandomStepsStartEachCycleAtTheStartValue) {
  RandomTimeCurve curve(-1.0f, 1.0f, 0.75f, 4, 10, true);
  const std::vector<float> values = take(curve, 120);
  EXPECT_EQ(values[0], 0.75f);
  EXPECT_EQ(values[40], 0.75f);
  EXPECT_EQ(values[80], 0.75f);
  for (const float value : values) EXPECT_TRUE(std::isfinite(value));
}

// The curves draw from the random source's time-curves engine, so the test
// seed makes a sequence of frames reproducible.
TEST(RandomTimeCurve, TheSourcesSeedReproducesACurve) {
  const auto run = [] {
    RandomTimeCurve curve(-1.0f, 1.0f, 0.0f, 3, 8, true);
    return take(curve, 40);
  };
  reseed_random_sources(7);
  const std::vector<float> first = run();
  reseed_random_sources(7);
  EXPECT_EQ(run(), first);
  reseed_random_sources(8);
  EXPECT_NE(run(), first);
}

TEST(RandomTimeCurve, CurvesOnManyThreadsShareTheEngineSafely) {
  RandomTimeCurve shared(-1.0f, 1.0f, 0.0f, 2, 24, true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared] {
      RandomTimeCurve own(-1.0f, 1.0f, 0.0f, 1, 8, false);
      for (int i = 0; i < 2000; ++i) {
        const float value = own.next();
        EXPECT_TRUE(value >= -1.0f && value <= 1.0f);
        EXPECT_TRUE(std::isfinite(shared.next()));
        if (i % 100 == 0) shared.update(-1.0f, 1.0f, 2, 24, true);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace velmarin
