// Encoded images uploaded into OpenCL textures and read by kernels.

#include "velmarin/gpu/texture_input.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>

#include "opencl_test_support.h"

namespace {

using velmarin::TextureDesc;
using velmarin::TextureHolder;
using velmarin::TextureInput;

// Throws instead of returning empty bytes, so a failed encode stops the test rather than handing
// load_from_data an empty buffer.
std::vector<std::uint8_t> png(const cv::Mat& image) {
  std::vector<std::uint8_t> bytes;
  if (!cv::imencode(".png", image, bytes)) throw std::runtime_error("encode failed");
  return bytes;
}

TEST(OpenClTextureInput, PngBecomesATextureOfConvertedTexels) {
  const auto queue = velmarin::testing::shared_queue();
  const auto white = png(cv::Mat(3, 4, CV_8UC3, cv::Scalar(255, 255, 255)));

  TextureInput floats(queue, TextureDesc::rgba32float);
  ASSERT_FALSE(floats.load_from_data(white).is_error());
  // 3 x 4 texels of four channels make 48 floats; the float texture's expected value for code 255
  // lies below 1, unlike the 8-bit read at the end.
  EXPECT_EQ(velmarin::testing::read_floats(floats.get_texture()), std::vector<float>(3 * 4 * 4, 0.99609375f));

  // 16-bit images keep their values in a 16-bit texture.
  TextureInput words(queue, TextureDesc::rgba16uint);
  // A single-channel 16-bit PNG: the expected texel repeats 1234 in three channels and sets the
  // fourth to 65535.
  ASSERT_FALSE(words.load_from_data(png(cv::Mat(2, 2, CV_16UC1, cv::Scalar(1234)))).is_error());
  std::vector<std::uint8_t> bytes;
  // An Error value of 0 is success; the first eight bytes then hold one texel of four 16-bit
  // channels.
  ASSERT_EQ(words.get_texture()->get_bytes(bytes).value(), 0);
  std::uint16_t texel[4];
  std::memcpy(texel, bytes.data(), sizeof texel);
  EXPECT_EQ((std::array<std::uint16_t, 4>{texel[0], texel[1], texel[2], texel[3]}),
            (std::array<std::uint16_t, 4>{1234, 1234, 1234, 65535}));

  // An 8-bit texture reads in a kernel as code / 255.
  TextureInput codes(queue, TextureDesc::rgba8uint);
  ASSERT_FALSE(codes.load_from_data(white).is_error());
  // A crop with zero margins into rgba32float converts the whole texture, exposing what a kernel
  // reads from the 8-bit codes.
  const auto read = TextureHolder::Crop(codes.get_texture(), 0, 0, 0, 0, TextureDesc::rgba32float);
  EXPECT_EQ(velmarin::testing::read_floats(read), std::vector<float>(3 * 4 * 4, 1.0f));
}

}  // namespace
