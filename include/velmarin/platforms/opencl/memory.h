#pragma once
// A linear device buffer as an OpenCL buffer object.

#include "velmarin/gpu/memory.h"
#include "velmarin/platforms/opencl/cl.h"
#include "velmarin/platforms/opencl/context.h"

namespace velmarin::opencl {

class MemoryHolder final : public velmarin::MemoryHolder, public Context {
 public:
  // A new read-write buffer, filled from `buffer` when it is not null; with
  // flag bit 8 and no host data the host never maps it. Throws "Device memory
  // could not be allocated with size: <length>".
  MemoryHolder(cl_command_queue command_queue, const void* buffer, std::size_t length, std::uint32_t flags);
  // Wraps an existing buffer object without owning it. Throws "Device memory
  // could not bind with device handler object", "Device memory is not a memory
  // object" or "Device memory could not get memory size".
  MemoryHolder(cl_command_queue command_queue, cl_mem memory);
  ~MemoryHolder() override;

  std::size_t get_length() const override { return length_; }
  void* get_memory() override { return memory_; }
  const void* get_memory() const override { return memory_; }
  void* get_pointer() override { return memory_ ? &memory_ : nullptr; }
  const void* get_pointer() const override { return memory_ ? &memory_ : nullptr; }
  Error get_contents(void* buffer, std::size_t length) const override;
  Error get_contents(std::vector<std::uint8_t>& buffer) const override;

 private:
  cl_mem memory_ = nullptr;
  std::size_t length_ = 0;
  bool owned_ = false;
};

}  // namespace velmarin::opencl
