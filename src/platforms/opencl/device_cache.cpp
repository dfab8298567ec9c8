/*
 * Creates one pool item for each OpenCL device found at start-up, and gives each item its own new
 * context with kQueueCount command queues on it. The cache keeps the device records in devices_
 * and hands them out as opaque DeviceHandle pointers, which record_of casts back. A device's id is
 * the numeric value of its cl_device_id pointer. The lookups by type mask and by id, and the
 * creation of a fresh item, all walk devices_. The default device is the device of the last item
 * held.
 */
#include "velmarin/platforms/opencl/device_cache.h"

#include <stdexcept>

namespace velmarin::opencl {

namespace {

// find_device compares ids made by this same conversion, so an id matches only the record whose
// cl_device_id has this exact pointer value.
std::int64_t id_of(cl_device_id device) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(device)); }

// Expects a handle that came from this cache, which points at a clHelper::Device record held in
// devices_.
const clHelper::Device* record_of(DeviceHandle device) { return static_cast<const clHelper::Device*>(device); }

}  // namespace

gpu_device_item::gpu_device_item(std::shared_ptr<clHelper::Device> device)
    : QueuePoolItem(device.get(), id_of(device->device_id)), device_(std::move(device)) {
  cl_int status = CL_SUCCESS;
  context_ = clCreateContext(nullptr, 1, &device_->device_id, nullptr, nullptr, &status);
  if (status != CL_SUCCESS || context_ == nullptr) {
    context_ = nullptr;
    throw std::runtime_error("Unable to create new OpenCL context for device: " + device_->name);
  }
  for (std::size_t i = 0; i < kQueueCount; ++i) {
    cl_command_queue queue = clCreateCommandQueue(context_, device_->device_id, 0, &status);
    if (status != CL_SUCCESS || queue == nullptr) {
      // The destructor does not run when a constructor throws, so the queues made so far and the
      // context are released here before the throw.
      release();
      throw std::runtime_error("Unable to create new OpenCL command queue for device: " + device_->name);
    }
    add_command_queue(queue);
  }
}

gpu_device_item::~gpu_device_item() { release(); }

void gpu_device_item::release() {
  for (CommandQueue queue : get_command_queues()) clReleaseCommandQueue(static_cast<cl_command_queue>(queue));
  if (context_ != nullptr) clReleaseContext(context_);
  context_ = nullptr;
}

gpu_device_cache::gpu_device_cache() : devices_(clHelper::get_all_devices()) {
  for (const auto& device : devices_) append_item(std::make_shared<gpu_device_item>(device));
}

gpu_device_cache::~gpu_device_cache() { clear_items(); }

std::vector<DeviceHandle> gpu_device_cache::get_device_list(std::uint32_t type_mask) const {
  std::vector<DeviceHandle> list;
  for (const auto& device : devices_) {
    // A device is listed when its type bits share any bit with type_mask; a mask of 0 lists none.
    if ((get_device_type(device.get()) & type_mask) != 0) list.push_back(device.get());
  }
  return list;
}

DeviceHandle gpu_device_cache::get_default_device() const {
  const auto items = get_items();
  // An empty cache gives null; otherwise the result is the device of the last item that get_items
  // returns.
  return items.empty() ? nullptr : items.back()->get_device();
}

std::int64_t gpu_device_cache::get_device_id(DeviceHandle device) const {
  // A null handle maps to -1.
  return device ? id_of(record_of(device)->device_id) : -1;
}

std::uint32_t gpu_device_cache::get_device_type(DeviceHandle device) const {
  // A null handle and a failed query both map to the bits of type 0.
  if (device == nullptr) return device_type_bits(0);
  cl_device_type type = 0;
  if (clGetDeviceInfo(record_of(device)->device_id, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS)
    return device_type_bits(0);
  return device_type_bits(type);
}

DeviceHandle gpu_device_cache::find_device(std::int64_t device_id) const {
  for (const auto& device : devices_) {
    // Records with a null device_id are skipped, so no id can match them.
    if (device->device_id != nullptr && id_of(device->device_id) == device_id) return device.get();
  }
  return nullptr;
}

std::shared_ptr<impl::QueuePoolItem> gpu_device_cache::make_item(DeviceHandle device) {
  for (const auto& record : devices_) {
    // The new item shares ownership of the record, which keeps the record alive. A handle that is
    // not in devices_ throws.
    if (record.get() == device) return std::make_shared<gpu_device_item>(record);
  }
  throw std::runtime_error("Unable to create new OpenCL context for device: unknown device");
}

}  // namespace velmarin::opencl
