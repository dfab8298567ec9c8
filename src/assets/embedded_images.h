#pragma once
// The embedded image data of the deliverable, as lists of (bytes, count)
// records into the blobs the film-images generator drew at build time. Sets
// with the same content point at the same bytes.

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
