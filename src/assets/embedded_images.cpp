#include "embedded_images.h"

namespace velmarin::embedded {

// No image is embedded yet: the generated image data replaces these lists.

std::span<const EmbeddedImage> dust_sprites() { return {}; }
std::span<const EmbeddedImage> hairs_sprites() { return {}; }
std::span<const EmbeddedImage> scratches_sprites() { return {}; }

std::span<const EmbeddedImage> gate_frames(std::size_t, std::size_t) { return {}; }

}  // namespace velmarin::embedded
