/*
 * Wraps one CUDA device buffer that is tied to a stream's context. The holder either allocates the
 * buffer and optionally fills it from host memory, or it adopts an existing device pointer without
 * owning it. Every CUDA call runs inside a ContextScope on the holder's own context. Only an
 * owned, non-null buffer is freed on destruction, and each read copies the holder's full length
 * and then waits on the stream.
 */
#include "velmarin/platforms/cuda/memory.h"

#include <stdexcept>

#include "velmarin/platforms/cuda/api.h"

namespace velmarin::cuda {

MemoryHolder::MemoryHolder(CUstream command_queue, const void* host_buffer, std::size_t length)
    : Context(command_queue), length_(length) {
  // Zero is rejected before any allocation, so an owned holder always has a non-zero length.
  if (length == 0) throw std::runtime_error("Device memory could not be allocated with size: 0");
  ContextScope scope(*this);
  void* memory = nullptr;
  check(api().malloc_device(&memory, length_), "cudaMalloc((void**)&memobj_, length_)");
  memobj_ = reinterpret_cast<CUdeviceptr>(memory);
  // Set before the copy, so the destructor frees this buffer once construction has succeeded.
  owner_ = true;
  if (host_buffer == nullptr) return;
  const cudaError_t status = api().memcpy_async(memory, host_buffer, length, cudaMemcpyHostToDevice,
                                                get_cu_command_queue());
  if (status != cudaSuccess) {
    // The destructor does not run for a constructor that throws.
    (void)api().free_device(memory);
    memobj_ = 0;
    check(status, "cudaMemcpyAsync((void*)memobj_, p, length, cudaMemcpyHostToDevice, get_cu_command_queue())");
  }
}

MemoryHolder::MemoryHolder(CUstream command_queue, void* device_memory)
    : Context(command_queue), memobj_(reinterpret_cast<CUdeviceptr>(device_memory)) {
  ContextScope scope(*this);
  CUdeviceptr pbase = 0;
  std::size_t allocation = 0;
  // owner_ is not set to true here, so the destructor leaves adopted memory alone. For example, a
  // pointer 256 bytes into a 1024-byte allocation gives length_ 768.
  check(api().cu_mem_get_address_range(&pbase, &allocation, memobj_), "cuMemGetAddressRange (&pbase, &length_, memobj_ )");
  // Only the bytes from the pointer on belong to this holder: copies of the
  // whole buffer must stop at the end of the allocation.
  length_ = static_cast<std::size_t>(pbase + allocation - memobj_);
}

MemoryHolder::~MemoryHolder() {
  if (!owner_ || memobj_ == 0) return;
  // The buffer is freed even if the push fails, and the pop runs only after a push that succeeded,
  // which keeps the context stack balanced.
  const bool pushed = api().cu_ctx_push_current(get_command_context()) == CUDA_SUCCESS;
  (void)api().free_device(reinterpret_cast<void*>(memobj_));
  if (pushed) {
    CUcontext popped = nullptr;
    (void)api().cu_ctx_pop_current(&popped);
  }
}

Error MemoryHolder::get_contents(void* buffer, std::size_t length) const {
  if (memobj_ == 0) return Error(error_codes::memory_object, "Memory object is null");
  // Exactly get_length() bytes are copied, so a longer buffer is accepted and its tail is left
  // untouched.
  if (buffer == nullptr || length < get_length())
    return Error(error_codes::memory_object, "Buffer length not enough to copy memory object");
  try {
    ContextScope scope(*this);
    check(api().memcpy_async(buffer, reinterpret_cast<const void*>(memobj_), get_length(), cudaMemcpyDeviceToHost,
                             get_cu_command_queue()),
          "cudaMemcpyAsync(buffer, (const void *)memobj_, get_length(), cudaMemcpyDeviceToHost, "
          "get_cu_command_queue())");
    // The caller reads the buffer as soon as this returns.
    check(api().stream_synchronize(get_cu_command_queue()), "cudaStreamSynchronize(get_cu_command_queue())");
  } catch (const std::runtime_error& e) {
    return Error(error_codes::exception, e.what());
  }
  return Error(error_codes::ok, "");
}

Error MemoryHolder::get_contents(std::vector<std::uint8_t>& buffer) const {
  // Sized to the holder's length, so the length check in the pointer overload always passes.
  buffer.resize(length_);
  return get_contents(buffer.data(), buffer.size());
}

}  // namespace velmarin::cuda
