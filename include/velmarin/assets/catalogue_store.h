#pragma once
// The keyed store behind the gate and damage catalogues: entries under the
// string hash of their id, and the keys in the order of the table they were
// loaded from. Filled once when its catalogue is built, read-only afterwards,
// so readers on any thread need no lock. A lookup never changes the store.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velmarin::impl {

template <typename Entry>
class CatalogueStore {
 public:
  void clear() {
    keys_.clear();
    entries_.clear();
  }

  // Stores `entry` under `key`, replacing an earlier entry with that key, and
  // appends the key.
  void add(std::uint64_t key, std::shared_ptr<const Entry> entry) {
    entries_[key] = std::move(entry);
    keys_.push_back(key);
  }

  // The entry under `key`, or an empty pointer.
  std::shared_ptr<const Entry> find(std::uint64_t key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
  }

  std::size_t size() const { return keys_.size(); }

  // With an empty filter, every key in table order. Otherwise each key whose
  // entry's type list (given by `types_of`) holds a filter value, once per
  // matching value, grouped in table order.
  template <typename TypesOf>
  std::vector<std::uint64_t> get_keys(const std::vector<std::int32_t>& filter, TypesOf types_of) const {
    if (filter.empty()) return keys_;
    std::vector<std::uint64_t> result;
    for (const std::uint64_t key : keys_) {
      const std::shared_ptr<const Entry> entry = find(key);
      if (!entry) continue;
      const auto& types = types_of(*entry);
      for (const std::int32_t value : filter)
        for (const std::int32_t type : types)
          if (type == value) {
            result.push_back(key);
            break;
          }
    }
    return result;
  }

 private:
  std::vector<std::uint64_t> keys_;
  std::map<std::uint64_t, std::shared_ptr<const Entry>> entries_;
};

}  // namespace velmarin::impl
