// Alone in its file on purpose: see borrowed_queue_device_types in gpu_frame.h.

#include "velmarin/gpu/device_cache.h"
#include "velmarin/ofx/gpu_frame.h"

namespace velmarin::ofx {

std::uint32_t borrowed_queue_device_types() { return device_type::gpu; }

}  // namespace velmarin::ofx
