#pragma once
// The process-wide caches of the built-in overlay images: the false-colour
// legends, decoded once per command queue and resolution and kept as textures.
//
//   auto ramp = overlay::false_color_gradient_image::instance().get(queue, resolution_index);
//   auto labels = overlay::false_color_scale_image::instance().get(queue, resolution_index);
//
// Each subclass serves one table of built-in images (velmarin/kernels/legend_images.h).
// The images are held as 8-bit RGBA textures (the PNGs are 8-bit): kernels read
// them as code / 255, so the ramp's greys keep their exact zone values.
//
// Keys: the whole tuple (queue, kind, resolution index, stream type, encoded
// bytes), compared field by field. The textures of both kinds live in one
// cache of GPU objects (velmarin/gpu/keyed_cache.h): kept for the 16 most
// recently used queues, holding those queues, emptied when the plug-in is
// unloaded, never destroyed.
//
// Thread safety: any render thread may call get; an image is decoded once even
// when several threads ask at the same time. A failure (no bytes, an
// undecodable image, an allocation error) gives an empty pointer and stores
// nothing, so the next request tries again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>

#include "velmarin/gpu/gpu_types.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/gpu/texture_input.h"
#include "velmarin/kernels/legend_images.h"
#include "velmarin/processor/stream_space.h"

namespace velmarin::overlay {

class image_cache {
 public:
  virtual ~image_cache();
  image_cache(const image_cache&) = delete;
  image_cache& operator=(const image_cache&) = delete;

  // The subclass's built-in images.
  virtual std::span<const ImageTableEntry> images() const = 0;

  // The image of resolution index 0 for the default stream.
  virtual std::shared_ptr<TextureHolder> get(CommandQueue command_queue);
  // The image of a resolution index for the default stream.
  virtual std::shared_ptr<TextureHolder> get(CommandQueue command_queue, std::int32_t resolution_index);
  // The table entry of the resolution index through get_texture; empty when
  // the table has no such entry.
  virtual std::shared_ptr<TextureHolder> get(CommandQueue command_queue, std::int32_t resolution_index,
                                             const StreamSpace& stream);

  // 2 for textures wider than 4096, 1 for wider than 1024, else 0 (also for
  // a null texture).
  static std::int32_t resolution_index(const std::shared_ptr<TextureHolder>& texture);

  // The decoded texture of `data` for the queue, from the cache or decoded and
  // stored; empty for null or empty data and on any failure. The bytes enter
  // the key by address, so they must live as long as the process (the
  // built-in images do).
  std::shared_ptr<TextureHolder> get_texture(CommandQueue command_queue, std::int32_t resolution_index,
                                             const std::uint8_t* data, std::size_t length,
                                             std::int32_t stream_type);

  std::int32_t kind() const { return kind_; }

  struct Key {
    CommandQueue command_queue;
    std::int32_t kind;
    std::int32_t resolution_index;
    std::int32_t stream_type;
    const std::uint8_t* data;
    std::size_t length;

    bool operator==(const Key&) const = default;
    auto fields() const { return std::tie(command_queue, kind, resolution_index, stream_type, data, length); }
  };

 protected:
  explicit image_cache(std::int32_t kind) : kind_(kind) {}

 private:
  const std::int32_t kind_;
};

// The grey ramp laid under the zone colouring ("falsecolor_gradient_*"), kind 3.
class false_color_gradient_image final : public image_cache {
 public:
  static false_color_gradient_image& instance();
  std::span<const ImageTableEntry> images() const override;

 private:
  false_color_gradient_image() : image_cache(3) {}
};

// The zone labels laid over the coloured picture ("falsecolor_scale_*"), kind 2.
class false_color_scale_image final : public image_cache {
 public:
  static false_color_scale_image& instance();
  std::span<const ImageTableEntry> images() const override;

 private:
  false_color_scale_image() : image_cache(2) {}
};

}  // namespace velmarin::overlay
