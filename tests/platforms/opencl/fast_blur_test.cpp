// The fast blur on the OpenCL queue: against its folded-pair model and
// OpenCV, flat pictures, reuse and in-place runs.

#include "velmarin/gpu/fast_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <opencv2/imgproc.hpp>

#include "filter_models.h"
#include "opencl_test_support.h"
#include "sampling_reference.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"

namespace {

using velmarin::FastBlur;
using velmarin::testing::Image;
using velmarin::testing::read_floats;
using velmarin::testing::shared_queue;
using velmarin::testing::upload;

std::vector<float> blurred(const Image& source, float radius, std::int32_t mode) {
  const auto destination = upload(source);
  FastBlur(shared_queue(), upload(source), destination, radius, mode).process();
  return read_floats(destination);
}

std::vector<double> contents(const std::shared_ptr<velmarin::MemoryHolder>& buffer) {
  std::vector<float> values(buffer->get_length() / sizeof(float));
  EXPECT_FALSE(buffer->get_contents(values.data(), buffer->get_length()).is_error());
  return {values.begin(), values.end()};
}

velmarin::reference::Picture picture_of(const Image& image) {
  velmarin::reference::Picture p{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    p.texels.push_back({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]});
  }
  return p;
}

// A flat picture stays flat, within the precision of the 16-bit passes, at
// full size and on reduced copies, in both modes.
TEST(FastBlur, FlatPictureStaysFlat) {
  const Image flat{40, 24, std::vector<float>(40 * 24 * 4, 0.37f)};
  for (const std::int32_t mode : {0, 1}) {
    for (const float radius : {0.5f, std::numbers::sqrt2_v<float>, 10.0f, 24.0f, 25.0f, 100.0f, 1000.0f}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " mode " << mode);
      for (const float v : blurred(flat, radius, mode)) ASSERT_NEAR(v, 0.37, 1e-3);
    }
  }
}

// At full size both passes follow the model of folded bilinear pairs, with the
// horizontal result stored in half floats.
TEST(FastBlur, MatchesTheFoldedPairModel) {
  const Image source = velmarin::testing::pattern_image(37, 29, 21);
  for (const std::int32_t mode : {0, 1}) {
    for (const float radius : {std::numbers::sqrt2_v<float>, 7.0f, 24.0f}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " mode " << mode);
      const auto destination = upload(source);
      FastBlur blur(shared_queue(), upload(source), destination, radius, mode);
      ASSERT_EQ(blur.get_options().scale, 1.0f);
      blur.process();
      const std::vector<double> w = contents(blur.get_options().weights);
      const std::vector<double> o = contents(blur.get_options().offsets);
      auto across = velmarin::reference::fast_blur_pass(picture_of(source), w, o, 0);
      for (auto& t : across.texels) {
        for (double& v : t) v = velmarin::reference::to_half(v);
      }
      const auto model = velmarin::reference::fast_blur_pass(across, w, o, 1);
      const std::vector<float> out = read_floats(destination);
      double worst = 0.0;
      for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - model.texels[i / 4][i % 4]));
      EXPECT_LE(worst, 2e-3);
    }
  }
}

// The passes run on buffer lines; they give what the pass on textures gives
// through a 16-bit float texture between the two passes, values past the
// half range included: each bilinear read takes its two blends in the other
// order, which may round the first pass to the neighbouring half float.
TEST(FastBlur, TheLinePassesEqualTheTexturePasses) {
  Image source = velmarin::testing::pattern_image(37, 29, 26);
  for (std::size_t i = 0; i < source.pixels.size(); i += 13) source.pixels[i] = i % 2 == 0 ? 7e4f : -1e30f;
  for (const std::int32_t mode : {0, 1}) {
    for (const float radius : {std::numbers::sqrt2_v<float>, 9.0f, 24.0f}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " mode " << mode);
      const auto lines = upload(source);
      FastBlur blur(shared_queue(), upload(source), lines, radius, mode);
      blur.process();
      const auto input = upload(source);
      velmarin::TextureDesc half = input->get_desc();
      half.pixel_format = velmarin::TextureDesc::rgba16float;
      const auto across = velmarin::TextureHolder::Make(shared_queue(), half);
      const auto textures = upload(source);
      velmarin::Function pass(shared_queue(), velmarin::kernel_names::convolve2_line, true);
      const auto run = [&](const auto& from, const auto& to, velmarin::math::float2 direction) {
        pass.execute([&](velmarin::CommandEncoder& encoder) {
          encoder.set_arguments(velmarin::CommandEncoder::kSourceArgument, from, to, blur.get_options().weights,
                                blur.get_options().offsets, std::int32_t{blur.get_options().samples}, direction);
          return velmarin::CommandEncoder::Size::From(to);
        });
      };
      run(input, across, velmarin::math::float2{1.0f, 0.0f});
      run(across, textures, velmarin::math::float2{0.0f, 1.0f});
      const std::vector<float> expected = read_floats(textures);
      const std::vector<float> out = read_floats(lines);
      for (std::size_t i = 0; i < out.size(); ++i) {
        // One step of a half float, 2^-10 of the value.
        ASSERT_NEAR(out[i], expected[i], std::max(1e-3 * std::abs(expected[i]), 1e-6)) << i;
      }
    }
  }
}

