// The image overlay on the GPU (OpenCL): fitting and placement, flips, and
// frames without an image, against a CPU model of the kernel.

#include "velmarin/kernels/overlay_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "monitor_test_support.h"

namespace velmarin {
namespace {

using testing::make_frame;
using testing::make_like;
using testing::make_uniform_frame;
using testing::Pixel;
using testing::read_pixels;
using testing::shared_queue;

// The legend images are 3840 x 2160; where they land in the frames hosts use.
TEST(OverlayKernel, FitsTheLegendIntoCommonFrames) {
  struct Case {
    std::size_t width, height;
    OverlayKernel::Placement expected;
  };
  const Case cases[] = {
      {1920, 1080, {1920, 1080, {0.0f, 0.0f}}},   {1920, 800, {1422, 800, {249.0f, 0.0f}}},
      {2048, 858, {1525, 858, {261.5f, 0.0f}}},   {4096, 2160, {3840, 2160, {128.0f, 0.0f}}},
      {720, 576, {720, 405, {0.0f, 85.5f}}},
      // 3840 * (1000 / 3840) rounds to 999.99994: the image still fills the
      // width and is centred in the height.
      {1000, 1000, {1000, 562, {0.0f, 219.0f}}},  {2016, 1512, {2016, 1134, {0.0f, 189.0f}}},
      // and 2160 * (663 / 2160) to 662.99994: it still fills the height.
      {1920, 663, {1178, 663, {371.0f, 0.0f}}},
  };
  for (const Case& c : cases) {
    const OverlayKernel::Placement placement = OverlayKernel::fit(c.width, c.height, 3840, 2160);
    EXPECT_EQ(placement.width, c.expected.width) << c.width << " x " << c.height;
    EXPECT_EQ(placement.height, c.expected.height) << c.width << " x " << c.height;
    EXPECT_EQ(placement.offset[0], c.expected.offset[0]) << c.width << " x " << c.height;
    EXPECT_EQ(placement.offset[1], c.expected.offset[1]) << c.width << " x " << c.height;
  }
}

// A 4 x 4 overlay of distinct colours, one texel transparent and one half
// transparent.
std::vector<Pixel> overlay_pixels() {
  std::vector<Pixel> pixels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      pixels.push_back({0.1f + 0.2f * static_cast<float>(x), 0.9f - 0.2f * static_cast<float>(y), 0.05f, 1.0f});
  pixels[1 * 4 + 2][3] = 0.0f;
  pixels[3 * 4 + 0][3] = 0.5f;
  return pixels;
}

Pixel base_pixel(int x, int y) {
  return {0.02f * static_cast<float>(x), 0.3f + 0.1f * static_cast<float>(y), 0.7f, 1.0f};
}

// The kernel at opacity 1 over an opaque picture in [0, 1]: the overlay texel
// composed over the picture by its alpha, the picture where there is none.
Pixel model(int x, int y, int offset_x, const std::vector<Pixel>& overlay, bool h_flip, bool v_flip) {
  const Pixel base = base_pixel(x, y);
  int ox = x - offset_x;
  int oy = y;
  if (ox < 0 || ox >= 4) return base;
  if (h_flip) ox = 3 - ox;
  if (v_flip) oy = 3 - oy;
  const Pixel& o = overlay[static_cast<std::size_t>(oy * 4 + ox)];
  Pixel r;
  for (int c = 0; c < 3; ++c) r[static_cast<std::size_t>(c)] = base[c] + (o[c] - base[c]) * o[3];
  r[3] = 1.0f;
  return r;
}

// A 9 x 4 frame leaves 5 columns of room: offset 2.5, truncated to 2. A flip
// mirrors the image within its rectangle (column x reads W - 1 - x).
TEST(OverlayKernel, LaysTheImageAtItsTruncatedOffsetWithItsFlips) {
  const std::vector<Pixel> overlay = overlay_pixels();
  std::vector<Pixel> picture;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) picture.push_back(base_pixel(x, y));
  const auto source = make_frame(9, 4, picture);
  const auto image = make_frame(4, 4, overlay);
  for (const bool h_flip : {false, true})
    for (const bool v_flip : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "h_flip " << h_flip << " v_flip " << v_flip);
      const auto destination = make_like(source);
      OverlayKernel kernel(shared_queue(), source, destination, image,
                           {.opacity = 1.0f, .is_h_flipped = h_flip, .is_v_flipped = v_flip});
      EXPECT_EQ(kernel.get_offset()[0], 2.5f);
      EXPECT_EQ(kernel.get_scaled_overlay(), image);  // already fits: used as it is
      kernel.process();
      const std::vector<Pixel> out = read_pixels(destination);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
          const Pixel expected = model(x, y, 2, overlay, h_flip, v_flip);
          const Pixel& got = out[static_cast<std::size_t>(y * 9 + x)];
          for (std::size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], expected[c], 1e-6f) << "texel (" << x << ", " << y << ") channel " << c;
        }
    }
}

