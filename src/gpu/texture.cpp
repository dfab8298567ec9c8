#include "velmarin/gpu/texture.h"

#include <array>
#include <new>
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

const char* pixel_format_name(TextureDesc::PixelFormat pixel_format) {
  switch (pixel_format) {
    case TextureDesc::rgba16float: return "rgba16float";
    case TextureDesc::rgba32float: return "rgba32float";
    case TextureDesc::rgba8uint: return "rgba8uint";
    case TextureDesc::rgba16uint: return "rgba16uint";
    case TextureDesc::rgba32uint: return "rgba32uint";
  }
  return "of an unknown pixel format";
}

}  // namespace

std::string texture_text(const TextureDesc& desc) {
  // A type no back end makes still shows all three extents.
  const std::size_t count = extent_count(desc.type);
  return extents_text({desc.width, desc.height, desc.depth}, count == 0 ? 3 : count) + " " +
         pixel_format_name(desc.pixel_format);
}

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
  // Callers tell two failure types apart, whatever the back end threw: memory
  // that ran out, which the host hears as such, and a texture the device will
  // not make (its size, its format, no context behind the queue for the limit
  // query), which is reported naming the texture.
  try {
    check_device_limits(command_queue, desc);
    return impl::make_texture_holder(command_queue, desc, from_memory, is_device_buffer);
  } catch (const texture::creation_exception&) {
    throw;
  } catch (const texture::memory_exception& e) {
    throw texture::memory_exception(e.what());
  } catch (const std::bad_alloc&) {
    throw texture::memory_exception("Host memory ran out for a texture of " + texture_text(desc));
  } catch (const std::exception& e) {
    throw texture::creation_exception("Texture of " + texture_text(desc) + " could not be made: " + e.what());
  } catch (...) {
    throw texture::memory_exception("Texture GPU memory allocation error");
  }
}

}  // namespace velmarin
