#include "velmarin/gpu/texture.h"

#include <stdexcept>

#include "velmarin/gpu/backend.h"

namespace velmarin {

bool TextureDesc::operator==(const TextureDesc& other) const {
  return width == other.width && height == other.height && depth == other.depth &&
         channels == other.channels && pixel_format == other.pixel_format && type == other.type &&
         mem_flags == other.mem_flags;
}

std::size_t bytes_per_channel(TextureDesc::PixelFormat pixel_format) {
  switch (pixel_format) {
    case TextureDesc::rgba8uint: return 1;
    case TextureDesc::rgba16float:
    case TextureDesc::rgba16uint: return 2;
    case TextureDesc::rgba32float:
    case TextureDesc::rgba32uint: return 4;
  }
  return 0;
}

TextureHolder::~TextureHolder() = default;

std::shared_ptr<TextureHolder> TextureHolder::Make(CommandQueue command_queue, const TextureDesc& desc,
                                                   const void* from_memory, bool is_device_buffer) {
  // Callers report one failure type for every allocation problem, whatever the
  // back end threw.
  try {
    return impl::make_texture_holder(command_queue, desc, from_memory, is_device_buffer);
  } catch (const texture::memory_exception& e) {
    throw texture::memory_exception(e.what());
  } catch (const std::runtime_error& e) {
    throw texture::memory_exception(e.what());
  } catch (...) {
    throw texture::memory_exception("Texture GPU memory allocation error");
  }
}

}  // namespace velmarin
