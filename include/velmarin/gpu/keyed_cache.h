#pragma once
// One shape for every cache of GPU objects: a value made once per key and
// handed out as a shared pointer until it is evicted or the cache is cleared.
//
//   struct TableKey {
//     CommandQueue command_queue;  // a member of this name makes the cache per queue
//     std::string id;
//     std::uint32_t size;
//     bool operator==(const TableKey&) const = default;
//     auto fields() const { return std::tie(command_queue, id, size); }
//   };
//   using TableCache = KeyedCache<TableKey, CLutCubeInput>;
//
//   TableCache& tables = process_wide<TableCache>();
//   Made<CLutCubeInput> table = tables.get(key, [&]() -> Made<CLutCubeInput> { ... upload ... });
//   if (!table) ... the caller's fallback; table.error() says why
//
// Keys are compared field by field (a defaulted operator==, so no field can be
// left out); the hash over fields() only picks the bucket. Fields are
// integers, enums, pointers or strings: a float enters a key as its bits
// (std::bit_cast), so that equal keys always hash alike.
//
// Making: the first caller of a key makes the value without holding the cache's
// lock; callers of the same key wait for it and get the same value, callers of
// other keys go on. A make that fails (an Error, a null value or an exception)
// stores nothing: the waiting callers then make it again themselves, and the
// exception reaches the caller whose make threw. A make must not ask its own
// cache for anything (it would wait for itself).
//
// Per-queue caches: entries whose key has a `command_queue` are kept for the
// kQueueBound most recently used queues. The cache holds a reference to each
// of those queues (back ends that count queue references), so a queue made
// later at a released queue's address never meets objects of the old one;
// evicting a queue releases its entries and that reference. A host that makes
// a queue per frame therefore keeps at most kQueueBound queues' objects.
//
// Byte budget: with a budget and a size function, the least recently used
// entries are evicted while the stored bytes exceed the budget (an entry larger
// than the whole budget is still stored, alone). A per-queue cache may also
// take a device divisor n: a store on a queue then evicts down to the smaller
// of the budget and 1/n of that queue's device memory (the budget alone when
// the device does not say). Only stores on a device add to its bytes, so each
// device keeps at most its own share, whatever the others have.
//
// Values already handed out stay usable after eviction or clear(): the cache
// only drops its own reference. Values are released outside the lock.
//
// Process-wide caches are made by process_wide<Cache>(): never destroyed (their
// objects must not be released after the GPU runtime has gone at process exit)
// and emptied together by clear_process_wide_caches() when the plug-in is
// unloaded, so that the host's contexts and queues get every reference back.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmarin/common/error.h"
#include "velmarin/common/text.h"
#include "velmarin/gpu/backend.h"
#include "velmarin/gpu/gpu_types.h"

namespace velmarin {

// The result of a cache lookup: the value, or why there is none.
template <class Value>
using Made = std::expected<std::shared_ptr<Value>, Error>;

// What clear_process_wide_caches() empties.
class ClearableCache {
 public:
  virtual void clear() = 0;

 protected:
  ~ClearableCache() = default;

 private:
  friend void register_process_wide_cache(ClearableCache& cache);
  friend void clear_process_wide_caches();
  ClearableCache* next_registered_ = nullptr;  // set once, under the registry's lock
};

void register_process_wide_cache(ClearableCache& cache);
// Empties every process-wide cache. Called when the plug-in is unloaded.
void clear_process_wide_caches();

// The one cache of type Cache in the process, made on first use.
template <class Cache>
Cache& process_wide() {
  static Cache* const cache = [] {
    alignas(Cache) static unsigned char storage[sizeof(Cache)];
    Cache* made = ::new (static_cast<void*>(storage)) Cache();
    register_process_wide_cache(*made);
    return made;
  }();
  return *cache;
}

namespace keyed_cache_detail {

template <class T>
std::uint64_t field_hash(const T& field) {
  if constexpr (std::is_same_v<T, std::string>) {
    return fnv1a64(field);
  } else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>,
                  "key fields are integers, enums, pointers or strings (floats as their bits)");
    return fnv1a64(std::string_view(reinterpret_cast<const char*>(&field), sizeof field));
  }
}

