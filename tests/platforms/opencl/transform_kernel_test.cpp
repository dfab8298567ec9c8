// Moving, turning and warping textures.

#include "velmarin/gpu/transform_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "opencl_test_support.h"
#include "sampling_reference.h"
#include "velmarin/gpu/kernel_names.h"

namespace {

using velmarin::TransformKernel;
using velmarin::WarpKernel;
using velmarin::testing::Image;
using velmarin::testing::upload;
using velmarin::testing::Texel;

Image download(const std::shared_ptr<velmarin::TextureHolder>& texture) {
  return {texture->get_width(), texture->get_height(), velmarin::testing::read_floats(texture)};
}

// Colours in (0, 1] with alpha 0.5, so opaque black stands out.
Image bright_image(std::size_t width, std::size_t height, unsigned seed) {
  Image image = velmarin::testing::pattern_image(width, height, seed);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = i % 4 == 3 ? 0.5f : 0.1f + std::abs(image.pixels[i]) / 2.0f;
  }
  return image;
}

Image transformed(const Image& image, const TransformKernel::Options& options) {
  const auto destination = upload(image);
  TransformKernel(velmarin::testing::shared_queue(), options, upload(image), destination).process();
  return download(destination);
}

bool is_opaque_black(const Texel& t) { return t == Texel{0, 0, 0, 1}; }

// Shifted by a quarter of the width, the last quarter of every row has no source.
TEST(TransformKernel, ShiftLeavesOpaqueBlackWhereNothingIsRead) {
  const Image image = bright_image(16, 6, 5);
  const Image moved = transformed(image, {.x = 0.25f});
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool no_source = float(x) / 15.0f + 0.25f > 1.0f;
      EXPECT_EQ(is_opaque_black(moved.at(x, y)), no_source) << x << "," << y;
    }
  }
}

// Neutral options only redraw through the normalised sampler: the corners are
// the source's (the last row and column included), and a constant picture
// stays constant.
TEST(TransformKernel, NeutralOptionsKeepThePicture) {
  const Image image = bright_image(9, 7, 6);
  const Image same = transformed(image, {});
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{8, 0}, std::pair{0, 6}, std::pair{8, 6}}) {
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(same.at(x, y)[k], image.at(x, y)[k], 1e-5) << x << "," << y;
  }
  Image constant{9, 7, {}};
  for (int i = 0; i < 63; ++i) constant.pixels.insert(constant.pixels.end(), {0.3f, 0.6f, 0.9f, 1.0f});
  const Image kept = transformed(constant, {});
  for (std::size_t i = 0; i < kept.pixels.size(); ++i) EXPECT_NEAR(kept.pixels[i], constant.pixels[i], 1e-6) << i;
}

// A square picture of four flat quadrants turned by a quarter turn: each
// quadrant's middle takes the colour of the quadrant that turns onto it.
TEST(TransformKernel, QuarterAngleTurnsAboutTheCentre) {
  constexpr int size = 16;
  const Texel colours[2][2] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 0, 1}}};  // [row][column]
  Image image{size, size, {}};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Texel& t = colours[y / (size / 2)][x / (size / 2)];
      image.pixels.insert(image.pixels.end(), t.begin(), t.end());
    }
  }
  const Image turned = transformed(image, {.angle = std::numbers::pi_v<float> / 2.0f});
  // Destination (x, y) about the centre reads the source at (y, -x): top-left
  // takes bottom-left, top-right takes top-left, and so on.
  const int middle[2] = {4, 11};
  const int from_row[2][2] = {{1, 0}, {1, 0}};
  const int from_column[2][2] = {{0, 0}, {1, 1}};
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      const Texel got = turned.at(middle[column], middle[row]);
      const Texel& expected = colours[from_row[row][column]][from_column[row][column]];
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1e-5) << row << "," << column;
    }
  }
}

TEST(TransformKernel, WorksInPlaceAndLeavesNothingForAZeroScale) {
  const Image image = bright_image(12, 8, 7);
  const auto texture = upload(image);
  const TransformKernel::Options options{.x = 0.1f, .y = -0.05f, .angle = 0.3f, .scale_x = 1.2f, .scale_y = 0.9f};
  TransformKernel(velmarin::testing::shared_queue(), options, texture, texture).process();
  EXPECT_EQ(download(texture).pixels, transformed(image, options).pixels);

  for (const TransformKernel::Options& nothing : {TransformKernel::Options{.scale_x = 0.0f},
                                                  TransformKernel::Options{.scale_y = 0.0f}}) {
    const Image empty = transformed(image, nothing);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 12; ++x) EXPECT_TRUE(is_opaque_black(empty.at(x, y))) << x << "," << y;
    }
  }
}

