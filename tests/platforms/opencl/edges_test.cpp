// The edge detector and its derivative kernel on the OpenCL queue.

#include "velmarin/gpu/edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "filter_models.h"
#include "opencl_test_support.h"
#include "sampling_reference.h"
#include "velmarin/gpu/kernel_names.h"

namespace {

using velmarin::EdgesDetector;
using velmarin::testing::Image;
using velmarin::testing::read_floats;
using velmarin::testing::shared_queue;
using velmarin::testing::upload;

// Each run of four floats becomes one texel in row order, so a 19 x 13 image gives 247 texels; the
// reference models take this form rather than the flat pixel list.
velmarin::reference::Picture picture_of(const Image& image) {
  velmarin::reference::Picture p{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    p.texels.push_back({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]});
  }
  return p;
}

// "kernel_derivative_edges" alone, from `source` into a texture of its size.
std::vector<float> derivative(const Image& source, float radius, float strength) {
  // The destination is an upload of the source so it has the source's size and format; the kernel
  // reads from a second upload of the same picture.
  const auto destination = upload(source);
  velmarin::Kernel kernel(shared_queue(), velmarin::kernel_names::derivative_edges, upload(source), destination);
  // Radius and strength are bound from the kernel's first own argument onward, after the source
  // and destination the Kernel binds itself.
  kernel.encode_functor = [&](velmarin::CommandEncoder& encoder) {
    encoder.set_arguments(velmarin::CommandEncoder::kFirstOwnArgument, radius, strength);
    return velmarin::CommandEncoder::Size{};
  };
  kernel.process();
  // The result is interleaved RGBA, four floats per texel.
  return read_floats(destination);
}

// Values from 0 to 0.4, so the luma mask stays 1 and gradients stay small.
Image gentle(std::size_t width, std::size_t height, unsigned seed) {
  Image image = velmarin::testing::pattern_image(width, height, seed);
  // A pattern value of 0.5 becomes 0.2, and 1.5 would become 0.4.
  for (float& v : image.pixels) v = (v + 0.5f) / 5.0f;
  return image;
}

TEST(EdgesDetector, DerivativeKernelMatchesItsModel) {
  for (const float radius : {1.0f, 1.5f, 3.0f}) {
    for (const float strength : {0.5f, 4.0f}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " strength " << strength);
      Image source = velmarin::testing::pattern_image(19, 13, 41);
      const std::vector<float> out = derivative(source, radius, strength);
      const auto model = velmarin::reference::derivative_edges(picture_of(source), radius, strength);
      // Float i is channel i % 4 of texel i / 4; for example, i = 9 is the green of texel 2.
      for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], model.texels[i / 4][i % 4], 2e-4) << i;
    }
  }
}

// With the samples on texel centres, the kernel's gradient sums are the
// Prewitt sums: red = min(3 hd^2, 1) for a strength of 1.
TEST(EdgesDetector, GradientsAreThePrewittSums) {
  constexpr int width = 24;
  constexpr int height = 16;
  const Image source = gentle(width, height, 42);
  // Luma uses the 0.299 / 0.587 / 0.114 weights and is kept in doubles, so only the GPU side adds
  // rounding to the 1e-5 tolerance.
  cv::Mat luma(height, width, CV_64F);
  for (int i = 0; i < width * height; ++i) {
    const float* p = &source.pixels[static_cast<std::size_t>(i) * 4];
    luma.at<double>(i) = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  }
  // Each row weighs the right neighbour +1 and the left -1, so the filter sums right minus left
  // over three rows; the transpose sums bottom minus top, and the squaring below makes the sign
  // irrelevant.
  const cv::Mat horizontal = (cv::Mat_<double>(3, 3) << -1, 0, 1, -1, 0, 1, -1, 0, 1);
  cv::Mat hd;
  cv::Mat vd;
  // BORDER_REFLECT repeats the edge texel at the border, which the kernel's edge reads must match
  // for the border texels to pass.
  cv::filter2D(luma, hd, CV_64F, horizontal, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT);
  cv::filter2D(luma, vd, CV_64F, horizontal.t(), cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT);
  const std::vector<float> out = derivative(source, 1.0f, 1.0f);
  for (int i = 0; i < width * height; ++i) {
    const double h = hd.at<double>(i);
    const double v = vd.at<double>(i);
    // For example, h = 0.2 gives 3 * 0.04 = 0.12 in red, while h = 0.6 gives 1.08, which is capped
    // to 1.
    ASSERT_NEAR(out[static_cast<std::size_t>(i) * 4], std::min(3.0 * h * h, 1.0), 1e-5) << i;
    ASSERT_NEAR(out[static_cast<std::size_t>(i) * 4 + 1], std::min(3.0 * v * v, 1.0), 1e-5) << i;
  }
}

