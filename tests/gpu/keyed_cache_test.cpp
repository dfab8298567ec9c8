/*
 * Tests for KeyedCache. get(key, make) returns the stored value or calls make once and stores the
 * result, and failures are never stored. A byte budget, shrunk to a device's share of its memory,
 * evicts least recently used values. A bound on distinct queues evicts the oldest queue's entries.
 * The fake back end counts the holds the cache keeps on each queue, which lets tests check that
 * evicting or clearing releases them.
 */
#include "velmarin/gpu/keyed_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_backend.h"

namespace velmarin {
namespace {

struct Key {
  CommandQueue command_queue;
  std::int32_t kind;
  std::string name;
  std::uint32_t bits;

  bool operator==(const Key&) const = default;
  // All four members are in the tuple. The first test changes each one in turn and expects a
  // separate entry each time.
  auto fields() const { return std::tie(command_queue, kind, name, bits); }
};

struct Value {
  // Holds the make call number that built the value, so tests can tell values apart.
  int made_as;
};

using Cache = KeyedCache<Key, Value>;

// Gives a distinct handle per n, 0x10 apart; queue(1) is 0x1010.
CommandQueue queue(std::uintptr_t n) { return reinterpret_cast<CommandQueue>(0x1000 + n * 0x10); }

// A make that counts its calls and gives a value numbered by them.
struct Maker {
  // Because the member is atomic, Maker cannot be copied. Tests pass it with std::ref, so calls
  // counts every make across all gets.
  std::atomic<int> calls{0};
  Made<Value> operator()() { return std::make_shared<Value>(Value{++calls}); }
};

class KeyedCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

TEST_F(KeyedCacheTest, KeysThatDifferInOneFieldGetTwoEntries) {
  const Key base{queue(1), 3, "ramp", 0x3f800000};
  struct Case {
    const char* field;
    Key other;
  };
  const Case cases[] = {
      {"queue", {queue(2), 3, "ramp", 0x3f800000}},
      {"kind", {queue(1), 4, "ramp", 0x3f800000}},
      {"name", {queue(1), 3, "ramq", 0x3f800000}},
      {"bits", {queue(1), 3, "ramp", 0x3f800001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Cache cache;
    Maker make;
    const auto first = cache.get(base, std::ref(make));
    const auto second = cache.get(c.other, std::ref(make));
    ASSERT_TRUE(first && second);
    // These compare the shared pointers, so the two keys must hold different objects.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(make.calls, 2);
    EXPECT_EQ(cache.size(), 2u);
    // A repeated get of base returns the stored value without calling make again.
    EXPECT_EQ(*cache.get(base, std::ref(make)), *first);
    EXPECT_EQ(make.calls, 2);
  }
}

TEST_F(KeyedCacheTest, EightThreadsAskingForOneKeyMakeItOnceAndShareIt) {
  Cache cache;
  std::atomic<int> calls{0};
  std::atomic<bool> go{false};
  std::vector<std::shared_ptr<Value>> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      got[t] = *cache.get(Key{queue(1), 0, "one", 0}, [&]() -> Made<Value> {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // others arrive while it is made
        return std::make_shared<Value>(Value{7});
      });
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(calls, 1);
  for (const auto& value : got) EXPECT_EQ(value, got[0]);
}

TEST_F(KeyedCacheTest, AFailedMakeStoresNothingAndTheNextCallMakesAgain) {
  Cache cache;
  const Key key{queue(1), 0, "fails", 0};
  // Three failure forms follow: a returned error, a null value and a thrown exception, which
  // passes through to the caller. None of them is stored or takes a hold on the queue.
  const auto failed = cache.get(key, [] { return Made<Value>(std::unexpected(Error(602, "no such profile"))); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().value(), 602);
  EXPECT_EQ(failed.error().message(), "no such profile");
  EXPECT_FALSE(cache.get(key, [] { return Made<Value>(nullptr); }));  // a null value is a failure too
  EXPECT_THROW(cache.get(key, []() -> Made<Value> { throw std::runtime_error("build failed"); }), std::runtime_error);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.find(key), nullptr);
  EXPECT_EQ(fake::state().queue_holds.count(queue(1)), 0u);  // nothing stored holds the queue

  Maker make;
  ASSERT_TRUE(cache.get(key, std::ref(make)));
  EXPECT_EQ(make.calls, 1);
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(KeyedCacheTest, TheByteBudgetEvictsTheLeastRecentlyUsedValue) {
  // Each value counts as 100 bytes, so three fit the 300-byte budget.
  Cache cache(Cache::Options{.byte_budget = 300, .size_of = [](const Value&) { return std::size_t{100}; }});
  Maker make;
  const auto key = [](int n) { return Key{queue(1), n, "", 0}; };
  std::weak_ptr<Value> first = *cache.get(key(1), std::ref(make));
  std::weak_ptr<Value> second = *cache.get(key(2), std::ref(make));
  (void)cache.get(key(3), std::ref(make));
  // find refreshes recency, so key 2 becomes the oldest. Storing key 4 brings the total to 400,
  // which evicts 2 and leaves 300.
  ASSERT_TRUE(cache.find(key(1)));  // 1 is now more recent than 2
  (void)cache.get(key(4), std::ref(make));

  EXPECT_EQ(cache.bytes(), 300u);
  EXPECT_TRUE(second.expired()) << "the least recently used value is released";
  EXPECT_FALSE(first.expired());
  EXPECT_EQ(cache.find(key(2)), nullptr);
  EXPECT_EQ(make.calls, 4);
}

// A device shared with the host: a store evicts down to the budget or the
// device's share, whichever is smaller; a device that does not say its memory
// leaves the budget alone.
TEST_F(KeyedCacheTest, TheBudgetShrinksToTheShareOfTheStoringDevice) {
  // With device_divisor 4 the share is memory / 4. For 2000 that is 500, or five values. For
  // 1000000 it is 250000, above the 1000 budget, so ten values stay. For 3 it is 0, so only the
  // newest value, 100 bytes, remains.
  const struct {
    const char* name;
    std::size_t memory;  // 0: not said
    std::size_t bytes;
  } cases[] = {
      {"memory not said", 0, 1000},
      {"small device", 2000, 500},
      {"large device: the budget", 1000000, 1000},
      {"tiny device: the newest alone", 3, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    if (c.memory > 0) fake::state().global_memory[queue(1)] = c.memory;
    Cache cache(Cache::Options{
        .byte_budget = 1000, .size_of = [](const Value&) { return std::size_t{100}; }, .device_divisor = 4});
    Maker make;
    // Twelve values of 100 bytes, 1200 bytes, exceed every limit in the table.
    for (int n = 0; n < 12; ++n) (void)cache.get(Key{queue(1), n, "", 0}, std::ref(make));
    EXPECT_EQ(cache.bytes(), c.bytes);
    EXPECT_NE(cache.find(Key{queue(1), 11, "", 0}), nullptr) << "the newest stays";
  }
}

TEST_F(KeyedCacheTest, OnlyTheMostRecentQueuesKeepTheirEntriesAndHolds) {
  Cache cache;
  Maker make;
  const std::size_t bound = Cache::kQueueBound;
  std::weak_ptr<Value> oldest = *cache.get(Key{queue(0), 0, "", 0}, std::ref(make));
  (void)cache.get(Key{queue(0), 1, "", 0}, std::ref(make));
  EXPECT_EQ(fake::state().queue_holds[queue(0)], 1) << "one hold per queue, whatever its entry count";
  for (std::size_t n = 1; n < bound; ++n) (void)cache.get(Key{queue(n), 0, "", 0}, std::ref(make));
  EXPECT_EQ(cache.queue_count(), bound);
  EXPECT_FALSE(oldest.expired());

  (void)cache.get(Key{queue(bound), 0, "", 0}, std::ref(make));
  EXPECT_EQ(cache.queue_count(), bound);
  EXPECT_TRUE(oldest.expired());
  EXPECT_EQ(cache.size(), bound);
  EXPECT_EQ(fake::state().queue_holds.count(queue(0)), 0u) << "the evicted queue's reference is back";
  EXPECT_EQ(fake::state().queue_holds[queue(bound)], 1);
}

TEST_F(KeyedCacheTest, ClearKeepsHandedOutValuesUsableAndReleasesTheQueues) {
  Cache cache;
  Maker make;
  const Key key{queue(1), 0, "kept", 0};
  const std::shared_ptr<Value> kept = *cache.get(key, std::ref(make));
  // clear drops the entries and holds, but a value already handed out stays usable through its
  // shared pointer.
  cache.clear();
  EXPECT_EQ(kept->made_as, 1);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(fake::state().queue_holds.count(queue(1)), 0u);
  EXPECT_NE(*cache.get(key, std::ref(make)), kept);  // made anew
}

TEST_F(KeyedCacheTest, AValueMadeWhileTheCacheIsClearedReachesItsCallerUnstored) {
  Cache cache;
  const Key key{queue(1), 0, "late", 0};
  // The value reaches the caller even though the cache was emptied during make, and it is not
  // stored.
  const auto value = cache.get(key, [&]() -> Made<Value> {
    cache.clear();  // as an unload on another thread would, mid-make
    return std::make_shared<Value>(Value{5});
  });
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)->made_as, 5);
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(KeyedCacheTest, ProcessWideCachesAreEmptiedTogether) {
  Maker make;
  // Each call returns the same instance, and clear_process_wide_caches empties it and releases its
  // queue holds.
  auto& cache = process_wide<Cache>();
  ASSERT_TRUE(cache.get(Key{queue(1), 0, "process", 0}, std::ref(make)));
  EXPECT_EQ(&process_wide<Cache>(), &cache);
  clear_process_wide_caches();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(fake::state().queue_holds.count(queue(1)), 0u);
}

}  // namespace
}  // namespace velmarin
