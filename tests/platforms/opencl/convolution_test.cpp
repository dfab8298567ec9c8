// The separable filters against OpenCV and the double-precision model.

#include "velmarin/gpu/convolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <random>

#include "filter_models.h"
#include "opencl_test_support.h"
#include "sampling_reference.h"
#include "velmarin/gpu/function.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"

namespace {

using velmarin::GaussianBlur;
using velmarin::UnaryKernel;
using velmarin::testing::Image;
using velmarin::testing::read_floats;
using velmarin::testing::shared_queue;
using velmarin::testing::upload;

// Channel `k` of an image as a double matrix.
cv::Mat channel(const Image& image, std::size_t k) {
  cv::Mat m(static_cast<int>(image.height), static_cast<int>(image.width), CV_64F);
  for (std::size_t i = 0; i < image.width * image.height; ++i) m.at<double>(static_cast<int>(i)) = image.pixels[i * 4 + k];
  return m;
}

void expect_channel_near(const std::vector<float>& out, std::size_t k, const cv::Mat& expected, double tolerance) {
  double worst = 0.0;
  for (int i = 0; i < static_cast<int>(expected.total()); ++i) {
    worst = std::max(worst, std::abs(out[static_cast<std::size_t>(i) * 4 + k] - expected.at<double>(i)));
  }
  EXPECT_LE(worst, tolerance) << "channel " << k;
}

// A filter whose every channel and direction has the given weights; the user
// data only has to be present for the weights to be built.
UnaryKernel::Options fixed_weights(const std::vector<float>& weights, std::int32_t edge_mode) {
  const UnaryKernel::WeightFunction function = [weights](int, std::vector<float>& w,
                                                         const std::optional<velmarin::FilterParameters>&) {
    w = weights;
    return 1.0f;
  };
  return {function, function, velmarin::GaussianBlurOptions{}, 1.0f, edge_mode};
}

// Uneven weights, so a reversed or shifted list shows.
const std::vector<float> kUneven = {0.05f, 0.1f, 0.3f, 0.2f, 0.15f, 0.12f, 0.08f};

TEST(SeparableConvolution, MatchesSepFilter2DInEveryEdgeMode) {
  const Image source = velmarin::testing::pattern_image(64, 48, 11);
  struct Case {
    std::int32_t mode;
    int border;
  };
  const Case cases[] = {{velmarin::edge_clamp, cv::BORDER_REPLICATE},
                        {velmarin::edge_border, cv::BORDER_CONSTANT},
                        {velmarin::edge_mirror, cv::BORDER_REFLECT_101}};
  cv::Mat kernel(static_cast<int>(kUneven.size()), 1, CV_64F);
  for (std::size_t i = 0; i < kUneven.size(); ++i) kernel.at<double>(static_cast<int>(i)) = kUneven[i];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "edge mode " << c.mode);
    const auto destination = upload(source);
    UnaryKernel filter(shared_queue(), upload(source), destination, fixed_weights(kUneven, c.mode), {});
    filter.process();
    const std::vector<float> out = read_floats(destination);
    for (std::size_t k = 0; k < 4; ++k) {
      cv::Mat expected;
      cv::sepFilter2D(channel(source, k), expected, CV_64F, kernel, kernel, cv::Point(-1, -1), 0.0, c.border);
      expect_channel_near(out, k, expected, 1e-5);
    }
  }
}

TEST(GaussianBlur, MatchesOpenCvGaussianBlur) {
  const Image source = velmarin::testing::pattern_image(64, 48, 12);
  for (const float radius : {1.0f, 4.0f, 10.0f, 17.0f}) {
    SCOPED_TRACE(testing::Message() << "radius " << radius);
    const auto destination = upload(Image{64, 48, std::vector<float>(64 * 48 * 4, 9.0f)});
    GaussianBlur blur(shared_queue(), upload(source), destination, radius);
    blur.process();
    const std::vector<float> out = read_floats(destination);
    const int taps = blur.row_count(0);
    for (std::size_t k = 0; k < 3; ++k) {
      cv::Mat expected;
      cv::GaussianBlur(channel(source, k), expected, cv::Size(taps, taps), radius / 2.0, radius / 2.0,
                       cv::BORDER_REPLICATE);
      expect_channel_near(out, k, expected, 1e-5);
    }
    // The one-radius form leaves alpha as the source has it.
    for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], source.pixels[i]) << i;
  }
}

