#pragma once
// The command-queue pools shared by every back end's device cache.
//
// A device owns one or more QueuePoolItems of 16 queues. Borrowing takes the
// first free queue of the first item of that device (items in list order);
// when every item of the device is fully lent, the back end makes one more
// item for the device and its first queue is lent. Giving back clears the flag
// in whichever item holds the queue. Items are never removed.
//
// Locks: each item's mutex guards its in-use flags; the cache's items mutex
// guards the item list (shared for walking, exclusive for appending). The item
// list lock is always taken before an item's lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "velmarin/gpu/backend.h"
#include "velmarin/gpu/gpu_types.h"

namespace velmarin::impl {

class QueuePoolItem {
 public:
  static constexpr std::size_t kQueueCount = 16;

  virtual ~QueuePoolItem();

  DeviceHandle get_device() const { return device_; }
  std::int64_t get_device_id() const { return device_id_; }

  // The first queue not in use, now marked in use; null when all are lent.
  CommandQueue get_free_command_queue();
  // Clears the flag of the queue; true when this item holds it.
  bool return_command_queue(CommandQueue command_queue);
  // Every queue of the item, in pool order.
  std::vector<CommandQueue> get_command_queues() const;
  std::size_t count_in_use() const;

 protected:
  QueuePoolItem(DeviceHandle device, std::int64_t device_id);
  // Back ends add their kQueueCount queues in their constructor.
  void add_command_queue(CommandQueue command_queue);

 private:
  struct Slot {
    CommandQueue command_queue;
    bool in_use;
  };

  DeviceHandle device_;
  std::int64_t device_id_;
  mutable std::mutex mutex_;  // guards slots_[i].in_use
  std::vector<Slot> slots_;
};

class PooledDeviceCache : public gpu_device_cache {
 public:
  DeviceHandle get_device(std::int64_t device_id) const override;
  CommandQueue get_command_queue(std::int64_t device_id) override;
  CommandQueue get_default_command_queue() override;
  bool return_command_queue(CommandQueue command_queue) override;

  // A copy of the item list, in list order.
  std::vector<std::shared_ptr<QueuePoolItem>> get_items() const;

 protected:
  // The back end's device with that id, null when it has none.
  virtual DeviceHandle find_device(std::int64_t device_id) const = 0;
  // A new item (its own context and 16 queues) for a device of find_device.
  // Throws std::runtime_error when the back end cannot make it.
  virtual std::shared_ptr<QueuePoolItem> make_item(DeviceHandle device) = 0;

  void append_item(std::shared_ptr<QueuePoolItem> item);
  // Releases the items; back ends call it first in their destructors so
  // that queues go before the device records they refer to.
  void clear_items();

 private:
  mutable std::shared_mutex items_mutex_;  // guards items_
  std::vector<std::shared_ptr<QueuePoolItem>> items_;
};

}  // namespace velmarin::impl
