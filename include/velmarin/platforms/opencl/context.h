#pragma once
// The OpenCL record of a command queue (its device and context) and the
// OpenCL private state of a Command.

#include "velmarin/gpu/backend.h"
#include "velmarin/platforms/opencl/cl.h"

namespace velmarin::opencl {

// Every command, texture and buffer keeps its queue alive while it lives: a
// host may release its queue and make another at the same address, and the
// caches keyed by the queue's address hold such objects.
class Context {
 public:
  // Reads the queue's device and context and retains the queue; throws "Unable
  // to get OpenCL the device" or "Unable to get OpenCL context".
  explicit Context(cl_command_queue command_queue);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  cl_command_queue get_cl_command_queue() const { return command_queue_; }
  cl_device_id get_device() const { return device_; }
  cl_context get_context() const { return context_; }

  // 3-D: the 3-D image limits; 1-D and 2-D: the 2-D limits with depth 1.
  // Throws "Unable to get OpenCL context" when a query fails.
  CommandEncoder::Size get_max_texture_size(TextureDesc::Type type) const;
  // CL_DEVICE_GLOBAL_MEM_SIZE; 0 when the query fails.
  std::size_t get_global_memory_size() const;

 private:
  cl_command_queue command_queue_;
  cl_device_id device_ = nullptr;
  cl_context context_ = nullptr;
};

class Command final : public impl::Command, public Context {
 public:
  Command(cl_command_queue command_queue, bool wait_until_completed);

  CommandEncoder::Size get_max_texture_size(TextureDesc::Type type) const override;
  std::size_t get_global_memory_size() const override;
};

}  // namespace velmarin::opencl