Image warped(const Image& image, const WarpKernel::Matrix& matrix) {
  velmarin::TextureDesc desc;
  desc.width = image.width;
  desc.height = image.height;
  const auto destination = velmarin::TextureHolder::Make(velmarin::testing::shared_queue(), desc);
  WarpKernel(velmarin::testing::shared_queue(), upload(image), destination, matrix).process();
  return download(destination);
}

TEST(WarpKernel, IdentityReproducesEveryTexel) {
  for (const auto& [width, height] : {std::pair{49u, 3u}, std::pair{10u, 97u}, std::pair{1u, 1u}}) {
    const Image image = bright_image(width, height, 8);
    EXPECT_EQ(warped(image, WarpKernel::perspective_matrix({}, false)).pixels, image.pixels)
        << width << "x" << height;
  }
}

// Moved right by half the width: the left half reads the right half, the right
// half falls outside and is opaque black.
TEST(WarpKernel, PointsOutsideThePictureAreOpaqueBlack) {
  const Image image = bright_image(8, 4, 9);
  const Image moved = warped(image, {1, 0, 0, 0, 1, 0, 0.5f, 0, 1});
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (x < 4) {
        EXPECT_EQ(moved.at(x, y), image.at(x + 4, y)) << x << "," << y;
      } else {
        EXPECT_TRUE(is_opaque_black(moved.at(x, y))) << x << "," << y;
      }
    }
  }
}

// The grid's model: cell i = trunc(12 x / (width - 1)) and j likewise down
// (0 on an axis of one texel); a cell with i + j odd shows the normalised
// position (u.x, u.y, 1), the others black; alpha 1.
Texel grid_model(int x, int y, int width, int height) {
  const auto cell = [](int g, int size) { return size > 1 ? 12 * g / (size - 1) : 0; };
  const float k = static_cast<float>((cell(x, width) + cell(y, height)) % 2);
  const float u = velmarin::testing::texel_coord(x, width);
  const float v = velmarin::testing::texel_coord(y, height);
  return {k * u, k * v, k, 1.0f};
}

Image grid(std::size_t width, std::size_t height) {
  const auto destination = upload(Image{width, height, std::vector<float>(width * height * 4, -1.0f)});
  velmarin::Kernel(velmarin::testing::shared_queue(), velmarin::kernel_names::grid, nullptr, destination, true)
      .process();
  return download(destination);
}

void expect_texel_near(const Texel& got, const Texel& expected) {
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1e-6) << k;
}

// On 25 x 13 a cell is two columns and one row, the last column and row a
// cell of their own: the corners and the centre fall in even cells (black),
// x = 2 starts cell 1 exactly and x = 23 ends cell 11, lit.
TEST(GridKernel, CellsOfTheCornersAndTheCentre) {
  const Image drawn = grid(25, 13);
  struct Case {
    int x, y;
    Texel expected;
  };
  const Texel black{0, 0, 0, 1};
  const Case cases[] = {{0, 0, black},
                        {24, 0, black},
                        {0, 12, black},
                        {24, 12, black},
                        {12, 6, black},
                        {14, 6, {14.0f / 24, 0.5f, 1, 1}},
                        {2, 0, {2.0f / 24, 0, 1, 1}},
                        {23, 0, {23.0f / 24, 0, 1, 1}},
                        {0, 11, {0, 11.0f / 12, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    expect_texel_near(drawn.at(c.x, c.y), c.expected);
  }
}

// Every texel against the model, the sizes of one row or column included.
TEST(GridKernel, EveryTexelFollowsTheModel) {
  for (const auto& [width, height] : {std::pair{25, 13}, std::pair{40, 31}, std::pair{1, 7}, std::pair{1, 1}}) {
    const Image drawn = grid(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " at " << x << "," << y);
        expect_texel_near(drawn.at(x, y), grid_model(x, y, width, height));
      }
    }
  }
}

}  // namespace