template <class Key>
struct Hash {
  std::size_t operator()(const Key& key) const {
    std::uint64_t hash = 14695981039346656037ull;
    std::apply([&hash](const auto&... field) { ((hash = (hash ^ field_hash(field)) * 1099511628211ull), ...); },
               key.fields());
    return static_cast<std::size_t>(hash);
  }
};

template <class Key>
struct Equal {
  bool operator()(const Key& a, const Key& b) const { return a == b; }
};

// The global memory of the queue's device in bytes; 0 when it cannot be read.
std::size_t device_memory(CommandQueue command_queue);

template <class Key>
concept PerQueue = requires(const Key& key) {
  { key.command_queue } -> std::convertible_to<CommandQueue>;
};

}  // namespace keyed_cache_detail

template <class Key, class Value>
class KeyedCache final : public ClearableCache {
 public:
  // The number of recently used queues whose entries a per-queue cache keeps:
  // the size of a device's queue pool.
  static constexpr std::size_t kQueueBound = 16;

  struct Options {
    std::size_t byte_budget = 0;                          // 0: no budget
    std::function<std::size_t(const Value&)> size_of;     // bytes of a value, for the budget
    std::size_t device_divisor = 0;                       // 0: the budget alone; per-queue keys only
  };

  KeyedCache() = default;
  explicit KeyedCache(Options options) : options_(std::move(options)) {}
  KeyedCache(const KeyedCache&) = delete;
  KeyedCache& operator=(const KeyedCache&) = delete;

  // The stored value of the key, or the value that make() returns, stored.
  // make: a callable returning Made<Value>.
  template <class Make>
  Made<Value> get(const Key& key, Make&& make) {
    std::unique_lock lock(mutex_);
    for (;;) {
      auto found = entries_.find(key);
      if (found == entries_.end()) break;
      if (found->second.value) {
        touch(key, found->second);
        return found->second.value;
      }
      made_.wait(lock);  // another caller is making this key
    }
    entries_.emplace(key, Entry{});
    const std::uint64_t generation = generation_;
    lock.unlock();

    Made<Value> made;
    try {
      made = make();
    } catch (...) {
      lock.lock();
      if (generation == generation_) entries_.erase(key);
      made_.notify_all();
      throw;
    }

    // Asks the back end, so outside the lock.
    const std::size_t budget = made && *made ? budget_for(key) : 0;
    std::vector<std::shared_ptr<const void>> released;  // dropped after the lock
    lock.lock();
    const bool current = generation == generation_;
    if (current) {
      auto found = entries_.find(key);
      if (made && *made) {
        found->second.value = *made;
        found->second.bytes = options_.size_of ? options_.size_of(**made) : 0;
        bytes_ += found->second.bytes;
        touch(key, found->second);
        if constexpr (keyed_cache_detail::PerQueue<Key>) evict_queues(released);
        if (budget > 0) evict_bytes(key, budget, released);
      } else {
        entries_.erase(found);
      }
    }
    made_.notify_all();
    lock.unlock();
    if (made && !*made) return std::unexpected(Error(error_codes::exception, "the cache's make gave no value"));
    return made;
  }

