/*
 * Enumerates the CUDA devices of the process and gives each one a pool of streams in its own
 * context. The constructor records each ordinal's properties in a device_helper, picks the device
 * with the most multiprocessors as default, and appends a gpu_device_item per device. Each item
 * creates a context and kQueueCount streams on it. release destroys the streams and then the
 * context, logging failures instead of throwing. DeviceHandle values are raw pointers to the
 * helpers held in devices_.
 */
#include "velmarin/platforms/cuda/device_cache.h"

#include <stdexcept>

#include "velmarin/common/log.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/platforms/cuda/api.h"

namespace velmarin::cuda {

namespace {

// Only valid for handles given out by this cache, which point at device_helper objects.
const device_helper* helper_of(DeviceHandle device) { return static_cast<const device_helper*>(device); }

}  // namespace

gpu_device_item::gpu_device_item(std::shared_ptr<device_helper> device)
    : QueuePoolItem(device.get(), device->device_id), device_(std::move(device)) {
  const int device_id = device_->device_id;
  CUcontext context = nullptr;
  // cuCtxCreate makes the new context current on this thread (a host render
  // thread): it is used there for the streams and popped again, so the host's
  // own context is current afterwards, as it was. Pushing it once more would
  // leave it behind on the host's thread.
  check(api().cu_ctx_create(&context, 0, device_id), "cuCtxCreate(&context, 0 , device_id)");
  context_ = context;
  try {
    try {
      // Streams are created while the new context is current, so they belong to it.
      for (std::size_t i = 0; i < kQueueCount; ++i) {
        cudaStream_t stream = nullptr;
        check(api().stream_create(&stream), "cudaStreamCreate(&stream)");
        add_command_queue(stream);
      }
    } catch (...) {
      (void)api().cu_ctx_pop_current(&context);
      // The context was already popped above, so the host thread's context stack is left as it was
      // found. The outer handler then destroys whatever was made.
      throw;
    }
    check(api().cu_ctx_pop_current(&context), "cuCtxPopCurrent(&context)");
  } catch (...) {
    // release() destroys any streams already added and the context, since the destructor does not
    // run after a constructor throws.
    release();
    throw;
  }
}

gpu_device_item::~gpu_device_item() { release(); }

void gpu_device_item::release() noexcept {
  // Runs at unload too, where nobody can take an exception: failures are logged.
  for (CommandQueue queue : get_command_queues()) {
    const CUresult status = api().cu_stream_destroy(static_cast<CUstream>(queue));
    if (status != CUDA_SUCCESS) log::error("cuStreamDestroy(i->command_queue) failed: %d", static_cast<int>(status));
  }
  if (context_ != nullptr) {
    const CUresult status = api().cu_ctx_destroy(context_);
    if (status != CUDA_SUCCESS) log::error("cuCtxDestroy(context) failed: %d", static_cast<int>(status));
  }
  context_ = nullptr;
}

gpu_device_cache::gpu_device_cache() {
  int count = 0;
  // A failed count, or a negative one, leaves the device list empty.
  if (api().get_device_count(&count) != cudaSuccess || count < 0) count = 0;
  int most_multiprocessors = 0;
  for (int ordinal = 0; ordinal < count; ++ordinal) {
    auto device = std::make_shared<device_helper>();
    device->device_id = ordinal;
    if (api().get_device_properties(&device->properties, ordinal) != cudaSuccess) device->properties = {};
    // Strictly greater keeps the lowest ordinal on a tie: counts 20, 40, 40 make ordinal 1 the
    // default. If every count is zero, default_index_ keeps its initial value.
    if (device->properties.multiProcessorCount > most_multiprocessors) {
      most_multiprocessors = device->properties.multiProcessorCount;
      default_index_ = static_cast<std::size_t>(ordinal);
    }
    devices_.push_back(device);
    append_item(std::make_shared<gpu_device_item>(std::move(device)));
  }
}

gpu_device_cache::~gpu_device_cache() { clear_items(); }

std::vector<DeviceHandle> gpu_device_cache::get_device_list(std::uint32_t type_mask) const {
  std::vector<DeviceHandle> list;
  // Only the gpu bit is tested; any mask containing it returns every device.
  if ((type_mask & device_type::gpu) == 0) return list;
  for (const auto& device : devices_) list.push_back(device.get());
  return list;
}

DeviceHandle gpu_device_cache::get_default_device() const {
  return devices_.empty() ? nullptr : devices_[default_index_].get();
}

std::int64_t gpu_device_cache::get_device_id(DeviceHandle device) const {
  return device ? helper_of(device)->device_id : -1;
}

std::uint32_t gpu_device_cache::get_device_type(DeviceHandle device) const {
  // Any non-null handle counts as a GPU, since this cache hands out no other kind.
  return device ? device_type::gpu : device_type::other;
}

DeviceHandle gpu_device_cache::find_device(std::int64_t device_id) const {
  for (const auto& device : devices_) {
    if (device->device_id == device_id) return device.get();
  }
  return nullptr;
}

std::shared_ptr<impl::QueuePoolItem> gpu_device_cache::make_item(DeviceHandle device) {
  for (const auto& helper : devices_) {
    // A new item for a known device shares the existing helper, so its handle stays the same
    // pointer.
    if (helper.get() == device) return std::make_shared<gpu_device_item>(helper);
  }
  throw std::runtime_error("No CUDA device for a new stream pool");
}

}  // namespace velmarin::cuda
