#pragma once
// The built-in legend images of the false-colour monitor: a grey ramp that the
// stage lays over the picture before its zone colouring (so the ramp shows every
// zone as a band, brightest at the top), and the zone labels laid over the
// coloured result. Both are PNG files (8-bit RGBA, kLegendImageWidth x
// kLegendImageHeight) drawn at build time and embedded as read-only bytes. The
// tables are constant-initialised, so any static initialiser may read them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmarin::overlay {

// One built-in image: the resolution index it serves (0 for frames up to 1024
// pixels wide, 1 up to 4096, 2 above), its name and its encoded bytes.
struct ImageTableEntry {
  std::int32_t resolution_index;
  std::string_view name;
  const std::uint8_t* data;
  std::size_t size;
};

inline constexpr int kLegendImageWidth = 3840;
inline constexpr int kLegendImageHeight = 2160;

// Resolution indices 0, 1 and 2 in that order; every entry holds the same image,
// which the stage fits into the frame.
std::span<const ImageTableEntry> false_color_gradient_images();  // "falsecolor_gradient_1k", "_4k", "_8k"
std::span<const ImageTableEntry> false_color_scale_images();     // "falsecolor_scale_1k", "_4k", "_8k"

}  // namespace velmarin::overlay