  // The stored value of the key; empty when there is none (nothing is made).
  std::shared_ptr<Value> find(const Key& key) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end() || !found->second.value) return nullptr;
    touch(key, found->second);
    return found->second.value;
  }

  // Drops every entry and queue reference; values already handed out stay
  // usable. A make in progress returns its value to its caller unstored.
  void clear() override {
    Entries entries;
    Queues queues;
    {
      std::lock_guard lock(mutex_);
      ++generation_;
      entries.swap(entries_);
      queues.swap(queues_);
      bytes_ = 0;
      made_.notify_all();  // waiters make the key again
    }
  }

  // Drops the entries of one queue and the cache's reference to it.
  void evict_queue(CommandQueue command_queue) {
    std::vector<std::shared_ptr<const void>> released;
    std::lock_guard lock(mutex_);
    drop_queue(command_queue, released);
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    std::size_t stored = 0;
    for (const auto& [key, entry] : entries_) stored += entry.value ? 1 : 0;
    return stored;
  }
  std::size_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::size_t queue_count() const {
    std::lock_guard lock(mutex_);
    return queues_.size();
  }

 private:
  struct Entry {
    std::shared_ptr<Value> value;  // null while being made
    std::size_t bytes = 0;
    std::uint64_t last_use = 0;
  };
  struct QueueRecord {
    std::shared_ptr<void> hold;  // the cache's reference to the queue
    std::uint64_t last_use = 0;
  };
  using Entries = std::unordered_map<Key, Entry, keyed_cache_detail::Hash<Key>, keyed_cache_detail::Equal<Key>>;
  using Queues = std::unordered_map<CommandQueue, QueueRecord>;

  // Called with the lock held.
  void touch(const Key& key, Entry& entry) {
    entry.last_use = ++clock_;
    if constexpr (keyed_cache_detail::PerQueue<Key>) {
      const CommandQueue queue = key.command_queue;
      auto [record, added] = queues_.try_emplace(queue);
      if (added) record->second.hold = impl::hold_command_queue(queue);
      record->second.last_use = clock_;
    }
  }

  void drop_queue(CommandQueue queue, std::vector<std::shared_ptr<const void>>& released) {
    if constexpr (keyed_cache_detail::PerQueue<Key>) {
      for (auto it = entries_.begin(); it != entries_.end();) {
        // Entries being made stay: their makers store them and count the queue again.
        if (it->second.value && static_cast<CommandQueue>(it->first.command_queue) == queue) {
          bytes_ -= it->second.bytes;
          released.push_back(std::move(it->second.value));
          it = entries_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (auto record = queues_.find(queue); record != queues_.end()) {
      released.push_back(std::move(record->second.hold));
      queues_.erase(record);
    }
  }

  void evict_queues(std::vector<std::shared_ptr<const void>>& released) {
    while (queues_.size() > kQueueBound) {
      auto oldest = queues_.begin();
      for (auto it = queues_.begin(); it != queues_.end(); ++it) {
        if (it->second.last_use < oldest->second.last_use) oldest = it;
      }
      drop_queue(oldest->first, released);
    }
  }

  // The budget a store of `key` evicts down to; 0 for none.
  std::size_t budget_for(const Key& key) const {
    std::size_t budget = options_.byte_budget;
    if constexpr (keyed_cache_detail::PerQueue<Key>) {
      if (budget > 0 && options_.device_divisor > 0) {
        const std::size_t memory = keyed_cache_detail::device_memory(key.command_queue);
        if (memory > 0) budget = std::min(budget, std::max<std::size_t>(1, memory / options_.device_divisor));
      }
    }
    return budget;
  }

  void evict_bytes(const Key& kept, std::size_t budget, std::vector<std::shared_ptr<const void>>& released) {
    keyed_cache_detail::Equal<Key> equal;
    while (bytes_ > budget) {
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->second.value || equal(it->first, kept)) continue;
        if (oldest == entries_.end() || it->second.last_use < oldest->second.last_use) oldest = it;
      }
      if (oldest == entries_.end()) return;  // only the newest entry is left
      bytes_ -= oldest->second.bytes;
      released.push_back(std::move(oldest->second.value));
      entries_.erase(oldest);
    }
  }

  const Options options_;
  mutable std::mutex mutex_;      // guards entries_, queues_, bytes_, clock_ and generation_
  std::condition_variable made_;  // signalled whenever an entry being made is stored or dropped
  Entries entries_;
  Queues queues_;
  std::size_t bytes_ = 0;
  std::uint64_t clock_ = 0;       // use counter for least-recently-used order
  std::uint64_t generation_ = 0;  // bumped by clear(): a make started before is not stored
};

}  // namespace velmarin