// Values the composition cannot carry come out clamped like the rest of the
// picture, on the image and beside it: no NaN, and no highlight turned black.
TEST(OverlayKernel, ExtremeValuesComeOutClamped) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<Pixel> picture = {{kInf, -kInf, 1e30f, 1.0f}, {-1e30f, 3e8f, 0.5f, 1.0f},
                                      {kInf, kInf, kInf, 1.0f},   {2.0f, -1.0f, 0.25f, 1.0f}};
  const std::vector<Pixel> clamped = {{1.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.5f, 1.0f},
                                      {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.25f, 1.0f}};
  const Pixel colour{0.2f, 0.4f, 0.6f, 1.0f};
  const Pixel half{0.2f, 0.4f, 0.6f, 0.5f};
  const auto source = make_frame(4, 1, picture);
  const auto destination = make_like(source);
  // The image covers the middle two texels: opaque, then half transparent.
  OverlayKernel kernel(shared_queue(), source, destination, make_frame(2, 1, {colour, half}), {});
  ASSERT_EQ(kernel.get_offset()[0], 1.0f);
  kernel.process();
  const std::vector<Pixel> out = read_pixels(destination);
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(out[0][c], clamped[0][c]) << "channel " << c;
    EXPECT_NEAR(out[1][c], colour[c], 1e-6f) << "channel " << c;
    EXPECT_NEAR(out[2][c], c < 3 ? clamped[2][c] + (half[c] - clamped[2][c]) * 0.5f : 1.0f, 1e-6f) << "channel " << c;
    EXPECT_EQ(out[3][c], clamped[3][c]) << "channel " << c;
  }
}

// A larger image is resampled to fit and centred along the axis with room.
TEST(OverlayKernel, FitsALargerImageAndCentresIt) {
  const Pixel colour{0.25f, 0.5f, 0.75f, 1.0f};
  const auto image = make_uniform_frame(8, 8, colour);
  const auto source = make_uniform_frame(4, 2, {0.0f, 0.0f, 0.0f, 1.0f});
  const auto destination = make_like(source);
  OverlayKernel kernel(shared_queue(), source, destination, image, {});
  ASSERT_TRUE(kernel.has_scaled_overlay());
  EXPECT_EQ(kernel.get_scaled_overlay()->get_width(), 2u);
  EXPECT_EQ(kernel.get_scaled_overlay()->get_height(), 2u);
  EXPECT_EQ(kernel.get_offset()[0], 1.0f);
  kernel.process();
  const std::vector<Pixel> out = read_pixels(destination);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const Pixel expected = x == 1 || x == 2 ? colour : Pixel{0.0f, 0.0f, 0.0f, 1.0f};
      const Pixel& got = out[static_cast<std::size_t>(y * 4 + x)];
      for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], expected[c], 1e-3f) << x << ", " << y;
    }
}

// The offset belongs to the frame at hand: a frame of another shape does not
// inherit the previous frame's offset.
TEST(OverlayKernel, RecomputesTheOffsetForEachFrameSize) {
  const auto image = make_uniform_frame(4, 2, {1.0f, 1.0f, 1.0f, 1.0f});
  OverlayKernel kernel(shared_queue(), nullptr, nullptr, image, {});
  EXPECT_FALSE(kernel.has_scaled_overlay());
  struct Case {
    std::size_t width, height;
    float x, y;
  };
  for (const Case& c : {Case{8, 2, 2.0f, 0.0f}, Case{4, 4, 0.0f, 1.0f}, Case{8, 2, 2.0f, 0.0f}}) {
    kernel.set_destination(make_uniform_frame(c.width, c.height, {0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(kernel.get_offset()[0], c.x) << c.width << " x " << c.height;
    EXPECT_EQ(kernel.get_offset()[1], c.y) << c.width << " x " << c.height;
  }
}

// Without an image the kernel is never launched with unbound arguments: the
// picture passes unchanged.
TEST(OverlayKernel, WithoutAnImageThePicturePassesUnchanged) {
  std::vector<Pixel> picture;
  for (int i = 0; i < 12; ++i) picture.push_back({0.1f * static_cast<float>(i), -0.5f, 2.0f, 0.25f});
  const auto source = make_frame(4, 3, picture);
  const auto destination = make_like(source);
  OverlayKernel kernel(shared_queue(), source, destination, nullptr, {});
  kernel.process();
  EXPECT_EQ(read_pixels(destination), picture);

  // Nor when the image cannot be fitted: a 1-texel-wide frame gives a 4 x 1
  // image no row.
  const auto column = make_frame(1, 3, {picture[0], picture[1], picture[2]});
  const auto column_destination = make_like(column);
  kernel.set_overlay(make_uniform_frame(4, 1, {1.0f, 1.0f, 1.0f, 1.0f}));
  kernel.process(column, column_destination);
  EXPECT_FALSE(kernel.has_scaled_overlay());
  EXPECT_EQ(read_pixels(column_destination), (std::vector<Pixel>{picture[0], picture[1], picture[2]}));

  kernel.set_destination(nullptr);
  EXPECT_THROW(kernel.process(), std::runtime_error);
}

}  // namespace
}  // namespace velmarin
