#pragma once
// The built-in images: ordered, read-only lists of complete PNG files, built
// from the embedded bytes while the library loads and never changed. Nothing
// here decodes them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmarin {

// One encoded image file.
using ImageBytes = std::vector<std::uint8_t>;
// An ordered set of encoded images; consumers address an image by its index.
using ImageSet = std::vector<ImageBytes>;

// One image as it is embedded in the deliverable: its bytes and their count.
struct EmbeddedImage {
  const std::uint8_t* data;
  std::uint32_t size;
};

// A set holding a copy of each embedded image, in order.
ImageSet make_image_set(std::span<const EmbeddedImage> images);

// Damage sprites, one set per damage type.
extern const ImageSet dust_sprite_set;
extern const ImageSet hairs_sprite_set;
extern const ImageSet scratches_sprite_set;

// Layers of one film format in the gate catalogue, in the order of its frame sets.
enum GateLayerSlot : std::size_t {
  kGateNeatNormal = 0,
  kGateNeatSharp = 1,
  kGateNeatRounded = 2,
  kGateEmpty = 3,
  kGatePerforationNegative = 4,
  kGatePerforationPositive = 5,
};
inline constexpr std::size_t kGateFormatCount = 7;
inline constexpr std::size_t kGateLayerCount = 6;

// The frames of every gate layer, by format (gate catalogue row) and layer slot.
extern const std::array<std::array<ImageSet, kGateLayerCount>, kGateFormatCount> gate_frame_sets;

}  // namespace velmarin
