// The resampling kernels against the host model of their reads.

#include "velmarin/gpu/resample_kernel.h"

#include <gtest/gtest.h>

#include "opencl_test_support.h"
#include "sampling_reference.h"

namespace {

using velmarin::ResampleKernel;
using velmarin::testing::Image;
using velmarin::testing::upload;

std::vector<float> resample_on_device(const Image& image, std::size_t width, std::size_t height, int mode) {
  velmarin::TextureDesc desc;
  desc.width = width;
  desc.height = height;
  const auto destination = velmarin::TextureHolder::Make(velmarin::testing::shared_queue(), desc);
  ResampleKernel(velmarin::testing::shared_queue(), upload(image), destination, mode).process();
  return velmarin::testing::read_floats(destination);
}

void expect_near_all(const std::vector<float>& got, const std::vector<float>& expected, float tolerance,
                     const std::string& what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << what << " at " << i;
}

// 81 % of a texel, 9 % each of its left and upper neighbours and 1 % of the
// upper-left one; the first row and column repeat their edge texels.
TEST(ResampleKernel, SameSizeBilinearShiftsByATenthOfATexel) {
  const Image image = velmarin::testing::pattern_image(6, 5, 3);
  Image expected = image;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      for (std::size_t k = 0; k < 4; ++k) {
        expected.pixels[(y * 6 + x) * 4 + k] = 0.81f * image.at(x, y)[k] + 0.09f * image.at(x - 1, y)[k] +
                                               0.09f * image.at(x, y - 1)[k] + 0.01f * image.at(x - 1, y - 1)[k];
      }
    }
  }
  expect_near_all(resample_on_device(image, 6, 5, ResampleKernel::bilinear), expected.pixels, 1e-5f, "bilinear");
}

TEST(ResampleKernel, ResizesAsTheHostModelReads) {
  struct Case {
    int mode;
    velmarin::testing::Texel (*read)(const Image&, float, float);
  };
  const Image image = velmarin::testing::pattern_image(8, 6, 4);
  for (const Case& c : {Case{ResampleKernel::bilinear, velmarin::testing::bilinear},
                        Case{ResampleKernel::bicubic, velmarin::testing::bicubic},
                        Case{ResampleKernel::box_average, velmarin::testing::box_average}}) {
    for (const auto& [width, height] : {std::pair{3u, 4u}, std::pair{13u, 9u}}) {
      const Image expected = velmarin::testing::resample(image, width, height, c.read);
      expect_near_all(resample_on_device(image, width, height, c.mode), expected.pixels, 1e-5f,
                      "mode " + std::to_string(c.mode));
    }
  }
}

// The bicubic resample runs as a pass over rows and one over columns from
// sources up to three times the destination's height; it gives what the
// one-pass kernel gives, the edges' clamped reads included, to the rounding
// the library's unsafe-maths build may order differently in two kernels.
TEST(ResampleKernel, TwoPassBicubicEqualsTheOnePassKernel) {
  const Image image = velmarin::testing::pattern_image(37, 23, 6);
  for (const auto& [width, height] :
       {std::pair{18u, 11u}, std::pair{37u, 23u}, std::pair{50u, 41u}, std::pair{9u, 8u}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    velmarin::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    const auto one_pass = velmarin::TextureHolder::Make(velmarin::testing::shared_queue(), desc);
    velmarin::Kernel(velmarin::testing::shared_queue(), ResampleKernel::kernel_name(ResampleKernel::bicubic),
                     upload(image), one_pass, true)
        .process();
    const std::vector<float> expected = velmarin::testing::read_floats(one_pass);
    const std::vector<float> got = resample_on_device(image, width, height, ResampleKernel::bicubic);
    expect_near_all(got, expected, 1e-5f, "two passes");
  }
}

// Every filter's weights sum to one; the box average also sets alpha to 1.
TEST(ResampleKernel, ConstantStaysConstantInEveryMode) {
  Image constant{5, 4, {}};
  for (std::size_t i = 0; i < 20; ++i) constant.pixels.insert(constant.pixels.end(), {0.25f, 0.5f, 0.75f, 0.4f});
  for (int mode = 0; mode < 4; ++mode) {
    const float alpha = mode == ResampleKernel::box_average ? 1.0f : 0.4f;
    std::vector<float> expected;
    for (std::size_t i = 0; i < 7 * 3; ++i) expected.insert(expected.end(), {0.25f, 0.5f, 0.75f, alpha});
    expect_near_all(resample_on_device(constant, 7, 3, mode), expected, 1e-5f, "mode " + std::to_string(mode));
  }
}

}  // namespace
