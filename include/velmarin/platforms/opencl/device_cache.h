#pragma once
// The OpenCL device list and its queue pools: every device of every platform,
// enumerated once, each with an item of its own context and 16 in-order
// queues (the pool logic is impl::PooledDeviceCache). A device handle is the
// address of its clHelper::Device record; a device id is its cl_device_id read
// as a signed 64-bit integer.

#include <memory>
#include <vector>

#include "velmarin/gpu/queue_pool.h"
#include "velmarin/platforms/opencl/cl_helper.h"

namespace velmarin::opencl {

class gpu_device_item final : public impl::QueuePoolItem {
 public:
  // A context of this device alone and 16 queues on it. Throws "Unable to
  // create new OpenCL context for device: <name>" or "Unable to create new
  // OpenCL command queue for device: <name>"; nothing is left behind.
  explicit gpu_device_item(std::shared_ptr<clHelper::Device> device);
  ~gpu_device_item() override;

  cl_context get_context() const { return context_; }

 private:
  void release();

  std::shared_ptr<clHelper::Device> device_;
  cl_context context_ = nullptr;
};

class gpu_device_cache final : public impl::PooledDeviceCache {
 public:
  // Throws std::runtime_error when enumeration or an item fails.
  gpu_device_cache();
  ~gpu_device_cache() override;

  std::vector<DeviceHandle> get_device_list(std::uint32_t type_mask) const override;
  // The device of the newest item (the last device right after construction).
  DeviceHandle get_default_device() const override;
  std::int64_t get_device_id(DeviceHandle device) const override;
  std::uint32_t get_device_type(DeviceHandle device) const override;

 protected:
  DeviceHandle find_device(std::int64_t device_id) const override;
  std::shared_ptr<impl::QueuePoolItem> make_item(DeviceHandle device) override;

 private:
  // Fixed after construction.
  std::vector<std::shared_ptr<clHelper::Device>> devices_;
};

}  // namespace velmarin::opencl
