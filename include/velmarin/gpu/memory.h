#pragma once
// A linear buffer in device memory, owned through a shared MemoryHolder.
// MemoryHolder is an interface; MemoryHolder::Make builds the implementation of
// the linked back end (see velmarin/gpu/backend.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "velmarin/common/error.h"
#include "velmarin/gpu/gpu_types.h"

namespace velmarin {

class MemoryHolder : public std::enable_shared_from_this<MemoryHolder> {
 public:
  virtual ~MemoryHolder();

  // Length in bytes.
  virtual std::size_t get_length() const = 0;

  // The back end's buffer handle (cl_mem in OpenCL, a device pointer in CUDA).
  virtual void* get_memory() = 0;
  virtual const void* get_memory() const = 0;

  // The address of the handle field, null when the handle is null.
  virtual void* get_pointer() = 0;
  virtual const void* get_pointer() const = 0;

  // Copies the whole buffer into host memory of `length` bytes: 603 for a null
  // handle or a short buffer (nothing written), 400 when the copy fails.
  virtual Error get_contents(void* buffer, std::size_t length) const = 0;
  // The same into a vector resized to the buffer's length.
  virtual Error get_contents(std::vector<std::uint8_t>& buffer) const = 0;

  // A new buffer of `length` bytes, filled from host memory at `buffer` when
  // it is not null. `flags` are TextureDesc::MemFlags bits (1 for buffers
  // filled from the host, 8 for working planes). A length of 0 and allocation
  // failures throw std::runtime_error.
  static std::shared_ptr<MemoryHolder> Make(CommandQueue command_queue, const void* buffer, std::size_t length,
                                            std::uint32_t flags);

  // A holder over existing device memory of the back end; never frees it.
  static std::shared_ptr<MemoryHolder> Make(CommandQueue command_queue, void* device_memory);
};

}  // namespace velmarin
