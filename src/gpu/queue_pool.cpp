/*
 * Pools command queues per device. A QueuePoolItem holds one device's queues as slots with an
 * in-use flag, and its own mutex guards lending and return. PooledDeviceCache keeps a list of
 * items behind a shared mutex. A borrow scans the list for the device id under a shared lock. When
 * no item has a free queue, it takes the exclusive lock, tries the items appended since, and
 * otherwise appends a new item from make_item. Queues are handed back by matching their value.
 */
#include "velmarin/gpu/queue_pool.h"

namespace velmarin::impl {

// ---- QueuePoolItem ---------------------------------------------------------

QueuePoolItem::QueuePoolItem(DeviceHandle device, std::int64_t device_id)
    : device_(device), device_id_(device_id) {
  // Only a capacity hint; add_command_queue can add more than kQueueCount slots.
  slots_.reserve(kQueueCount);
}

QueuePoolItem::~QueuePoolItem() = default;

void QueuePoolItem::add_command_queue(CommandQueue command_queue) {
  std::lock_guard lock(mutex_);
  slots_.push_back({command_queue, false});
}

CommandQueue QueuePoolItem::get_free_command_queue() {
  std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) {
    if (!slot.in_use) {
      slot.in_use = true;
      return slot.command_queue;
    }
  }
  // Null when every slot is in use or there are no slots.
  return nullptr;
}

bool QueuePoolItem::return_command_queue(CommandQueue command_queue) {
  std::lock_guard lock(mutex_);
  bool found = false;
  for (Slot& slot : slots_) {
    // Every slot holding this queue is freed, not only the first.
    if (slot.command_queue == command_queue) {
      slot.in_use = false;
      found = true;
    }
  }
  return found;
}

std::vector<CommandQueue> QueuePoolItem::get_command_queues() const {
  std::lock_guard lock(mutex_);
  std::vector<CommandQueue> queues;
  queues.reserve(slots_.size());
  for (const Slot& slot : slots_) queues.push_back(slot.command_queue);
  return queues;
}

std::size_t QueuePoolItem::count_in_use() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Slot& slot : slots_) count += slot.in_use ? 1 : 0;
  return count;
}

// ---- PooledDeviceCache -----------------------------------------------------

std::vector<std::shared_ptr<QueuePoolItem>> PooledDeviceCache::get_items() const {
  std::shared_lock lock(items_mutex_);
  return items_;
}

void PooledDeviceCache::append_item(std::shared_ptr<QueuePoolItem> item) {
  std::unique_lock lock(items_mutex_);
  items_.push_back(std::move(item));
}

void PooledDeviceCache::clear_items() {
  std::vector<std::shared_ptr<QueuePoolItem>> items;
  {
    std::unique_lock lock(items_mutex_);
    // The items are swapped out and then destroyed at the end of the function, after the lock is
    // released.
    items.swap(items_);
  }
}

DeviceHandle PooledDeviceCache::get_device(std::int64_t device_id) const {
  std::shared_lock lock(items_mutex_);
  for (const auto& item : items_) {
    // Items without a device never match.
    if (item->get_device() != nullptr && item->get_device_id() == device_id) return item->get_device();
  }
  return nullptr;
}

CommandQueue PooledDeviceCache::get_command_queue(std::int64_t device_id) {
  std::size_t seen = 0;
  {
    std::shared_lock lock(items_mutex_);
    for (const auto& item : items_) {
      if (item->get_device() == nullptr || item->get_device_id() != device_id) continue;
      if (CommandQueue queue = item->get_free_command_queue()) return queue;
    }
    // Recorded so the exclusive pass below looks only at items appended after this scan.
    seen = items_.size();
  }

  // Looked up with no lock held; a null device means no queue can be lent.
  const DeviceHandle device = find_device(device_id);
  if (device == nullptr) return nullptr;

  // Growing is serialised: a thread that waited here first tries the items
  // another thread appended meanwhile, so one burst of borrows adds one item.
  std::unique_lock lock(items_mutex_);
  for (std::size_t i = seen; i < items_.size(); ++i) {
    const auto& item = items_[i];
    if (item->get_device() == nullptr || item->get_device_id() != device_id) continue;
    if (CommandQueue queue = item->get_free_command_queue()) return queue;
  }
  std::shared_ptr<QueuePoolItem> item = make_item(device);
  // The queue is taken before the item is published, under the exclusive lock, so no other
  // borrower can claim it first.
  CommandQueue queue = item->get_free_command_queue();
  items_.push_back(std::move(item));
  return queue;
}

CommandQueue PooledDeviceCache::get_default_command_queue() {
  const DeviceHandle device = get_default_device();
  if (device == nullptr) return nullptr;
  // The default device's id goes through the same pool lookup as any other id.
  return get_command_queue(get_device_id(device));
}

bool PooledDeviceCache::return_command_queue(CommandQueue command_queue) {
  // A shared lock is enough because each item guards its own slots; the search stops at the first
  // item that held the queue.
  std::shared_lock lock(items_mutex_);
  for (const auto& item : items_) {
    if (item->return_command_queue(command_queue)) return true;
  }
  return false;
}

}  // namespace velmarin::impl
