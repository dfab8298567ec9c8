#pragma once
// The seam between the backend-neutral GPU library and a back end.
//
// The neutral classes (Command, Function, Kernel, TextureHolder::Make,
// MemoryHolder::Make, gpu_device_cache) compile once and call only what is
// declared here. A back end (OpenCL in src/platforms/opencl, CUDA in
// src/platforms/cuda) plugs in by
//
//   1. subclassing impl::Command (its context for a queue and the device
//      limits), impl::Function (kernel lookup, launch), CommandEncoder (wire
//      widths, byte sink, texture and buffer binding, block size),
//      TextureHolder and MemoryHolder, and impl::gpu_device_cache, usually
//      through impl::PooledDeviceCache (velmarin/gpu/queue_pool.h), which holds
//      the shared 16-queue pool logic;
//   2. defining the factory functions below, once, in its library;
//   3. forcing the object file that defines them into every link: the neutral
//      library refers to the factories, but static archives are scanned in
//      order and the back end's archive comes before the neutral one. The back
//      end's library therefore carries the link option
//      `LINKER:--undefined=<its anchor symbol>`, an extern "C" symbol defined
//      in the same object file as the factories.
//
// Exactly one back end is linked into a deliverable or a test executable.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmarin/gpu/encoder.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/gpu/texture_desc.h"

namespace velmarin {
class TextureHolder;
class MemoryHolder;
}  // namespace velmarin

namespace velmarin::impl {

// The private state of a Command: its queue, the back end's context for it
// and the wait flag.
class Command {
 public:
  virtual ~Command();

  CommandQueue get_command_queue() const { return command_queue_; }
  bool get_wait_completed() const { return wait_completed_.load(std::memory_order_relaxed); }
  void set_wait_completed(bool wait) { wait_completed_.store(wait, std::memory_order_relaxed); }

  // The device's largest extents for a texture type.
  virtual CommandEncoder::Size get_max_texture_size(TextureDesc::Type type) const = 0;
  // The device's global memory in bytes; 0 when the device does not say.
  virtual std::size_t get_global_memory_size() const = 0;

 protected:
  Command(CommandQueue command_queue, bool wait_until_completed)
      : command_queue_(command_queue), wait_completed_(wait_until_completed) {}

 private:
  CommandQueue command_queue_;
  std::atomic<bool> wait_completed_;
};

// The private state of a Function: one kernel of one library, found for the
// command's queue.
class Function {
 public:
  virtual ~Function();

  // Makes or reuses the kernel's encoder, calls the binder with it, converts
  // the returned work size with the encoder's get_compute_size and launches;
  // waits when the command asks for it.
  virtual void execute(const Binder& binder) = 0;
  virtual std::size_t get_block_max_size() const = 0;
  virtual CommandEncoder::ComputeSize get_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const = 0;
};

// The device list and queue pools behind the gpu_device_cache facade.
class gpu_device_cache {
 public:
  virtual ~gpu_device_cache();

  virtual std::vector<DeviceHandle> get_device_list(std::uint32_t type_mask) const = 0;
  virtual DeviceHandle get_device(std::int64_t device_id) const = 0;
  virtual DeviceHandle get_default_device() const = 0;
  virtual CommandQueue get_command_queue(std::int64_t device_id) = 0;
  virtual CommandQueue get_default_command_queue() = 0;
  virtual bool return_command_queue(CommandQueue command_queue) = 0;
  virtual std::int64_t get_device_id(DeviceHandle device) const = 0;
  virtual std::uint32_t get_device_type(DeviceHandle device) const = 0;
};

// ---- Defined by the linked back end ----------------------------------------

std::shared_ptr<Command> make_command(CommandQueue command_queue, bool wait_until_completed);

// `command` was made by make_command of the same back end. Throws
// std::runtime_error when the kernel cannot be found or built.
std::shared_ptr<Function> make_function(const std::shared_ptr<Command>& command, const std::string& kernel_name,
                                        const std::string& library_path);

// May throw anything; TextureHolder::Make turns it into texture::memory_exception.
std::shared_ptr<TextureHolder> make_texture_holder(CommandQueue command_queue, const TextureDesc& desc,
                                                   const void* from_memory, bool is_device_buffer);

std::shared_ptr<MemoryHolder> make_memory_holder(CommandQueue command_queue, const void* buffer,
                                                 std::size_t length, std::uint32_t flags);
std::shared_ptr<MemoryHolder> wrap_memory_holder(CommandQueue command_queue, void* device_memory);

std::shared_ptr<gpu_device_cache> make_device_cache();

// A reference to the queue, released when the last copy of the hold goes; an
// empty hold for back ends whose queues are not reference counted. Caches keyed
// by a queue's address hold it, so that no other queue can take that address
// while they know it.
std::shared_ptr<void> hold_command_queue(CommandQueue command_queue);

}  // namespace velmarin::impl
