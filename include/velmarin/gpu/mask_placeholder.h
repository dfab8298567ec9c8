#pragma once
// The 1 x 1 texture of (1, 1, 1, 1) that stands in for "no mask". Kernels use a
// mask only when it is larger than 1 x 1 (vlmr_larger_than_1x1 on the device);
// its one texel is initialised, so a kernel that reads it anyway reads full
// opacity, never leftover memory.
//
//   const auto mask = user_mask ? user_mask : make_mask_placeholder(queue);

#include <memory>

#include "velmarin/gpu/texture.h"

namespace velmarin {

// Throws texture::memory_exception when it cannot be made.
std::shared_ptr<TextureHolder> make_mask_placeholder(CommandQueue command_queue);

}  // namespace velmarin
