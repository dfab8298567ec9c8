/*
 * Serves overlay images as GPU textures, picked from a table of embedded image entries by
 * resolution index and held in one process-wide keyed cache. The shorter get overloads fill in
 * resolution index 0 and the default stream space. The full overload takes the first table entry
 * with a matching index and passes its bytes to get_texture. get_texture keys the cache on queue,
 * kind, index, stream type, data pointer and length. The two singleton subclasses differ only in
 * which table images() returns.
 */
#include "velmarin/kernels/overlay_image_cache.h"

#include <exception>

#include "velmarin/common/log.h"
#include "velmarin/gpu/keyed_cache.h"

namespace velmarin::overlay {

namespace {
using Images = KeyedCache<image_cache::Key, TextureInput>;
}  // namespace

image_cache::~image_cache() = default;

std::shared_ptr<TextureHolder> image_cache::get(CommandQueue command_queue) { return get(command_queue, 0); }

std::shared_ptr<TextureHolder> image_cache::get(CommandQueue command_queue, std::int32_t resolution_index) {
  return get(command_queue, resolution_index, make_default_space());
}

std::shared_ptr<TextureHolder> image_cache::get(CommandQueue command_queue, std::int32_t resolution_index,
                                                const StreamSpace& stream) {
  for (const ImageTableEntry& entry : images()) {
    if (entry.resolution_index == resolution_index)
      return get_texture(command_queue, resolution_index, entry.data, entry.size, stream.type);
  }
  // No entry for the index gives a null texture, the same as a failed load.
  return nullptr;
}

std::int32_t image_cache::resolution_index(const std::shared_ptr<TextureHolder>& texture) {
  const std::size_t width = texture ? texture->get_width() : 0;
  // Width 2048 gives 1, width 8192 gives 2, and a null texture counts as width 0 and gives 0.
  if (width > 4096) return 2;
  if (width > 1024) return 1;
  return 0;
}

std::shared_ptr<TextureHolder> image_cache::get_texture(CommandQueue command_queue, std::int32_t resolution_index,
                                                        const std::uint8_t* data, std::size_t length,
                                                        std::int32_t stream_type) {
  if (data == nullptr || length == 0) return nullptr;
  const Key key{command_queue, kind_, resolution_index, stream_type, data, length};
  // Any error or exception met while building the TextureInput comes back as an unexpected Error
  // instead of escaping the cache call.
  const Made<TextureInput> input = process_wide<Images>().get(key, [&]() -> Made<TextureInput> {
    try {
      // 8-bit storage keeps the PNG's codes: kernels read code / 255.
      auto made = std::make_shared<TextureInput>(command_queue, TextureDesc::rgba8uint);
      Error error = made->load_from_data(data, length);
      // A load that reports success but leaves no texture still counts as a failure.
      if (!error.is_error() && !made->get_texture()) error = Error(error_codes::exception, "no texture");
      if (error.is_error()) return std::unexpected(error);
      return made;
    } catch (const std::exception& e) {
      return std::unexpected(Error(error_codes::exception, e.what()));
    }
  });
  if (!input) {
    // The failure is logged and turned into a null texture, so callers only see the null.
    log::error("Overlay image of kind %d could not be loaded: %s", kind_, input.error().message().c_str());
    return nullptr;
  }
  return (*input)->get_texture();
}

false_color_gradient_image& false_color_gradient_image::instance() {
  // Holds no texture itself: those live in the process-wide image cache.
  static false_color_gradient_image cache;
  return cache;
}

std::span<const ImageTableEntry> false_color_gradient_image::images() const { return false_color_gradient_images(); }

false_color_scale_image& false_color_scale_image::instance() {
  static false_color_scale_image cache;
  return cache;
}

std::span<const ImageTableEntry> false_color_scale_image::images() const { return false_color_scale_images(); }

}  // namespace velmarin::overlay
