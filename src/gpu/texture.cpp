#include "velmarin/gpu/texture.h"

#include <array>
#include <stdexcept>
#include <string>

#include "velmarin/gpu/backend.h"

namespace velmarin {

namespace {

// The extents a back end gives an image of the type: a width for 1-D, a width
// and a height for 2-D, all three for 3-D; 0 for a type no back end makes.
std::size_t extent_count(TextureDesc::Type type) {
  switch (type) {
    case TextureDesc::i1d: return 1;
    case TextureDesc::i2d: return 2;
    case TextureDesc::i3d: return 3;
  }
  return 0;
}

std::string extents_text(const std::array<std::size_t, 3>& extents, std::size_t count) {
  std::string text = std::to_string(extents[0]);
  for (std::size_t i = 1; i < count; ++i) text += "x" + std::to_string(extents[i]);
  return text;
}

// Refuses a description the device cannot hold, before the back end tries:
// the back ends would report it as a failed allocation. A limit of 0 is one
// the device did not report, and is left to the allocation.
void check_device_limits(CommandQueue command_queue, const TextureDesc& desc) {
  const std::size_t count = extent_count(desc.type);
  if (count == 0) return;  // the back end refuses the type itself
  const CommandEncoder::Size limit = impl::make_command(command_queue, false)->get_max_texture_size(desc.type);
  const std::array<std::size_t, 3> wanted{desc.width, desc.height, desc.depth};
  const std::array<std::size_t, 3> largest{limit.width, limit.height, limit.depth};
  for (std::size_t i = 0; i < count; ++i) {
    if (largest[i] != 0 && wanted[i] > largest[i]) {
      throw texture::size_exception("Texture of " + extents_text(wanted, count) + " exceeds the device's largest " +
                                    std::to_string(count) + "-D image of " + extents_text(largest, count));
    }
  }
}

}  // namespace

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
  // back end threw; a size the device cannot hold is not one of them. A limit
  // query that fails (no context behind the queue) is such a problem: the
  // allocation would have failed on the same queue.
  try {
    check_device_limits(command_queue, desc);
    return impl::make_texture_holder(command_queue, desc, from_memory, is_device_buffer);
  } catch (const texture::size_exception&) {
    throw;
  } catch (const texture::memory_exception& e) {
    throw texture::memory_exception(e.what());
  } catch (const std::runtime_error& e) {
    throw texture::memory_exception(e.what());
  } catch (...) {
    throw texture::memory_exception("Texture GPU memory allocation error");
  }
}

}  // namespace velmarin
