#pragma once
// Shared pieces of the film image generator: the per-frame random source, the
// PNG encoder and the drawing entry points of the gate frames, perforation
// strips and damage sprites. The generator depends on nothing of the project
// (only on libpng), so that it reruns only when its own sources change.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace film_images {

using Bytes = std::vector<std::uint8_t>;

// A small, fully specified generator (splitmix64), so that the artwork does
// not depend on a standard library's distributions. Every frame owns one,
// seeded by what names the frame alone, never by the thread that draws it.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  Random(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d = 0)
      : state_(mix(mix(mix(mix(0x5eed5eed5eedull ^ a) ^ b) ^ c) ^ d)) {}

  std::uint64_t next() { return mix(state_ += 0x9e3779b97f4a7c15ull); }
  // Uniform in [lo, hi).
  double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform integer in [lo, hi].
  int integer(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }

 private:
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

// Fills one row (top down) of 8-bit pixels, `channels` bytes each.
using RowWriter = std::function<void(int row, std::uint8_t* pixels)>;

struct PngLayout {
  int width = 0;
  int height = 0;
  int channels = 4;  // 4: RGBA with straight alpha; 3: RGB
  // Large, mostly flat frames: one cheap filter and run-length deflate keep a
  // clean build fast; small sprites get libpng's adaptive filters.
  bool flat = false;
};

// A complete PNG: IHDR, pHYs, iTXt (an XMP packet), one IDAT, IEND.
Bytes encode_png(const PngLayout& layout, const RowWriter& rows);

// Gate frames and strips. `format` is the catalogue row whose artwork is drawn.
struct FrameSize {
  int width;
  int height;
};
inline constexpr int kFormats = 7;
inline constexpr int kShapes = 3;  // Neat Normal, Neat Sharp, Neat Rounded
FrameSize gate_size(int format);
FrameSize strip_size(int format);
Bytes draw_gate_frame(int format, int shape, int index);
Bytes draw_empty_gate(int format);
// Both perforation modes of one frame index share the drawn holes; only the
// hole colour differs. Returns {mode 0, mode 1}.
std::pair<Bytes, Bytes> draw_strip_frames(int format, int index);

// Damage sprites: 0 dust, 1 hairs, 2 scratches; `attempt` redraws a sprite
// that came out identical to an earlier one.
inline constexpr int kDamageTypes = 3;
int sprite_count(int type);
FrameSize sprite_size(int type, int index);
Bytes draw_sprite(int type, int index, int attempt, std::uint64_t* pixel_hash);

}  // namespace film_images
