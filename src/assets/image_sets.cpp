#include "velmarin/assets/image_sets.h"

#include "embedded_images.h"

namespace velmarin {

ImageSet make_image_set(std::span<const EmbeddedImage> images) {
  ImageSet set;
  set.reserve(images.size());
  for (const EmbeddedImage& image : images) set.emplace_back(image.data, image.data + image.size);
  return set;
}

// Built while the library loads. The catalogues keep only the addresses of
// these sets and read their contents after load, so the order in which the
// catalogue tables and the sets are initialised does not matter.

const ImageSet dust_sprite_set = make_image_set(embedded::dust_sprites());
const ImageSet hairs_sprite_set = make_image_set(embedded::hairs_sprites());
const ImageSet scratches_sprite_set = make_image_set(embedded::scratches_sprites());

namespace {
std::array<std::array<ImageSet, kGateLayerCount>, kGateFormatCount> make_gate_frame_sets() {
  std::array<std::array<ImageSet, kGateLayerCount>, kGateFormatCount> sets;
  for (std::size_t format = 0; format < kGateFormatCount; ++format)
    for (std::size_t layer = 0; layer < kGateLayerCount; ++layer)
      sets[format][layer] = make_image_set(embedded::gate_frames(format, layer));
  return sets;
}
}  // namespace

const std::array<std::array<ImageSet, kGateLayerCount>, kGateFormatCount> gate_frame_sets = make_gate_frame_sets();

}  // namespace velmarin
