#pragma once
// A linear device buffer in CUDA: memory of its own (cudaMalloc) or device
// memory somebody else owns, wrapped without copying and never freed.

#include <cuda.h>

#include "velmarin/gpu/memory.h"
#include "velmarin/platforms/cuda/context.h"

namespace velmarin::cuda {

class MemoryHolder final : public velmarin::MemoryHolder, public Context {
 public:
  // A new buffer of `length` bytes, filled from host memory at `host_buffer`
  // when it is not null. Throws std::runtime_error: "Device memory could not
  // be allocated with size: 0" for length 0, the CUDA error text otherwise.
  MemoryHolder(CUstream command_queue, const void* host_buffer, std::size_t length);
  // Wraps device memory; its length runs from the pointer to the end of the
  // driver allocation that holds it. Throws the CUDA error text when the
  // driver does not know the pointer.
  MemoryHolder(CUstream command_queue, void* device_memory);
  ~MemoryHolder() override;

  std::size_t get_length() const override { return length_; }
  void* get_memory() override { return reinterpret_cast<void*>(memobj_); }
  const void* get_memory() const override { return reinterpret_cast<const void*>(memobj_); }
  void* get_pointer() override { return memobj_ ? &memobj_ : nullptr; }
  const void* get_pointer() const override { return memobj_ ? &memobj_ : nullptr; }
  // Complete when it returns: the copy waits for the stream.
  Error get_contents(void* buffer, std::size_t length) const override;
  Error get_contents(std::vector<std::uint8_t>& buffer) const override;

 private:
  CUdeviceptr memobj_ = 0;
  std::size_t length_ = 0;
  bool owner_ = false;
};

}  // namespace velmarin::cuda
