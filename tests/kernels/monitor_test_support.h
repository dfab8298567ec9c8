#pragma once
// Helpers shared by the monitor tests: frames made by code, read back as
// pixels, and the zone of a coloured pixel.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "opencl_test_support.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/states/constants.h"

namespace velmarin::testing {

using Pixel = std::array<float, 4>;

// An RGBA float frame of width x height from pixels in texture row order.
inline std::shared_ptr<TextureHolder> make_frame(std::size_t width, std::size_t height,
                                                 const std::vector<Pixel>& pixels) {
  std::vector<float> floats;
  floats.reserve(pixels.size() * 4);
  for (const Pixel& p : pixels) floats.insert(floats.end(), p.begin(), p.end());
  return make_texture(shared_queue(), width, height, floats);
}

inline std::shared_ptr<TextureHolder> make_uniform_frame(std::size_t width, std::size_t height, const Pixel& pixel) {
  return make_frame(width, height, std::vector<Pixel>(width * height, pixel));
}

inline std::shared_ptr<TextureHolder> make_like(const std::shared_ptr<TextureHolder>& texture) {
  return TextureHolder::Make(texture->get_command_queue(), texture->get_desc());
}

inline std::vector<Pixel> read_pixels(const std::shared_ptr<TextureHolder>& texture) {
  const std::vector<float> floats = read_floats(texture);
  std::vector<Pixel> pixels(floats.size() / 4);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = {floats[4 * i], floats[4 * i + 1], floats[4 * i + 2], floats[4 * i + 3]};
  return pixels;
}

// The zone whose palette colour the pixel has exactly, or -1.
inline int palette_zone(const Pixel& p) {
  for (std::size_t k = 0; k < false_color_palette.size(); ++k) {
    const math::float3& c = false_color_palette[k];
    if (p[0] == c[0] && p[1] == c[1] && p[2] == c[2]) return static_cast<int>(k);
  }
  return -1;
}

// Sets the process-wide overlay type for one scope.
class OverlayTypeScope {
 public:
  explicit OverlayTypeScope(int type) : saved_(get_false_colors_overlay_type()) {
    set_false_colors_overlay_type(type);
  }
  ~OverlayTypeScope() { set_false_colors_overlay_type(saved_); }
  OverlayTypeScope(const OverlayTypeScope&) = delete;
  OverlayTypeScope& operator=(const OverlayTypeScope&) = delete;

 private:
  int saved_;
};

}  // namespace velmarin::testing
