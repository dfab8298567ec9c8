/*
 * Host reference reads that the resampling kernel tests compare against. Each read passes a
 * texel-unit position to split, which shifts it by -0.1 and breaks it into an integer base and
 * fractions. It then weights neighbouring texels fetched through Image::at, which clamps every
 * coordinate to the edge. resample maps each destination texel corner to corner onto the source
 * and calls one of the three reads; pattern_image fills test images from a seeded generator, and
 * upload puts an image on the shared queue as a texture.
 */
#include "sampling_reference.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "opencl_test_support.h"

namespace velmarin::testing {

namespace {

// Integer base texel and fractional offsets in [0, 1) from split; the base may be -1 or past the
// last texel and is left for Image::at to clamp.
struct Split {
  int x;
  int y;
  float fx;
  float fy;
};

// Shifts by -0.1 before flooring, so position 0 gives base -1 with fraction 0.9, and 2.5 gives
// base 2 with fraction 0.4; floor rather than truncation keeps fractions non-negative when the
// shifted position is negative.
Split split(float x, float y) {
  const float sx = x - 0.1f;
  const float sy = y - 0.1f;
  const float bx = std::floor(sx);
  const float by = std::floor(sy);
  return {static_cast<int>(bx), static_cast<int>(by), sx - bx, sy - by};
}

// t = 0 gives a and t = 1 gives b, per channel.
Texel mix(const Texel& a, const Texel& b, float t) {
  Texel r;
  for (std::size_t k = 0; k < 4; ++k) r[k] = a[k] + (b[k] - a[k]) * t;
  return r;
}

// Cubic B-spline weights for fraction a: at a = 0 they are 1/6, 4/6, 1/6 and 0, and for every a
// they sum to 1, so a constant image stays constant.
std::array<float, 4> cubic_weights(float a) {
  return {(1.0f / 6.0f) * (a * (a * (-a + 3.0f) - 3.0f) + 1.0f), (1.0f / 6.0f) * (a * a * (3.0f * a - 6.0f) + 4.0f),
          (1.0f / 6.0f) * (a * (a * (-3.0f * a + 3.0f) + 3.0f) + 1.0f), (1.0f / 6.0f) * (a * a * a)};
}

// taps[0] is the texel before the base, taps[1] the base, taps[2] and taps[3] the two after it.
Texel cubic(float a, const std::array<Texel, 4>& taps) {
  const auto w = cubic_weights(a);
  Texel r{};
  for (std::size_t k = 0; k < 4; ++k) {
    r[k] = taps[0][k] * w[0] + taps[1][k] * w[1] + taps[2][k] * w[2] + taps[3][k] * w[3];
  }
  return r;
}

}  // namespace

// Clamping happens in signed int before the conversion to size_t, so a negative coordinate lands
// on 0 instead of wrapping to a huge index.
Texel Image::at(int x, int y) const {
  const auto cx = static_cast<std::size_t>(std::clamp(x, 0, static_cast<int>(width) - 1));
  const auto cy = static_cast<std::size_t>(std::clamp(y, 0, static_cast<int>(height) - 1));
  const float* p = &pixels[(cy * width + cx) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Blends the 2x2 block at the base along x by fx, then the two results along y by fy.
Texel bilinear(const Image& image, float x, float y) {
  const Split s = split(x, y);
  return mix(mix(image.at(s.x, s.y), image.at(s.x + 1, s.y), s.fx),
             mix(image.at(s.x, s.y + 1), image.at(s.x + 1, s.y + 1), s.fx), s.fy);
}

// Separable 4x4 footprint: rows s.y - 1 to s.y + 2 are each filtered along x, then the four row
// results along y.
Texel bicubic(const Image& image, float x, float y) {
  const Split s = split(x, y);
  std::array<Texel, 4> rows;
  for (int j = 0; j < 4; ++j) {
    const int row = s.y + j - 1;
    rows[j] = cubic(s.fx, {image.at(s.x - 1, row), image.at(s.x, row), image.at(s.x + 1, row), image.at(s.x + 2, row)});
  }
  return cubic(s.fy, rows);
}

// Equal 1/9 weights over the 3x3 block centred on the base; alpha is set to 1, not averaged.
Texel box_average(const Image& image, float x, float y) {
  const Split s = split(x, y);
  Texel sum{};
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      const Texel t = image.at(s.x + i, s.y + j);
      for (std::size_t k = 0; k < 4; ++k) sum[k] += t[k];
    }
  }
  return {sum[0] / 9.0f, sum[1] / 9.0f, sum[2] / 9.0f, 1.0f};
}

// A size of 1 divides by 1 so its only texel maps to 0; for size 5, gid 4 gives 1.
float texel_coord(int gid, int size) {
  return static_cast<float>(gid) / static_cast<float>(size > 1 ? size - 1 : 1);
}

Image resample(const Image& source, std::size_t width, std::size_t height,
               Texel (*read)(const Image&, float, float)) {
  Image out{width, height, std::vector<float>(width * height * 4)};
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // Corner to corner: a 3-wide destination from an 8-wide source reads at x positions 0, 3.5
      // and 7.
      const float px = texel_coord(int(x), int(width)) * static_cast<float>(source.width - 1);
      const float py = texel_coord(int(y), int(height)) * static_cast<float>(source.height - 1);
      const Texel t = read(source, px, py);
      std::copy(t.begin(), t.end(), out.pixels.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4));
    }
  }
  return out;
}

// A fixed seed yields the same image on every run, so expected values are reproducible.
Image pattern_image(std::size_t width, std::size_t height, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> value(-0.5f, 1.5f);
  Image image{width, height, std::vector<float>(width * height * 4)};
  for (float& v : image.pixels) v = value(engine);
  return image;
}

std::shared_ptr<TextureHolder> upload(const Image& image) {
  return make_texture(shared_queue(), image.width, image.height, image.pixels);
}

}  // namespace velmarin::testing
