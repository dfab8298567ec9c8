// The CUDA back end's side of the seam of velmarin/gpu/backend.h.

#include "velmarin/gpu/backend.h"

#include "velmarin/platforms/cuda/context.h"
#include "velmarin/platforms/cuda/device_cache.h"
#include "velmarin/platforms/cuda/function.h"
#include "velmarin/platforms/cuda/memory.h"
#include "velmarin/platforms/cuda/texture.h"

// Named in this library's link options (--undefined), so the linker takes this
// object file, and with it the factories, before it reaches the neutral library.
extern "C" const char velmarin_cuda_backend_anchor = 0;

namespace velmarin::impl {

namespace {
CUstream cu_stream(CommandQueue command_queue) { return static_cast<CUstream>(command_queue); }
}  // namespace

std::shared_ptr<Command> make_command(CommandQueue command_queue, bool wait_until_completed) {
  return std::make_shared<cuda::Command>(cu_stream(command_queue), wait_until_completed);
}

std::shared_ptr<Function> make_function(const std::shared_ptr<Command>& command, const std::string& kernel_name,
                                        const std::string& library_path) {
  return std::make_shared<cuda::Function>(std::static_pointer_cast<cuda::Command>(command), kernel_name,
                                          library_path);
}

std::shared_ptr<TextureHolder> make_texture_holder(CommandQueue command_queue, const TextureDesc& desc,
                                                   const void* from_memory, bool is_device_buffer) {
  return std::make_shared<cuda::TextureHolder>(cu_stream(command_queue), desc, from_memory, is_device_buffer);
}

// The memory flags mean nothing to CUDA buffers.
std::shared_ptr<MemoryHolder> make_memory_holder(CommandQueue command_queue, const void* buffer, std::size_t length,
                                                 std::uint32_t /*flags*/) {
  return std::make_shared<cuda::MemoryHolder>(cu_stream(command_queue), buffer, length);
}

std::shared_ptr<MemoryHolder> wrap_memory_holder(CommandQueue command_queue, void* device_memory) {
  return std::make_shared<cuda::MemoryHolder>(cu_stream(command_queue), device_memory);
}

std::shared_ptr<gpu_device_cache> make_device_cache() { return std::make_shared<cuda::gpu_device_cache>(); }

// CUDA streams carry no reference count: a stream lives until its owner
// destroys it, so there is nothing to hold.
std::shared_ptr<void> hold_command_queue(CommandQueue) { return nullptr; }

}  // namespace velmarin::impl
