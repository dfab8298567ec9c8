#pragma once
// The GPU devices of the linked back end and their pools of command queues.
//
// Each device has one or more pool items of 16 queues. get_command_queue lends
// the first free queue of the device's items; when all are lent the device
// gets a further item. Lent queues go back with return_command_queue.
// Thread-safe: renders on several threads borrow and return at once.

#include <cstdint>
#include <memory>
#include <vector>

#include "velmarin/gpu/gpu_types.h"

namespace velmarin {

namespace impl {
class gpu_device_cache;
}

// Device type bits of get_device_list and get_device_type.
namespace device_type {
inline constexpr std::uint32_t gpu = 2;
inline constexpr std::uint32_t cpu = 4;
inline constexpr std::uint32_t other = 8;
}  // namespace device_type

class gpu_device_cache {
 public:
  // Enumerates the back end's devices and makes their first pool items.
  // Throws std::runtime_error when the back end fails to do so.
  gpu_device_cache();
  virtual ~gpu_device_cache();

  gpu_device_cache(const gpu_device_cache&) = delete;
  gpu_device_cache& operator=(const gpu_device_cache&) = delete;

  // Devices whose type bits share a bit with the mask.
  virtual std::vector<DeviceHandle> get_device_list(std::uint32_t type_mask) const;
  // GPUs and CPUs (mask 6).
  virtual std::vector<DeviceHandle> get_device_list() const;
  // The device of the first pool item with that id; null when none.
  virtual DeviceHandle get_device(std::int64_t device_id) const;
  virtual DeviceHandle get_default_device() const;
  // A free queue of the device, marked in use; null for an unknown id.
  virtual CommandQueue get_command_queue(std::int64_t device_id);
  virtual CommandQueue get_default_command_queue();
  // True when some pool item holds the queue; returning twice is harmless.
  virtual bool return_command_queue(CommandQueue command_queue);

  // The device's id in the back end; -1 for a null handle.
  std::int64_t get_device_id(DeviceHandle device) const;
  // device_type bits of the device; `other` for a null handle.
  std::uint32_t get_device_type(DeviceHandle device) const;

 private:
  std::shared_ptr<impl::gpu_device_cache> cache_;
};

}  // namespace velmarin
