/*
 * Checks TextureInput: decode_image turns encoded image bytes into RGBA texels of a chosen pixel
 * format, and the load methods make textures on a nullptr queue through the fake back end. Images
 * of one row become 1-D textures, taller ones 2-D, and raw memory with a depth 3-D. Failing
 * decodes return an Error and zero every output; failing loads leave the previous texture in
 * place. Fixtures reset the fake around each test so failure flags never leak.
 */
#include "velmarin/gpu/texture_input.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <cstring>
#include <stdexcept>

#include "fake_backend.h"

namespace {

using velmarin::Error;
using velmarin::TextureDesc;
using velmarin::TextureInput;

// Throws so a failed encode stops the test instead of decoding empty bytes.
std::vector<std::uint8_t> encode(const cv::Mat& image, const char* extension = ".png") {
  std::vector<std::uint8_t> bytes;
  if (!cv::imencode(extension, image, bytes)) throw std::runtime_error("encode failed");
  return bytes;
}

// The first texel of a decoded image as four channel values.
template <typename T>
std::array<T, 4> first_texel(const std::vector<std::uint8_t>& pixels) {
  // Copies four values of T from the start, so the pixels must hold at least one four-channel
  // texel.
  std::array<T, 4> texel{};
  std::memcpy(texel.data(), pixels.data(), sizeof texel);
  return texel;
}

struct Decoded {
  Error error;
  std::vector<std::uint8_t> pixels;
  // 99 is a sentinel: after a failed decode all three must read 0, proving decode_image cleared
  // them.
  std::size_t width = 99, height = 99, channels = 99;
};

Decoded decode(const std::vector<std::uint8_t>& bytes, TextureDesc::PixelFormat format) {
  Decoded d;
  d.error = TextureInput::decode_image(bytes, format, d.pixels, d.width, d.height, d.channels);
  return d;
}

class TextureInputTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

// The scale factors divide by 256 and 65536, so an 8-bit white is 255/256 in a
// float texture; grey and BGR images get a full alpha of their own depth.
TEST_F(TextureInputTest, DecodingScalesEachDepthIntoThePixelFormat) {
  // Pixel (0, 0) in BGR order: blue 64, green 128, red 255.
  const auto rgb8 = encode(cv::Mat(2, 3, CV_8UC3, cv::Scalar(64, 128, 255)));
  // One channel of 16-bit value 512.
  const auto grey16 = encode(cv::Mat(2, 3, CV_16UC1, cv::Scalar(512)));

  const Decoded as_float = decode(rgb8, TextureDesc::rgba32float);
  ASSERT_FALSE(as_float.error.is_error()) << as_float.error.message();
  EXPECT_EQ(as_float.width, 3u);
  EXPECT_EQ(as_float.height, 2u);
  EXPECT_EQ(as_float.channels, 4u);
  EXPECT_EQ(as_float.pixels.size(), 3u * 2u * 4u * 4u);
  // Output is RGBA, so red comes first: 255/256 = 0.99609375, 128/256 = 0.5, 64/256 = 0.25, and
  // alpha takes the 8-bit full value 255/256.
  EXPECT_EQ(first_texel<float>(as_float.pixels), (std::array<float, 4>{0.99609375f, 0.5f, 0.25f, 0.99609375f}));

  EXPECT_EQ(first_texel<std::uint8_t>(decode(rgb8, TextureDesc::rgba8uint).pixels),
            (std::array<std::uint8_t, 4>{255, 128, 64, 255}));
  // Each 8-bit value is scaled by 256: 255 * 256 = 65280, 128 * 256 = 32768, 64 * 256 = 16384.
  EXPECT_EQ(first_texel<std::uint16_t>(decode(rgb8, TextureDesc::rgba16uint).pixels),
            (std::array<std::uint16_t, 4>{65280, 32768, 16384, 65280}));

  EXPECT_EQ(first_texel<std::uint16_t>(decode(grey16, TextureDesc::rgba16uint).pixels),
            (std::array<std::uint16_t, 4>{512, 512, 512, 65535}));
  // Down to 8 bits, 512 / 256 = 2, and alpha is the 8-bit full value 255.
  EXPECT_EQ(first_texel<std::uint8_t>(decode(grey16, TextureDesc::rgba8uint).pixels),
            (std::array<std::uint8_t, 4>{2, 2, 2, 255}));
  EXPECT_EQ(first_texel<float>(decode(grey16, TextureDesc::rgba32float).pixels),
            (std::array<float, 4>{512.0f / 65536.0f, 512.0f / 65536.0f, 512.0f / 65536.0f, 65535.0f / 65536.0f}));

  // Half-float inputs receive half floats: 0x3BF8 is 255/256, 0x3800 is 0.5.
  const Decoded as_half = decode(rgb8, TextureDesc::rgba16float);
  // Two bytes per half-float channel, half the size of the float case.
  EXPECT_EQ(as_half.pixels.size(), 3u * 2u * 4u * 2u);
  EXPECT_EQ(first_texel<std::uint16_t>(as_half.pixels), (std::array<std::uint16_t, 4>{0x3BF8, 0x3800, 0x3400, 0x3BF8}));
}

TEST_F(TextureInputTest, UnsupportedOrUndecodableImagesAreErrors) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    TextureDesc::PixelFormat format;
    int code;
    const char* text;
  };
  // Each case expects a code, a message, zeroed sizes and no pixels; empty and corrupt input share
  // the same code.
  const Case cases[] = {
      {"signed 16-bit", encode(cv::Mat(2, 2, CV_16SC1, cv::Scalar(5)), ".tiff"), TextureDesc::rgba32float, 300,
       "Image pixel depth is not supported"},
      {"32-bit integer texture", encode(cv::Mat(2, 2, CV_8UC1, cv::Scalar(5))), TextureDesc::rgba32uint, 300,
       "Texture pixel format is not supported for images"},
      {"empty", {}, TextureDesc::rgba32float, 400, "Image could not be decoded"},
      {"corrupt", {0x89, 'P', 'N', 'G', 1, 2, 3}, TextureDesc::rgba32float, 400, "Image could not be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.bytes, c.format);
    EXPECT_EQ(d.error.value(), c.code);
    EXPECT_EQ(d.error.message(), c.text);
    // A sum of zero means width, height and channels all dropped from 99 to 0.
    EXPECT_EQ(d.width + d.height + d.channels, 0u);
    EXPECT_TRUE(d.pixels.empty());
  }
}

