/*
 * Tests for PooledDeviceCache, using a two-device subclass whose items each lend kQueueCount fake
 * queues numbered from one shared counter. get_command_queue(id) lends a free queue of that
 * device. When every item of the device is busy, it appends a new item made by make_item.
 * return_command_queue frees a lent queue.
 */
#include "velmarin/gpu/queue_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

using velmarin::CommandQueue;
using velmarin::DeviceHandle;
using velmarin::impl::QueuePoolItem;

// Queues are numbered handles; device ids are 1 and 2.
class CountingItem final : public QueuePoolItem {
 public:
  CountingItem(DeviceHandle device, std::int64_t id, std::uintptr_t& next_queue) : QueuePoolItem(device, id) {
    // Handles are taken in turn from the shared counter, so every queue in the cache is distinct.
    for (std::size_t i = 0; i < kQueueCount; ++i) add_command_queue(reinterpret_cast<CommandQueue>(next_queue++));
  }
};

class TwoDeviceCache final : public velmarin::impl::PooledDeviceCache {
 public:
  // Device 1's item is appended first and device 2's second. The tests index get_items() in this
  // order.
  TwoDeviceCache() {
    append_item(std::make_shared<CountingItem>(&devices_[0], 1, next_queue_));
    append_item(std::make_shared<CountingItem>(&devices_[1], 2, next_queue_));
  }
  // Items are cleared here, while devices_ still exists, because every item holds a pointer into
  // it.
  ~TwoDeviceCache() override { clear_items(); }

  std::vector<DeviceHandle> get_device_list(std::uint32_t) const override { return {&devices_[0], &devices_[1]}; }
  // Returns the last item's device, which is device 2 both before and after the test below appends
  // a device-2 item.
  DeviceHandle get_default_device() const override { return get_items().back()->get_device(); }
  std::int64_t get_device_id(DeviceHandle device) const override {
    return device == &devices_[0] ? 1 : device == &devices_[1] ? 2 : -1;
  }
  std::uint32_t get_device_type(DeviceHandle) const override { return 2; }

  // Counts only items made by make_item, not the two made in the constructor.
  std::atomic<int> items_made{0};

 protected:
  // Unknown ids give null, so the unknown-device test expects no queue and no new item.
  DeviceHandle find_device(std::int64_t id) const override {
    return id == 1 ? &devices_[0] : id == 2 ? &devices_[1] : nullptr;
  }
  std::shared_ptr<QueuePoolItem> make_item(DeviceHandle device) override {
    ++items_made;
    return std::make_shared<CountingItem>(device, get_device_id(device), next_queue_);
  }

 private:
  mutable int devices_[2] = {};
  // Numbering starts at 1 so that no lent handle is null, which return_command_queue refuses.
  std::uintptr_t next_queue_ = 1;
};

TEST(QueuePool, SeventeenthBorrowAddsAnItemAndReturnsRestoreTheFirstQueue) {
  TwoDeviceCache cache;
  std::vector<CommandQueue> lent;
  // The test expects the first device-2 item to lend sixteen queues. The seventeenth borrow
  // therefore comes from a newly appended third item.
  for (int i = 0; i < 17; ++i) lent.push_back(cache.get_command_queue(2));

  const auto items = cache.get_items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2]->get_device_id(), 2);
  EXPECT_EQ(lent[16], items[2]->get_command_queues()[0]);
  EXPECT_EQ(lent[0], items[1]->get_command_queues()[0]);
  EXPECT_EQ(std::set<CommandQueue>(lent.begin(), lent.end()).size(), 17u);
  EXPECT_EQ(cache.get_device_id(cache.get_default_device()), 2);

  for (CommandQueue queue : lent) EXPECT_TRUE(cache.return_command_queue(queue));
  // After everything is returned, the next borrow gets the first item's first queue again.
  EXPECT_EQ(cache.get_command_queue(2), lent[0]);
}

TEST(QueuePool, ReturnsAreIdempotentAndForeignQueuesAreRefused) {
  TwoDeviceCache cache;
  CommandQueue queue = cache.get_command_queue(1);
  EXPECT_TRUE(cache.return_command_queue(queue));
  // A second return of the same queue still succeeds. An unknown handle or null is refused.
  EXPECT_TRUE(cache.return_command_queue(queue));
  EXPECT_FALSE(cache.return_command_queue(reinterpret_cast<CommandQueue>(0xdead0000)));
  EXPECT_FALSE(cache.return_command_queue(nullptr));
  EXPECT_EQ(cache.get_items()[0]->count_in_use(), 0u);
}

TEST(QueuePool, UnknownDeviceGetsNothingAndMakesNothing) {
  TwoDeviceCache cache;
  EXPECT_EQ(cache.get_command_queue(7), nullptr);
  EXPECT_EQ(cache.get_command_queue(-1), nullptr);
  EXPECT_EQ(cache.get_device(7), nullptr);
  EXPECT_EQ(cache.items_made.load(), 0);
  EXPECT_EQ(cache.get_items().size(), 2u);
}

TEST(QueuePool, ConcurrentBorrowersNeverShareAQueue) {
  TwoDeviceCache cache;
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::mutex held_mutex;
  std::set<CommandQueue> held;  // guarded by held_mutex
  std::atomic<bool> shared{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        // Three at a time per thread: 24 outstanding, more than one item holds.
        CommandQueue queues[3];
        for (CommandQueue& q : queues) {
          q = cache.get_command_queue(1);
          std::lock_guard lock(held_mutex);
          // A failed insert means two borrowers hold the same queue at once.
          if (!held.insert(q).second) shared = true;
        }
        for (CommandQueue q : queues) {
          {
            std::lock_guard lock(held_mutex);
            // The queue is erased before it is returned, so a thread that borrows it next does not
            // see it as shared.
            held.erase(q);
          }
          cache.return_command_queue(q);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(shared.load());
}

}  // namespace
