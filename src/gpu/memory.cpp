/*
 * Both MemoryHolder factories hand their work to the back end. One makes memory of a given length
 * from a host buffer and flags, and the other wraps existing device memory.
 */
#include "velmarin/gpu/memory.h"

#include "velmarin/gpu/backend.h"

namespace velmarin {

MemoryHolder::~MemoryHolder() = default;

std::shared_ptr<MemoryHolder> MemoryHolder::Make(CommandQueue command_queue, const void* buffer,
                                                 std::size_t length, std::uint32_t flags) {
  return impl::make_memory_holder(command_queue, buffer, length, flags);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(CommandQueue command_queue, void* device_memory) {
  return impl::wrap_memory_holder(command_queue, device_memory);
}

}  // namespace velmarin
