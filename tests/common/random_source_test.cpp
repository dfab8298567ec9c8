// The process's random engines: draws are serialised, a reseed makes them
// reproducible, and uses do not repeat each other.

#include "velmarin/common/random_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace velmarin {
namespace {

// Each value is drawn afresh through random_source(use), so the sequence is what that use's engine
// yields from its current state.
std::vector<float> units(RandomUse use, int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(random_source(use).unit());
  return values;
}

TEST(RandomSource, AReseedRepeatsEveryUseAndUsesDiffer) {
  reseed_random_sources(1234);
  const std::vector<float> time = units(RandomUse::time_curves, 16);
  const std::vector<float> film = units(RandomUse::film_grain, 16);
  const std::vector<float> scan = units(RandomUse::scan_grain, 16);
  // The same seed again restarts every use, so each stream must repeat what it gave above.
  reseed_random_sources(1234);
  EXPECT_EQ(units(RandomUse::time_curves, 16), time);
  EXPECT_EQ(units(RandomUse::film_grain, 16), film);
  EXPECT_EQ(units(RandomUse::scan_grain, 16), scan);
  // Under one seed, different uses still draw differing streams.
  EXPECT_NE(time, film);
  EXPECT_NE(film, scan);
  reseed_random_sources(1235);
  EXPECT_NE(units(RandomUse::film_grain, 16), film);
  // Every unit() value lies in the half-open range [0, 1).
  for (const float value : time) {
    EXPECT_GE(value, 0.0f);
    EXPECT_LT(value, 1.0f);
  }
}

// Unguarded, concurrent draws lose or repeat engine steps; under the lock the
// engine ends where as many serial draws leave it.
TEST(RandomSource, DrawsFromManyThreadsAdvanceTheEngineAsSerialDrawsDo) {
  constexpr int kThreads = 8;
  constexpr int kDraws = 1000;
  reseed_random_sources(99);
  // This is the reference: all kThreads * kDraws = 8000 steps are discarded in one locked draw,
  // and then the next unit value is taken.
  random_source(RandomUse::film_grain).draw([](RandomSource::Engine& engine) { engine.discard(kThreads * kDraws); });
  const float serial = random_source(RandomUse::film_grain).unit();

  reseed_random_sources(99);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kDraws; ++i)
        random_source(RandomUse::film_grain).draw([](RandomSource::Engine& engine) { return engine(); });
    });
  for (std::thread& thread : threads) thread.join();
  // The values match only if no step was lost or taken twice among the threads.
  EXPECT_EQ(random_source(RandomUse::film_grain).unit(), serial);
}

TEST(RandomSource, TheTestSeedIsReadOnlyWhenItIsANumber) {
  struct Case {
    const char* text;
    bool read;
  };
  // Only a plain number is read. Empty text, trailing letters, a minus sign and an overlong number
  // are all refused.
  for (const Case& c : {Case{"42", true}, Case{"", false}, Case{"4x", false}, Case{"-1", false},
                        Case{"99999999999", false}}) {
    SCOPED_TRACE(c.text);
    ::setenv("VELMARIN_TEST_SEED", c.text, 1);
    EXPECT_EQ(reseed_random_sources_from_environment(), c.read);
  }
  ::setenv("VELMARIN_TEST_SEED", "42", 1);
  ASSERT_TRUE(reseed_random_sources_from_environment());
  // Seeding from the variable gives the same stream as reseeding with its number directly.
  const std::vector<float> seeded = units(RandomUse::scan_grain, 4);
  reseed_random_sources(42);
  EXPECT_EQ(units(RandomUse::scan_grain, 4), seeded);
  ::unsetenv("VELMARIN_TEST_SEED");
  EXPECT_FALSE(reseed_random_sources_from_environment());
}

}  // namespace
}  // namespace velmarin
