#pragma once
// The CUDA record of a command queue (a stream): its context, device and the
// device limits, and the CUDA private state of a Command.
//
// The record of a stream is read from CUDA once per process and kept in a
// process-wide map (stream -> record) under one mutex, held for the whole
// lookup or fill. The map never forgets a stream: the streams of the device
// cache live as long as the process.

#include <cuda.h>
#include <cuda_runtime_api.h>

#include <array>
#include <cstddef>

#include "velmarin/gpu/backend.h"

namespace velmarin::cuda {

// What CUDA says about the device behind a stream.
struct DeviceRecord {
  CUcontext context = nullptr;
  int device_id = 0;
  // 16-bit float textures: compute capability 5 and above.
  bool half_float = false;
  std::size_t max_threads_per_block = 16;
  std::array<int, 3> max_block_dims{1, 1, 1};
  // The side of a launch's square block (see CommandEncoder::get_compute_size).
  int max_blocks_per_multiprocessor = 16;
  std::array<int, 3> max_texture_1d{1, 1, 1};
  std::array<int, 3> max_texture_2d{1, 1, 1};
  std::array<int, 3> max_texture_3d{1, 1, 1};
  // Total device memory in bytes; 0 when the device does not say.
  std::size_t global_memory = 0;
};

class Context {
 public:
  // Finds or reads the stream's record. Throws std::runtime_error with the
  // CUDA error text when the stream's context or device cannot be read.
  explicit Context(CUstream command_queue);

  CUstream get_cu_command_queue() const { return command_queue_; }
  CUcontext get_command_context() const { return device_ref_.context; }
  const DeviceRecord& get_device_record() const { return device_ref_; }
  int get_device_id() const { return device_ref_.device_id; }
  bool is_half_float_supported() const { return device_ref_.half_float; }
  std::size_t get_max_threads_per_block() const { return device_ref_.max_threads_per_block; }
  std::size_t get_global_memory_size() const { return device_ref_.global_memory; }

  // Makes the stream's context current on the calling thread, and back.
  void push() const;
  void pop() const;

  // A fresh read of the device's properties (zeros when CUDA refuses).
  cudaDeviceProp get_device_properties() const;
  // Free and total device memory in bytes, with the context current; zeros
  // when CUDA refuses.
  void get_memory_info(std::size_t& free, std::size_t& total) const;

  // The device's largest extents for a texture type; (1, 1, 1) for a type
  // outside 0..2.
  CommandEncoder::Size get_max_texture_size(TextureDesc::Type type) const;

 private:
  CUstream command_queue_;
  DeviceRecord device_ref_;
};

// The stream's context made current for one scope: push now, pop on every exit.
class ContextScope {
 public:
  explicit ContextScope(const Context& context) : context_(context) { context_.push(); }
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  const Context& context_;
};

// The record of a device's properties, as the device cache and contexts fill it.
DeviceRecord make_device_record(CUcontext context, int device_id, const cudaDeviceProp& properties);

class Command final : public impl::Command, public Context {
 public:
  Command(CUstream command_queue, bool wait_until_completed);

  CommandEncoder::Size get_max_texture_size(TextureDesc::Type type) const override;
  std::size_t get_global_memory_size() const override;
};

}  // namespace velmarin::cuda
