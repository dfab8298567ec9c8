/*
 * Keeps one GPU texture or buffer per holder and rebuilds it only when the requested description
 * or byte length differs from the held one, so frames of the same size reuse their memory.
 */
#include "velmarin/gpu/working_memory.h"

#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/texture.h"

namespace velmarin {

const std::shared_ptr<TextureHolder>& WorkingTexture::get(CommandQueue queue, const TextureDesc& desc) {
  if (!texture_ || !(desc_ == desc)) {
    texture_ = TextureHolder::Make(queue, desc);
    desc_ = desc;
  }
  return texture_;
}

const std::shared_ptr<MemoryHolder>& WorkingBuffer::get(CommandQueue queue, std::size_t length) {
  if (!buffer_ || buffer_->get_length() != length)
    buffer_ = MemoryHolder::Make(queue, nullptr, length, TextureDesc::intermediate);
  return buffer_;
}

}  // namespace velmarin