TEST_F(TextureInputTest, LoadsMakeOneOrTwoDimensionalTexturesOfTheInputsFormat) {
  // No texture exists until the first load succeeds.
  TextureInput input(nullptr, TextureDesc::rgba16uint);
  EXPECT_EQ(input.get_texture(), nullptr);

  // A one-row image becomes a 1-D texture of width 5, in the input's rgba16uint format though the
  // source is 8-bit.
  ASSERT_FALSE(input.load_from_data(encode(cv::Mat(1, 5, CV_8UC3, cv::Scalar(1, 2, 3)))).is_error());
  TextureDesc desc = input.get_texture()->get_desc();
  EXPECT_EQ(desc.type, TextureDesc::i1d);
  EXPECT_EQ(desc.width, 5u);
  EXPECT_EQ(desc.pixel_format, TextureDesc::rgba16uint);

  const auto png = encode(cv::Mat(4, 5, CV_8UC4, cv::Scalar(1, 2, 3, 4)));
  // The pointer-and-size overload; four rows make it 2-D with height 4.
  ASSERT_FALSE(input.load_from_data(png.data(), png.size()).is_error());
  desc = input.get_texture()->get_desc();
  EXPECT_EQ(desc.type, TextureDesc::i2d);
  EXPECT_EQ(desc.height, 4u);

  // 2*2*2*8 bytes: eight texels of four 16-bit channels; passing a depth makes the texture 3-D.
  ASSERT_FALSE(input.load_from_memory(std::vector<std::uint8_t>(2 * 2 * 2 * 8), 2, 2, 2).is_error());
  EXPECT_EQ(input.get_texture()->get_desc().type, TextureDesc::i3d);
}

TEST_F(TextureInputTest, FailedLoadsKeepThePreviousTexture) {
  TextureInput input(nullptr, TextureDesc::rgba32float);
  // A null pointer with sizes still succeeds and makes the texture the failures below must leave
  // in place.
  ASSERT_FALSE(input.load_from_memory(nullptr, 4, 4).is_error());
  const auto previous = input.get_texture();

  // Undecodable bytes fail with the decoding code and leave the texture as it was.
  EXPECT_EQ(input.load_from_data(std::vector<std::uint8_t>{1, 2, 3}).value(), 400);
  EXPECT_EQ(input.get_texture(), previous);

  fake::state().texture_failure = 1;
  // Failure code 1 makes the fake refuse the texture; the fake's message comes back unchanged
  // inside the Error.
  const Error failed = input.load_from_memory(nullptr, 8, 8);
  EXPECT_EQ(failed.value(), 400);
  EXPECT_EQ(failed.message(), "out of device memory");
  EXPECT_EQ(input.get_texture(), previous);
  fake::state().texture_failure = 0;

  // A vector shorter than the texture is refused before anything reads it.
  const Error short_pixels = input.load_from_memory(std::vector<float>(4 * 4 * 4 - 1), 4, 4);
  EXPECT_EQ(short_pixels.value(), 603);
  EXPECT_EQ(input.get_texture(), previous);

  // Raw cubes are the look-up tables' business.
  EXPECT_EQ(input.load_from_lut(std::vector<float>(4), 1).value(), 300);
  EXPECT_EQ(input.load_from_lut(nullptr, 1).value(), 300);
}

}  // namespace
