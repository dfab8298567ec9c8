/*
 * Forwards every device and command-queue query to the implementation cache made by
 * impl::make_device_cache and adds only defaults. The device list without a mask covers GPU and
 * CPU devices, and a null device handle maps to id -1 and type other without reaching the cache.
 */
#include "velmarin/gpu/device_cache.h"

#include "velmarin/gpu/backend.h"

namespace velmarin {

impl::gpu_device_cache::~gpu_device_cache() = default;

gpu_device_cache::gpu_device_cache() : cache_(impl::make_device_cache()) {}

gpu_device_cache::~gpu_device_cache() = default;

std::vector<DeviceHandle> gpu_device_cache::get_device_list(std::uint32_t type_mask) const {
  return cache_->get_device_list(type_mask);
}

std::vector<DeviceHandle> gpu_device_cache::get_device_list() const {
  // The masks are combined with bitwise OR, so the list holds devices of either type.
  return get_device_list(device_type::gpu | device_type::cpu);
}

DeviceHandle gpu_device_cache::get_device(std::int64_t device_id) const { return cache_->get_device(device_id); }

DeviceHandle gpu_device_cache::get_default_device() const { return cache_->get_default_device(); }

CommandQueue gpu_device_cache::get_command_queue(std::int64_t device_id) {
  return cache_->get_command_queue(device_id);
}

CommandQueue gpu_device_cache::get_default_command_queue() { return cache_->get_default_command_queue(); }

bool gpu_device_cache::return_command_queue(CommandQueue command_queue) {
  return cache_->return_command_queue(command_queue);
}

std::int64_t gpu_device_cache::get_device_id(DeviceHandle device) const {
  return device ? cache_->get_device_id(device) : -1;
}

std::uint32_t gpu_device_cache::get_device_type(DeviceHandle device) const {
  return device ? cache_->get_device_type(device) : device_type::other;
}

}  // namespace velmarin