// A vertical edge shows in red only, a horizontal one in green only; where
// both meet at a corner blue is 1.
TEST(EdgesDetector, EdgesShowInTheirChannels) {
  constexpr std::size_t size = 32;
  // Builds an opaque grey square from value(x, y), with rows outermost so that texel y * size + x
  // holds value(x, y).
  const auto picture = [&](auto value) {
    Image image{size, size, {}};
    for (std::size_t y = 0; y < size; ++y) {
      for (std::size_t x = 0; x < size; ++x) {
        const float v = value(x, y);
        image.pixels.insert(image.pixels.end(), {v, v, v, 1.0f});
      }
    }
    return image;
  };
  const auto edges = [&](const Image& image) {
    const auto destination = upload(image);
    EdgesDetector(shared_queue(), {.details = 1.0f, .blur_radius = 0.0f, .radius = 1.0f, .edge_strength = 4.0f},
                  upload(image), destination)
        .process();
    return read_floats(destination);
  };
  // Scans channel k of every texel starting from 0, so a channel that never rises above 0 reports
  // exactly 0.
  const auto max_of = [](const std::vector<float>& out, std::size_t k) {
    float m = 0.0f;
    for (std::size_t i = k; i < out.size(); i += 4) m = std::max(m, out[i]);
    return m;
  };
  // A step from 0 to 0.8 at x = 16 must light red somewhere, while green and blue must stay
  // exactly 0 everywhere.
  const auto vertical = edges(picture([](std::size_t x, std::size_t) { return x < size / 2 ? 0.0f : 0.8f; }));
  EXPECT_GT(max_of(vertical, 0), 0.1f);
  EXPECT_EQ(max_of(vertical, 1), 0.0f);
  EXPECT_EQ(max_of(vertical, 2), 0.0f);
  const auto horizontal = edges(picture([](std::size_t, std::size_t y) { return y < size / 2 ? 0.0f : 0.8f; }));
  EXPECT_EQ(max_of(horizontal, 0), 0.0f);
  EXPECT_GT(max_of(horizontal, 1), 0.1f);
  // The bright top-left quadrant has a vertical and a horizontal step meeting at (16, 16).
  const auto corner = edges(picture([](std::size_t x, std::size_t y) {
    return x < size / 2 && y < size / 2 ? 0.8f : 0.0f;
  }));
  EXPECT_EQ(max_of(corner, 2), 1.0f);
}

// One-texel rows and columns, and inputs that are not finite, give a finite map.
TEST(EdgesDetector, ThinAndNonFinitePicturesGiveFiniteMaps) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {-1.0f, 1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.25f};
  // A 1x7 or 7x1 picture takes each of the seven values once, and a 1x1 picture takes only -1.
  for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{1, 7}, {7, 1}, {1, 1}}) {
    Image source{width, height, {}};
    for (std::size_t i = 0; i < width * height; ++i) {
      const float v = values[i % values.size()];
      source.pixels.insert(source.pixels.end(), {v, v, v, 1.0f});
    }
    const auto destination = upload(source);
    EdgesDetector(shared_queue(), {.details = 0.0f, .blur_radius = 3.0f}, upload(source), destination).process();
    // Stops at the first non-finite float and reports which shape produced it.
    for (const float v : read_floats(destination)) ASSERT_TRUE(std::isfinite(v)) << width << "x" << height;
  }
}

TEST(EdgesDetector, PreBlurRadiusFollowsDetails) {
  // The comparisons are exact: details 1 gives 1, 0 gives 16, 2 gives 0, and NaN gives 0 rather
  // than NaN.
  EXPECT_EQ(EdgesDetector::pre_blur_radius(1.0f), 1.0f);
  EXPECT_EQ(EdgesDetector::pre_blur_radius(0.0f), 16.0f);
  EXPECT_EQ(EdgesDetector::pre_blur_radius(2.0f), 0.0f);
  EXPECT_EQ(EdgesDetector::pre_blur_radius(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

}  // namespace
