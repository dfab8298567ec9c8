// Line morphology on the OpenCL queue, against OpenCV and the model.

#include "velmarin/gpu/morphology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <random>

#include "opencl_test_support.h"
#include "sampling_reference.h"

namespace {

using velmarin::testing::Image;
using velmarin::testing::read_floats;
using velmarin::testing::shared_queue;
using velmarin::testing::upload;

// Eighths in [0, 1]: exact in the 16-bit working texture.
Image eighths(std::size_t width, std::size_t height, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> step(0, 8);
  Image image{width, height, std::vector<float>(width * height * 4)};
  for (float& v : image.pixels) v = static_cast<float>(step(engine)) / 8.0f;
  return image;
}

template <class Filter>
std::vector<float> filtered(const Image& source, std::size_t size, std::size_t iterations) {
  const auto destination = upload(Image{source.width, source.height, std::vector<float>(source.pixels.size(), 9.0f)});
  Filter(shared_queue(), upload(source), destination, size, iterations).process();
  return read_floats(destination);
}

TEST(Morphology, DilateAndErodeMatchOpenCv) {
  const std::pair<int, int> shapes[] = {{1, 1}, {1, 9}, {9, 1}, {17, 11}};
  for (const auto& [width, height] : shapes) {
    const Image source = eighths(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 31);
    cv::Mat planes(height, width, CV_32FC4, const_cast<float*>(source.pixels.data()));
    for (const int size : {0, 1, 3}) {
      for (const int iterations : {1, 2}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " size " << size << " iterations " << iterations);
        const cv::Mat element = cv::Mat::ones(2 * size + 1, 2 * size + 1, CV_8U);
        cv::Mat dilated;
        cv::Mat eroded;
        cv::dilate(planes, dilated, element, cv::Point(-1, -1), iterations, cv::BORDER_REPLICATE);
        cv::erode(planes, eroded, element, cv::Point(-1, -1), iterations, cv::BORDER_REPLICATE);
        const auto dilate = filtered<velmarin::DilateKernel>(source, static_cast<std::size_t>(size),
                                                             static_cast<std::size_t>(iterations));
        const auto erode = filtered<velmarin::ErodeKernel>(source, static_cast<std::size_t>(size),
                                                           static_cast<std::size_t>(iterations));
        for (std::size_t i = 0; i < dilate.size(); ++i) {
          ASSERT_EQ(dilate[i], dilated.ptr<float>()[i]) << i;
          ASSERT_EQ(erode[i], eroded.ptr<float>()[i]) << i;
        }
      }
    }
  }
}

// On equal sizes every texel reads its own line: a feature two texels from the
// end of a long row survives.
TEST(Morphology, LongRowsKeepTheirLastTexels) {
  constexpr std::size_t width = 5000;
  Image row{width, 1, std::vector<float>(width * 4, 0.0f)};
  row.pixels[4998 * 4] = 1.0f;
  const auto out = filtered<velmarin::DilateKernel>(row, 0, 1);
  EXPECT_EQ(out[4998 * 4], 1.0f);
  EXPECT_EQ(out[4997 * 4], 0.0f);
  EXPECT_EQ(out[4999 * 4], 0.0f);
}

// The start values clip: dilation never returns below 0, erosion never above 1.
TEST(Morphology, StartValuesClip) {
  const Image source{2, 1, {1.5f, -0.5f, 0.25f, 1.0f, -0.5f, 1.5f, 0.75f, 0.0f}};
  const auto dilate = filtered<velmarin::DilateKernel>(source, 0, 1);
  const auto erode = filtered<velmarin::ErodeKernel>(source, 0, 1);
  EXPECT_EQ(dilate, (std::vector<float>{1.5f, 0.0f, 0.25f, 1.0f, 0.0f, 1.5f, 0.75f, 0.0f}));
  EXPECT_EQ(erode, (std::vector<float>{1.0f, -0.5f, 0.25f, 1.0f, -0.5f, 1.0f, 0.75f, 0.0f}));
}

// With no iterations a distinct destination takes the source.
TEST(Morphology, NoIterationsCopies) {
  const Image source = eighths(6, 4, 32);
  EXPECT_EQ(filtered<velmarin::DilateKernel>(source, 2, 0), source.pixels);
}

// Inputs that are not finite come out finite from every line filter.
TEST(Morphology, NonFiniteInputsComeOutFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {-1.0f, 1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
  Image source{values.size(), 3, {}};
  for (int row = 0; row < 3; ++row) {
    for (const float v : values) source.pixels.insert(source.pixels.end(), {v, v, v, v});
  }
  for (const float v : filtered<velmarin::DilateKernel>(source, 1, 1)) ASSERT_TRUE(std::isfinite(v));
  for (const float v : filtered<velmarin::ErodeKernel>(source, 1, 1)) ASSERT_TRUE(std::isfinite(v));
  for (const float v : filtered<velmarin::SaturationAverage>(source, 1, 1)) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
