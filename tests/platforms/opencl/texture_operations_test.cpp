/*
 * Tests crop, flip and quarter turns on textures from make_coordinate_texture, read back as
 * floats. Each test treats the first two channels of a texel as the source x and y it came from.
 * origin_of pulls those two values out of the read-back vector, so each check states which source
 * texel landed at a destination position.
 */
#include <gtest/gtest.h>

#include "opencl_test_support.h"
#include "velmarin/gpu/texture.h"

namespace {

using velmarin::TextureDesc;
using velmarin::TextureHolder;

// The source coordinates stored in texel (x, y) of a texture made by
// make_coordinate_texture and transformed.
std::pair<int, int> origin_of(const std::vector<float>& floats, std::size_t width, std::size_t x, std::size_t y) {
  // Row-major layout with four floats per texel.
  const std::size_t i = (y * width + x) * 4;
  return {static_cast<int>(floats[i]), static_cast<int>(floats[i + 1])};
}

TEST(TextureOperations, CropKeepsTheInnerPart) {
  const auto source = velmarin::testing::make_coordinate_texture(velmarin::testing::shared_queue(), 100, 50);
  // The two horizontal margins of 0.25 leave 50 of 100 columns, 25 to 74; 0.1 of 50 rows cut at
  // the top and none at the bottom leave 45 rows, 5 to 49.
  const auto cropped = TextureHolder::Crop(source, 0.25f, 0.25f, 0.1f, 0.0f);
  ASSERT_NE(cropped, nullptr);
  EXPECT_EQ(cropped->get_width(), 50u);
  EXPECT_EQ(cropped->get_height(), 45u);
  const auto floats = velmarin::testing::read_floats(cropped);
  EXPECT_EQ(origin_of(floats, 50, 0, 0), std::make_pair(25, 5));
  EXPECT_EQ(origin_of(floats, 50, 49, 44), std::make_pair(74, 49));

  // Margins that together take the whole width leave nothing, and Crop returns null rather than an
  // empty texture.
  EXPECT_EQ(TextureHolder::Crop(source, 0.5f, 0.5f, 0.0f, 0.0f), nullptr);
  // The optional last argument sets the result's pixel format; one horizontal margin of 0.5 alone
  // leaves 50 columns.
  const auto half = TextureHolder::Crop(source, 0.0f, 0.5f, 0.0f, 0.0f, TextureDesc::rgba16float);
  EXPECT_EQ(half->get_pixel_format(), TextureDesc::rgba16float);
  EXPECT_EQ(half->get_width(), 50u);
}

TEST(TextureOperations, FlipMirrorsByModeBits) {
  const auto source = velmarin::testing::make_coordinate_texture(velmarin::testing::shared_queue(), 3, 2);
  struct Case {
    int mode;
    bool horizontal;
    bool vertical;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
    const auto flipped = velmarin::testing::read_floats(TextureHolder::Flip(source, c.mode));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // The cases show bit 0 mirroring horizontally and bit 1 vertically; in a 3 x 2 texture a
        // mirrored x is 2 - x and a mirrored y is 1 - y.
        const std::pair<int, int> expected{c.horizontal ? 2 - x : x, c.vertical ? 1 - y : y};
        EXPECT_EQ(origin_of(flipped, 3, x, y), expected) << "mode " << c.mode << " at " << x << "," << y;
      }
    }
  }
}

TEST(TextureOperations, Rotate90TurnsByAQuarter) {
  const auto source = velmarin::testing::make_coordinate_texture(velmarin::testing::shared_queue(), 4, 2);
  const auto left = TextureHolder::Rotate90(source, velmarin::rotate_counter_clockwise);
  const auto right = TextureHolder::Rotate90(source, velmarin::rotate_clockwise);
  for (const auto& turned : {left, right}) {
    // Either quarter turn swaps the extents, 4 x 2 becoming 2 x 4.
    EXPECT_EQ(turned->get_width(), 2u);
    EXPECT_EQ(turned->get_height(), 4u);
  }
  const auto l = velmarin::testing::read_floats(left);
  const auto r = velmarin::testing::read_floats(right);
  // Counter-clockwise puts the source's top-right texel (3, 0) at the top-left; clockwise puts the
  // bottom-left one (0, 1) there.
  EXPECT_EQ(origin_of(l, 2, 0, 0), std::make_pair(3, 0));
  EXPECT_EQ(origin_of(r, 2, 0, 0), std::make_pair(0, 1));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 2; ++x) {
      // For every destination (x, y), counter-clockwise reads source (3 - y, x) and clockwise
      // reads (y, 1 - x).
      EXPECT_EQ(origin_of(l, 2, x, y), std::make_pair(3 - y, x));
      EXPECT_EQ(origin_of(r, 2, x, y), std::make_pair(y, 1 - x));
    }
  }
  // rotate_none keeps the extents and every texel.
  const auto same = TextureHolder::Rotate90(source, velmarin::rotate_none);
  EXPECT_EQ(same->get_width(), 4u);
  EXPECT_EQ(velmarin::testing::read_floats(same), velmarin::testing::read_floats(source));
}

}  // namespace
