#pragma once
// Kernel lookup, argument packing and launch in CUDA.
//
// Modules and kernels are cached per stream in two caches of GPU objects
// (velmarin/gpu/keyed_cache.h): one module per (stream, library) and one
// function per (stream, library, kernel name), kept for the 16 most recently
// used streams and emptied when the plug-in is unloaded. The library of an
// empty path is the deliverable's default.fatbin (ofx::get_gpu_lib_path). A
// module is made once even when several threads ask for it, and unloaded when
// the cache and the last Function of its kernels let go of it. Launches take
// no lock: each launch packs its arguments into its own encoder, and the driver
// copies them when the launch is queued.

#include <cuda.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velmarin/gpu/backend.h"
#include "velmarin/gpu/encoder.h"
#include "velmarin/platforms/cuda/context.h"

namespace velmarin::cuda {

class Function;

// The argument store of one launch: a private copy of every argument's bytes,
// by index. Widths: bool 1 byte, bool vectors 4 bytes a component, 3-component
// vectors 12 bytes, textures their device record (VLMR_Texture1d/2d/3d),
// buffers their 8-byte device pointer.
class CommandEncoder final : public velmarin::CommandEncoder {
 public:
  explicit CommandEncoder(const Function& function);

  using velmarin::CommandEncoder::get_compute_size;
  using velmarin::CommandEncoder::set;

  // The function's largest block: its CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK.
  std::size_t get_block_max_size() const override;
  // Square blocks of side c, c the device's maxBlocksPerMultiProcessor (the
  // block shape these kernels were tuned with), taken down until c x c fits
  // the function's thread limit; the grid counts blocks: ceil(width / c) x
  // ceil(height / c) x depth.
  ComputeSize get_compute_size(std::size_t width, std::size_t height, std::size_t depth) const override;
  WireFormat wire_format() const override { return {1, 12}; }

  // Throws std::runtime_error for null bytes or a length of 0.
  void set(const void* bytes, std::size_t length, std::uint32_t index) override;
  // A null holder (or one without memory) leaves the index unbound.
  void set(const std::shared_ptr<velmarin::MemoryHolder>& buffer, std::uint32_t index) override;
  // A null holder leaves the index unbound; a texture of another back end
  // throws std::runtime_error.
  void set(const std::shared_ptr<velmarin::TextureHolder>& texture, std::uint32_t index) override;

  // The bytes bound at an index; empty when it is unbound.
  std::span<const std::byte> get_argument(std::uint32_t index) const;
  std::size_t get_argument_count() const { return arguments_.size(); }

  // The argument array of cuLaunchKernel, one pointer per index. Throws
  // std::runtime_error naming the first unbound index: no null entry ever
  // reaches the driver.
  std::vector<void*> get_launch_arguments() const;

 private:
  void store(std::vector<std::byte> bytes, std::uint32_t index);

  const Function& function_;
  std::vector<std::vector<std::byte>> arguments_;  // by index; empty = unbound
};

class Function final : public impl::Function {
 public:
  // Finds the kernel in the library (its cached module, or the module loaded
  // now) with the stream's context current. Throws std::runtime_error: "Could
  // not find path to CUDA module for '<kernel>'", or the CUDA error text
  // followed by " module: <path>" or " kernel: <kernel>".
  Function(std::shared_ptr<Command> command, const std::string& kernel_name, const std::string& library_path);
  Function(const Function&) = delete;
  Function& operator=(const Function&) = delete;

  // Binds with the binder, launches over the encoder's geometry for the size
  // it returns, and waits for the command's stream when the command asks.
  void execute(const Binder& binder) override;
  // The same over a given geometry; the binder only binds.
  void execute(const CommandEncoder::ComputeSize& compute_size,
               const std::function<void(velmarin::CommandEncoder&)>& binder);

  std::size_t get_block_max_size() const override { return max_threads_per_block_; }
  CommandEncoder::ComputeSize get_compute_size(std::size_t width, std::size_t height,
                                               std::size_t depth) const override;

  const std::string& get_kernel_name() const { return kernel_name_; }
  const std::string& get_library_path() const { return library_path_; }
  CUfunction get_kernel() const { return kernel_; }
  const Command& get_command() const { return *command_; }

  // A function found in a module, with its thread limit; keeps its module
  // loaded.
  struct CachedKernel {
    CUfunction kernel = nullptr;
    std::size_t max_threads_per_block = 0;
    std::shared_ptr<void> module;
  };

 private:
  static std::shared_ptr<const CachedKernel> acquire_kernel(const Command& command, const std::string& kernel_name,
                                                            const std::string& library_path);

  void launch(const CommandEncoder& encoder, const CommandEncoder::ComputeSize& compute_size) const;

  std::shared_ptr<Command> command_;
  std::string kernel_name_;
  std::string library_path_;
  std::shared_ptr<const CachedKernel> cached_;
  CUfunction kernel_ = nullptr;
  std::size_t max_threads_per_block_ = 0;
};

}  // namespace velmarin::cuda
