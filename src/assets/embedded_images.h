#pragma once
// The embedded image data of the deliverable, as lists of (bytes, count)
// records. The image generators provide them; every list that has no images
// yet is empty, which the catalogues accept (a damage type without sprites, a
// gate layer without frames).

#include <cstddef>
#include <span>

#include "velmarin/assets/image_sets.h"

namespace velmarin::embedded {

std::span<const EmbeddedImage> dust_sprites();
std::span<const EmbeddedImage> hairs_sprites();
std::span<const EmbeddedImage> scratches_sprites();

// Frames of one gate layer: `format` is the gate catalogue row, `layer` a GateLayerSlot.
std::span<const EmbeddedImage> gate_frames(std::size_t format, std::size_t layer);

}  // namespace velmarin::embedded
