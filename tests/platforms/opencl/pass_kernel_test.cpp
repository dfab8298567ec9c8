// The copy kernel and the sampled_color rule it applies.

#include "velmarin/gpu/pass_kernel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "opencl_test_support.h"
#include "sampling_reference.h"

namespace {

using velmarin::PassKernel;
using velmarin::testing::Image;
using velmarin::testing::upload;

std::shared_ptr<velmarin::TextureHolder> empty_texture(std::size_t width, std::size_t height) {
  velmarin::TextureDesc desc;
  desc.width = width;
  desc.height = height;
  return velmarin::TextureHolder::Make(velmarin::testing::shared_queue(), desc);
}

TEST(PassKernel, EqualSizesCopyBitForBit) {
  const Image image = velmarin::testing::pattern_image(7, 5, 1);
  const auto destination = empty_texture(7, 5);
  PassKernel(velmarin::testing::shared_queue(), upload(image), destination).process();
  EXPECT_EQ(velmarin::testing::read_floats(destination), image.pixels);
}

// Other sizes map corner to corner: the destination's first row and column
// read the source's first, its last the source's last (through the bilinear
// read's 0.1-texel shift), every texel as the host model says; destinations one
// texel wide or high read the source's first column or row.
TEST(PassKernel, OtherSizesMapCornerToCorner) {
  const Image image = velmarin::testing::pattern_image(5, 4, 2);
  const auto source = upload(image);
  struct Size {
    std::size_t width;
    std::size_t height;
  };
  for (const Size size : {Size{9, 7}, Size{3, 2}, Size{1, 4}, Size{5, 1}, Size{1, 1}}) {
    const auto destination = empty_texture(size.width, size.height);
    PassKernel copy(velmarin::testing::shared_queue());
    copy.process(source, destination);
    const std::vector<float> got = velmarin::testing::read_floats(destination);
    const Image expected = velmarin::testing::resample(image, size.width, size.height, velmarin::testing::bilinear);
    ASSERT_EQ(got.size(), expected.pixels.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_FALSE(std::isnan(got[i])) << size.width << "x" << size.height << " at " << i;
      EXPECT_NEAR(got[i], expected.pixels[i], 1e-5) << size.width << "x" << size.height << " at " << i;
    }
    for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[k], image.pixels[k]);  // corner (0, 0)
  }
}

}  // namespace
