// The OpenCL back end's side of the seam of velmarin/gpu/backend.h.

#include "velmarin/gpu/backend.h"

#include "velmarin/platforms/opencl/context.h"
#include "velmarin/platforms/opencl/device_cache.h"
#include "velmarin/platforms/opencl/function.h"
#include "velmarin/platforms/opencl/memory.h"
#include "velmarin/platforms/opencl/texture.h"

// Named in this library's link options (--undefined), so the linker takes this
// object file, and with it the factories, before it reaches the neutral library.
extern "C" const char velmarin_opencl_backend_anchor = 0;

namespace velmarin::impl {

namespace {
cl_command_queue cl_queue(CommandQueue command_queue) { return static_cast<cl_command_queue>(command_queue); }
}  // namespace

std::shared_ptr<Command> make_command(CommandQueue command_queue, bool wait_until_completed) {
  return std::make_shared<opencl::Command>(cl_queue(command_queue), wait_until_completed);
}

std::shared_ptr<Function> make_function(const std::shared_ptr<Command>& command, const std::string& kernel_name,
                                        const std::string& library_path) {
  return std::make_shared<opencl::Function>(std::static_pointer_cast<opencl::Command>(command), kernel_name,
                                            library_path);
}

std::shared_ptr<TextureHolder> make_texture_holder(CommandQueue command_queue, const TextureDesc& desc,
                                                   const void* from_memory, bool is_device_buffer) {
  return std::make_shared<opencl::TextureHolder>(cl_queue(command_queue), desc, from_memory, is_device_buffer);
}

std::shared_ptr<MemoryHolder> make_memory_holder(CommandQueue command_queue, const void* buffer, std::size_t length,
                                                 std::uint32_t flags) {
  return std::make_shared<opencl::MemoryHolder>(cl_queue(command_queue), buffer, length, flags);
}

std::shared_ptr<MemoryHolder> wrap_memory_holder(CommandQueue command_queue, void* device_memory) {
  return std::make_shared<opencl::MemoryHolder>(cl_queue(command_queue), static_cast<cl_mem>(device_memory));
}

std::shared_ptr<gpu_device_cache> make_device_cache() { return std::make_shared<opencl::gpu_device_cache>(); }

std::shared_ptr<void> hold_command_queue(CommandQueue command_queue) {
  cl_command_queue queue = cl_queue(command_queue);
  // An invalid queue cannot be retained; nothing made on it can be cached either.
  if (queue == nullptr || clRetainCommandQueue(queue) != CL_SUCCESS) return nullptr;
  return std::shared_ptr<void>(queue, [](void* held) { clReleaseCommandQueue(static_cast<cl_command_queue>(held)); });
}

}  // namespace velmarin::impl