// Mode 0 is close to a Gaussian of sigma 0.471 radius away from the borders.
TEST(FastBlur, ModeZeroIsAGaussian) {
  constexpr int width = 128;
  constexpr int height = 96;
  const Image source = velmarin::testing::pattern_image(width, height, 22);
  const float radius = 20.0f;
  const std::vector<float> out = blurred(source, radius, 0);
  cv::Mat red(height, width, CV_64F);
  for (int i = 0; i < width * height; ++i) red.at<double>(i) = source.pixels[static_cast<std::size_t>(i) * 4];
  cv::Mat expected;
  const double sigma = 2.0 * (radius / std::sqrt(2.0)) / 3.0;
  cv::GaussianBlur(red, expected, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
  const int margin = static_cast<int>(3 * sigma);
  double error = 0.0;
  int count = 0;
  for (int y = margin; y < height - margin; ++y) {
    for (int x = margin; x < width - margin; ++x) {
      error += std::abs(out[static_cast<std::size_t>(y * width + x) * 4] - expected.at<double>(y, x));
      ++count;
    }
  }
  EXPECT_LE(error / count, 1e-2);
}

// A blur that ran at a large radius gives a small one at full size, as a new
// blur would; in place gives what a distinct destination gets.
TEST(FastBlur, ReuseAndInPlaceMatchFreshRuns) {
  const Image source = velmarin::testing::pattern_image(33, 21, 23);
  const std::vector<float> fresh = blurred(source, 5.0f, 0);
  const auto destination = upload(source);
  FastBlur reused(shared_queue(), upload(source), destination, 100.0f);
  reused.process();
  reused.set_radius(5.0f);
  reused.process();
  const std::vector<float> again = read_floats(destination);
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    ASSERT_EQ(velmarin::testing::bits(again[i]), velmarin::testing::bits(fresh[i])) << i;
  }
  for (const float radius : {5.0f, 60.0f}) {
    const auto texture = upload(source);
    FastBlur(shared_queue(), texture, texture, radius).process();
    const std::vector<float> in_place = read_floats(texture);
    const std::vector<float> apart = blurred(source, radius, 0);
    for (std::size_t i = 0; i < apart.size(); ++i) ASSERT_EQ(in_place[i], apart[i]) << radius << " " << i;
  }
}

// Modes other than 0 and 1 blur as mode 0.
TEST(FastBlur, OtherModesActAsModeZero) {
  const Image source = velmarin::testing::pattern_image(17, 11, 25);
  EXPECT_EQ(blurred(source, 6.0f, 7), blurred(source, 6.0f, 0));
  EXPECT_EQ(blurred(source, 6.0f, -1), blurred(source, 6.0f, 0));
}

// Radii that are 0, infinite or NaN copy the picture.
TEST(FastBlur, UnusableRadiiCopy) {
  const Image source = velmarin::testing::pattern_image(9, 7, 24);
  for (const float radius : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    const auto destination = upload(Image{9, 7, std::vector<float>(9 * 7 * 4, 5.0f)});
    FastBlur(shared_queue(), upload(source), destination, radius).process();
    const std::vector<float> out = read_floats(destination);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], source.pixels[i]) << radius << " " << i;
  }
}

// Inputs that are not finite come out finite.
TEST(FastBlur, NonFiniteInputsComeOutFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {-1.0f, 1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  Image source{values.size(), 4, {}};
  for (int row = 0; row < 4; ++row) {
    for (const float v : values) source.pixels.insert(source.pixels.end(), {v, v, v, v});
  }
  for (const float radius : {2.0f, 60.0f}) {
    for (const float v : blurred(source, radius, 0)) ASSERT_TRUE(std::isfinite(v)) << radius;
  }
}

}  // namespace