// An impulse spreads into a symmetric footprint that keeps its energy.
TEST(GaussianBlur, ImpulseKeepsItsEnergySymmetrically) {
  constexpr int size = 64;
  constexpr int centre = 32;
  Image impulse{size, size, std::vector<float>(size * size * 4, 0.0f)};
  impulse.pixels[(centre * size + centre) * 4] = 1.0f;
  for (const float radius : {1.0f, 4.0f, 10.0f, 17.0f}) {
    SCOPED_TRACE(testing::Message() << "radius " << radius);
    const auto destination = upload(impulse);
    GaussianBlur(shared_queue(), upload(impulse), destination, radius).process();
    const std::vector<float> out = read_floats(destination);
    const auto at = [&](int x, int y) { return static_cast<double>(out[static_cast<std::size_t>(y * size + x) * 4]); };
    double sum = 0.0;
    for (int i = 0; i < size * size; ++i) sum += out[static_cast<std::size_t>(i) * 4];
    EXPECT_NEAR(sum, 1.0, 1e-5);
    for (int d = 1; d < 20; ++d) {
      EXPECT_NEAR(at(centre + d, centre), at(centre - d, centre), 1e-7) << d;
      EXPECT_NEAR(at(centre, centre + d), at(centre, centre - d), 1e-7) << d;
    }
  }
}

// A flat picture stays flat at full and at reduced plane sizes.
TEST(GaussianBlur, FlatPictureStaysFlat) {
  const Image flat{64, 64, std::vector<float>(64 * 64 * 4, 0.37f)};
  for (const float radius : {4.0f, 17.0f, 40.0f, 200.0f}) {
    SCOPED_TRACE(testing::Message() << "radius " << radius);
    const auto destination = upload(flat);
    GaussianBlur(shared_queue(), upload(flat), destination, radius).process();
    for (const float v : read_floats(destination)) ASSERT_NEAR(v, 0.37, 1e-5);
  }
}

// Radius 0 into another texture copies every channel bit for bit.
TEST(GaussianBlur, RadiusZeroCopiesIntoADistinctDestination) {
  const Image source = velmarin::testing::pattern_image(9, 5, 13);
  const auto destination = upload(Image{9, 5, std::vector<float>(9 * 5 * 4, 9.0f)});
  GaussianBlur(shared_queue(), upload(source), destination, {0.0f, 0.0f, 0.0f, 0.0f}).process();
  const std::vector<float> out = read_floats(destination);
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(velmarin::testing::bits(out[i]), velmarin::testing::bits(source.pixels[i])) << i;
  }
}

// Inputs that are not finite come out finite from every filter.
TEST(GaussianBlur, NonFiniteInputsComeOutFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {-1.0f, 1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  Image source{values.size(), 3, {}};
  for (int row = 0; row < 3; ++row) {
    for (const float v : values) source.pixels.insert(source.pixels.end(), {v, v, v, v});
  }
  for (const float radius : {0.0f, 2.0f, 40.0f}) {
    const auto destination = upload(source);
    GaussianBlur(shared_queue(), upload(source), destination, {radius, radius, radius, radius}).process();
    for (const float v : read_floats(destination)) ASSERT_TRUE(radius == 0.0f || std::isfinite(v)) << radius;
  }
}

// The two convolution kernels run on a plane that sits between guard bands of
// NaN in one buffer: a read past the plane would bring NaN in. Every plane
// shape, edge mode and weight count matches the model.
TEST(SeparableConvolution, KernelsStayInsideThePlane) {
  std::mt19937 engine(5);
  std::uniform_real_distribution<float> value(-1.0f, 2.0f);
  const std::pair<int, int> shapes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 2}, {10, 10}};
  for (const auto& [width, height] : shapes) {
    for (const std::int32_t mode : {velmarin::edge_clamp, velmarin::edge_border, velmarin::edge_mirror}) {
      for (const int count : {1, 3, 7, 39}) {
        for (const int axis : {0, 1}) {
          SCOPED_TRACE(testing::Message() << width << "x" << height << " mode " << mode << " count " << count
                                          << " axis " << axis);
          const std::size_t elements = static_cast<std::size_t>(width * height);
          velmarin::reference::Plane in{width, height, {}};
          std::vector<float> plane;
          for (std::size_t i = 0; i < elements; ++i) {
            plane.push_back(value(engine));
            in.values.push_back(plane.back());
          }
          std::vector<float> weights(static_cast<std::size_t>(count));
          for (float& w : weights) w = value(engine);
          const velmarin::testing::GuardedPlanes planes(plane);
          const auto weight_buffer = velmarin::MemoryHolder::Make(shared_queue(), weights.data(), weights.size() * 4, 1);
          velmarin::Function kernel(shared_queue(),
                                    axis == 0 ? velmarin::kernel_names::convolve_horizontal
                                              : velmarin::kernel_names::convolve_vertical,
                                    true);
          kernel.execute([&](velmarin::CommandEncoder& encoder) {
            encoder.set_arguments(0, planes.input(), planes.output(), width, height, weight_buffer, count, mode, 0);
            return velmarin::CommandEncoder::Size{static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                                                  1};
          });
          const std::vector<float> result = planes.output_values();
          const std::vector<double> w(weights.begin(), weights.end());
          const auto model = velmarin::reference::convolve(in, w, axis, mode);
          for (std::size_t i = 0; i < elements; ++i) {
            ASSERT_TRUE(std::isfinite(result[i])) << i;
            EXPECT_NEAR(result[i], model.values[i], 1e-5) << i;
          }
        }
      }
    }
  }
}

