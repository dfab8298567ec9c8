#pragma once
// Working memory kept between runs: a filter or stage that runs every frame at
// one size allocates its intermediates once.
//
//   WorkingTexture glow_;   // a member
//   const auto& glow = glow_.get(queue, desc);   // made on the first run or a new desc
//
// Every user rewrites all the texels (bytes) it reads, so kept contents never
// leak from one run into the next.

#include <cstddef>
#include <memory>

#include "velmarin/gpu/gpu_types.h"
#include "velmarin/gpu/texture_desc.h"

namespace velmarin {

class MemoryHolder;
class TextureHolder;

class WorkingTexture {
 public:
  // The kept texture when it was made for `desc`, else a new one, kept.
  const std::shared_ptr<TextureHolder>& get(CommandQueue queue, const TextureDesc& desc);

 private:
  TextureDesc desc_;
  std::shared_ptr<TextureHolder> texture_;
};

class WorkingBuffer {
 public:
  // The kept buffer when it has `length` bytes, else a new one, kept.
  const std::shared_ptr<MemoryHolder>& get(CommandQueue queue, std::size_t length);

 private:
  std::shared_ptr<MemoryHolder> buffer_;
};

}  // namespace velmarin
