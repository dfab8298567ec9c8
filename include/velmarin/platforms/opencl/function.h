#pragma once
// Kernel lookup, argument binding and launch in OpenCL.
//
// Programs and kernels are cached per command queue in two caches of GPU
// objects (velmarin/gpu/keyed_cache.h): one program per (queue, source) and one
// kernel object per (queue, source, kernel name), shared by every Function of
// that name on that queue. The caches keep the 16 most recently used queues
// and hold them, so a queue's address cannot be reused by another context
// while they know it; a queue evicted, or every queue when the plug-in is
// unloaded, gets its references back once the Functions made on it are gone.
//
// Locks: each cache makes an entry without holding its own lock (callers of
// the same key wait for it). Building a program holds the program mutex, so
// that a second queue of the same device finds the compiled-program file that
// the first one wrote. Order: kernel cache, then program cache, then program
// mutex; none is held while another cache's value is made. Each kernel object
// has its own launch mutex, held from binding its arguments to queuing the
// launch, because OpenCL keeps bound arguments on the shared kernel object
// (two renders may share a host queue).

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
  std::size_t get_block_max_size() const override { return cached_->work_group_size; }
  CommandEncoder::ComputeSize get_compute_size(std::size_t width, std::size_t height,
                                               std::size_t depth) const override;

  // Queues one launch over `compute_size` (global size = grid, local size =
  // block) with the arguments bound now; waits when the command asks for it.
  void launch(const CommandEncoder::ComputeSize& compute_size);

  const std::string& get_kernel_name() const { return kernel_name_; }
  cl_kernel get_kernel() const { return cached_->kernel; }
  const Command& get_command() const { return *command_; }

  // A kernel object of one queue, shared by every Function of its name there;
  // released when the cache and the last Function let go of it.
  struct CachedKernel {
    CachedKernel(cl_kernel made, std::size_t group_size, std::shared_ptr<void> owning_program)
        : kernel(made), work_group_size(group_size), program(std::move(owning_program)) {}
    ~CachedKernel();
    CachedKernel(const CachedKernel&) = delete;
    CachedKernel& operator=(const CachedKernel&) = delete;

    const cl_kernel kernel;
    const std::size_t work_group_size;
    std::mutex launch_mutex;               // guards the arguments bound on kernel
    const std::shared_ptr<void> program;  // the kernel's program lives as long as it
  };

 private:
  static std::shared_ptr<CachedKernel> acquire_kernel(const Command& command, const std::string& kernel_name,
                                                      const std::string& library_name);

  // Enqueues with the launch mutex held; returns the launch's event when the
  // caller is to wait for it.
  cl_event enqueue_locked(const CommandEncoder::ComputeSize& compute_size);
  void wait_for(cl_event event) const;

  std::shared_ptr<Command> command_;
  std::string kernel_name_;
  std::string library_name_;
  std::shared_ptr<CachedKernel> cached_;
  CommandEncoder encoder_;
};

}  // namespace velmarin::opencl