// The box blurs on a plane between guard bands of NaN, against the model:
// radius 0 copies, 1 and 5 average, a radius of the line's length or more (up
// to the largest int, which must not cost its length in steps) takes in the
// extended ends, and a negative radius copies. The NaN in every plane counts as
// 0 and does not reach the rest of its line. Nothing past the plane is written.
TEST(BoxBlur, MatchesTheModelAtEveryRadius) {
  std::mt19937 engine(9);
  std::uniform_real_distribution<float> value(-1.0f, 2.0f);
  const std::pair<int, int> shapes[] = {{9, 6}, {1, 5}, {6, 1}};
  const int radii[] = {0, 1, 5, 6, 9, 40, std::numeric_limits<int>::max(), -3};
  for (const auto& [width, height] : shapes) {
    for (const int axis : {0, 1}) {
      for (const int radius : radii) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " axis " << axis << " radius " << radius);
        velmarin::reference::Plane in{width, height, {}};
        std::vector<float> plane;
        for (int i = 0; i < width * height; ++i) {
          plane.push_back(i == 2 ? std::numeric_limits<float>::quiet_NaN() : value(engine));
          in.values.push_back(plane.back());
        }
        const velmarin::testing::GuardedPlanes planes(plane);
        velmarin::Function(shared_queue(),
                           axis == 0 ? velmarin::kernel_names::box_blur_horizontal
                                     : velmarin::kernel_names::box_blur_vertical,
                           true)
            .execute([&](velmarin::CommandEncoder& encoder) {
              encoder.set_arguments(0, planes.input(), planes.output(), width, height, radius);
              // One work item per line across the blur.
              return velmarin::CommandEncoder::Size{static_cast<std::size_t>(axis == 0 ? height : width), 1, 1};
            });
        const std::vector<float> result = planes.output_values();
        const auto model = velmarin::reference::box_blur(in, radius, axis);
        for (std::size_t i = 0; i < result.size(); ++i) EXPECT_NEAR(result[i], model.values[i], 1e-5) << i;
        EXPECT_TRUE(planes.bands_intact());
      }
    }
  }
}

}  // namespace

namespace {

// Radius 0 of the B-spline weights is the one-entry list {1}: the identity,
// alpha of the one-radius form included.
TEST(OpticalResolution, RadiusZeroKeepsThePicture) {
  const Image source = velmarin::testing::pattern_image(11, 6, 14);
  const auto destination = upload(Image{11, 6, std::vector<float>(11 * 6 * 4, 9.0f)});
  velmarin::OpticalResolution(shared_queue(), 0.0f).process(upload(source), destination);
  const std::vector<float> out = read_floats(destination);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], source.pixels[i]) << i;
}

// Softening keeps a flat picture flat and the energy of an impulse.
TEST(OpticalResolution, SofteningKeepsEnergy) {
  constexpr int size = 32;
  Image impulse{size, size, std::vector<float>(size * size * 4, 0.25f)};
  impulse.pixels[(16 * size + 16) * 4] = 1.25f;
  for (const float radius : {1.0f, 3.5f}) {
    const auto destination = upload(impulse);
    velmarin::OpticalResolution(shared_queue(), radius).process(upload(impulse), destination);
    const std::vector<float> out = read_floats(destination);
    double sum = 0.0;
    for (int i = 0; i < size * size; ++i) sum += out[static_cast<std::size_t>(i) * 4];
    EXPECT_NEAR(sum, 0.25 * size * size + 1.0, 1e-3) << radius;
    EXPECT_NEAR(out[1], 0.25, 1e-6) << radius;
  }
}

// Alpha's one-tap identity needs no plane: it comes out as a plane through
// the identity would give it back, made finite like every filter read, into a
// distinct destination and in place.
TEST(OpticalResolution, AlphaComesBackFiniteWithoutAPlane) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float alpha;
    float expected;
  };
  const Case cases[] = {{0.3f, 0.3f}, {1.0f, 1.0f}, {-2.0f, -2.0f}, {1e30f, 65504.0f},
                        {inf, 65504.0f}, {-inf, -65504.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  Image source = velmarin::testing::pattern_image(7, 1, 3);
  for (std::size_t i = 0; i < 7; ++i) source.pixels[i * 4 + 3] = cases[i].alpha;
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "distinct destination");
    const auto from = upload(source);
    const auto destination = in_place ? from : upload(Image{7, 1, std::vector<float>(7 * 4, 9.0f)});
    velmarin::OpticalResolution(shared_queue(), 2.0f).process(from, destination);
    const std::vector<float> out = read_floats(destination);
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(out[i * 4 + 3], cases[i].expected) << "alpha " << cases[i].alpha;
      for (std::size_t c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(out[i * 4 + c])) << i << " " << c;
    }
  }
}

}  // namespace
