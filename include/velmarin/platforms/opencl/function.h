#pragma once
// Kernel lookup, argument binding and launch in OpenCL.
//
// Programs and kernels are cached per command queue for the life of the
// process: one program per (queue, source) and one kernel object per (queue,
// kernel name), shared by every Function of that name on that queue. Each
// cached queue is retained, so its address cannot be reused by another
// context while the caches know it.
//
// Locks: the function mutex guards both caches and is held through a whole
// Function construction (lookup and build). Each kernel object has its own
// launch mutex, held from binding its arguments to queuing the launch, because
// OpenCL keeps bound arguments on the shared kernel object (two renders may
// share a host queue). The function mutex is never taken while a launch mutex
// is held.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "velmarin/gpu/backend.h"
#include "velmarin/gpu/encoder.h"
#include "velmarin/platforms/opencl/cl.h"
#include "velmarin/platforms/opencl/context.h"

namespace velmarin::opencl {

class Function;

class CommandEncoder final : public velmarin::CommandEncoder {
 public:
  CommandEncoder(cl_kernel kernel, const Function* function);

  using velmarin::CommandEncoder::set;

  // The kernel's CL_KERNEL_WORK_GROUP_SIZE on the command's device.
  std::size_t get_block_max_size() const override;
  // Booleans as 32-bit integers; 3-component vectors padded to 16 bytes.
  WireFormat wire_format() const override { return {4, 16}; }

  void set(const void* bytes, std::size_t length, std::uint32_t index) override;
  void set(const std::shared_ptr<MemoryHolder>& buffer, std::uint32_t index) override;
  void set(const std::shared_ptr<TextureHolder>& texture, std::uint32_t index) override;

 private:
  cl_kernel kernel_;
  const Function* function_;
};

class Function final : public impl::Function {
 public:
  // Finds or builds the kernel (see program_cache.h for the sources). Throws
  // std::runtime_error: "Could not find embedded opencl source code for
  // '<kernel>'", the build and symbol errors of program_cache.h, or "Unable to
  // create kernel for: <kernel>".
  Function(std::shared_ptr<Command> command, const std::string& kernel_name, const std::string& library_name);
  // The encoder points back at its function.
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;

  void execute(const Binder& binder) override;
  std::size_t get_block_max_size() const override { return work_group_size_; }
  CommandEncoder::ComputeSize get_compute_size(std::size_t width, std::size_t height,
                                               std::size_t depth) const override;

  // Queues one launch over `compute_size` (global size = grid, local size =
  // block) with the arguments bound now; waits when the command asks for it.
  void launch(const CommandEncoder::ComputeSize& compute_size);

  const std::string& get_kernel_name() const { return kernel_name_; }
  cl_kernel get_kernel() const { return kernel_; }
  const Command& get_command() const { return *command_; }

  // A cached kernel object of one queue and its launch data.
  struct CachedKernel {
    cl_kernel kernel = nullptr;
    std::size_t work_group_size = 0;
    std::shared_ptr<std::mutex> launch_mutex;
  };

 private:

  Function(std::shared_ptr<Command> command, const std::string& kernel_name, const std::string& library_name,
           const CachedKernel& cached);
  static CachedKernel acquire_kernel(const Command& command, const std::string& kernel_name,
                                     const std::string& library_name);

  // Enqueues with the launch mutex held; returns the launch's event when the
  // caller is to wait for it.
  cl_event enqueue_locked(const CommandEncoder::ComputeSize& compute_size);
  void wait_for(cl_event event) const;

  std::shared_ptr<Command> command_;
  std::string kernel_name_;
  std::string library_name_;
  cl_kernel kernel_ = nullptr;
  std::size_t work_group_size_ = 0;
  std::shared_ptr<std::mutex> launch_mutex_;  // guards the arguments bound on kernel_
  CommandEncoder encoder_;
};

}  // namespace velmarin::opencl
