#pragma once
// The CUDA device list and its stream pools (the pool logic is
// impl::PooledDeviceCache). Every CUDA device is a GPU. Each pool item has a
// context of its own, made for the device with cuCtxCreate, and 16 streams in
// it. A device handle is the address of the device's device_helper; a device
// id is its CUDA ordinal.
//
// The default device is the one with the most multiprocessors, the first of
// them on ties, and device 0 when every count is 0.

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <memory>
#include <vector>

#include "velmarin/gpu/queue_pool.h"

namespace velmarin::cuda {

struct device_helper {
  int device_id = 0;
  cudaDeviceProp properties{};
};

class gpu_device_item final : public impl::QueuePoolItem {
 public:
  // A new context for the device and 16 streams in it. Throws
  // std::runtime_error with the CUDA error text; nothing is left behind.
  explicit gpu_device_item(std::shared_ptr<device_helper> device);
  ~gpu_device_item() override;

  CUcontext get_context() const { return context_; }

 private:
  void release() noexcept;

  std::shared_ptr<device_helper> device_;
  CUcontext context_ = nullptr;
};

class gpu_device_cache final : public impl::PooledDeviceCache {
 public:
  // Enumerates the devices (a failed count query means none) and makes one
  // item per device. Throws when an item cannot be made.
  gpu_device_cache();
  ~gpu_device_cache() override;

  // Every device once, in ordinal order, when the mask has the GPU bit.
  std::vector<DeviceHandle> get_device_list(std::uint32_t type_mask) const override;
  DeviceHandle get_default_device() const override;
  std::int64_t get_device_id(DeviceHandle device) const override;
  std::uint32_t get_device_type(DeviceHandle device) const override;

 protected:
  DeviceHandle find_device(std::int64_t device_id) const override;
  std::shared_ptr<impl::QueuePoolItem> make_item(DeviceHandle device) override;

 private:
  // Fixed after construction.
  std::vector<std::shared_ptr<device_helper>> devices_;
  std::size_t default_index_ = 0;
};

}  // namespace velmarin::cuda
