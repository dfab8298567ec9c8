#include "velmarin/gpu/keyed_cache.h"

namespace velmarin {

namespace {

// An intrusive list, so that the registry owns no heap memory that could
// outlive an unloaded plug-in.
struct Registry {
  std::mutex mutex;                // guards first
  ClearableCache* first = nullptr;  // process-wide caches, never destroyed
};

// Static storage without a destructor: the registry outlives every cache in it.
Registry& registry() {
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static Registry* const value = ::new (static_cast<void*>(storage)) Registry();
  return *value;
}

}  // namespace

namespace keyed_cache_detail {

std::size_t device_memory(CommandQueue command_queue) {
  try {
    return impl::make_command(command_queue, false)->get_global_memory_size();
  } catch (...) {
    return 0;  // a queue the back end cannot read leaves the cache its own budget
  }
}

}  // namespace keyed_cache_detail

void register_process_wide_cache(ClearableCache& cache) {
  Registry& all = registry();
  std::lock_guard lock(all.mutex);
  cache.next_registered_ = all.first;
  all.first = &cache;
}

void clear_process_wide_caches() {
  Registry& all = registry();
  ClearableCache* first = nullptr;
  {
    std::lock_guard lock(all.mutex);
    first = all.first;
  }
  // Outside the registry's lock: a cache's values may release objects whose
  // destructors reach other caches. Registered caches are never removed, so
  // the list stays walkable.
  for (ClearableCache* cache = first; cache != nullptr; cache = cache->next_registered_) cache->clear();
}

}  // namespace velmarin
