// Line morphology on the OpenCL queue, against OpenCV and the model.

#include "velmarin/gpu/morphology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <random>

#include "opencl_test_support.h"
#include "sampling_reference.h"
#include "velmarin/gpu/kernel_names.h"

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
// At one size the passes run on buffer lines; they give, bit for bit, what
// the passes on textures give through the 16-bit texture between them, for
// values 16 bits do not hold, past their range and not finite.
TEST(Morphology, TheLinePassesEqualTheTexturePasses) {
  const float inf = std::numeric_limits<float>::infinity();
  Image source = velmarin::testing::pattern_image(23, 13, 32);
  const float odd[] = {7e4f, -1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 0.1234567f};
  for (std::size_t i = 0; i < source.pixels.size(); i += 11) source.pixels[i] = odd[(i / 11) % 6];
  struct Case {
    const char* name;
    const char* kernel;
    std::function<void(const std::shared_ptr<velmarin::TextureHolder>&)> run;
  };
  const Case cases[] = {
      {"dilate", velmarin::kernel_names::dilate,
       [](const auto& t) { velmarin::DilateKernel(shared_queue(), t, t, 2, 2).process(); }},
      {"erode", velmarin::kernel_names::erode,
       [](const auto& t) { velmarin::ErodeKernel(shared_queue(), t, t, 2, 2).process(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = upload(source);
    c.run(lines);
    const auto textures = upload(source);
    velmarin::TextureDesc half = textures->get_desc();
    half.pixel_format = velmarin::TextureDesc::rgba16float;
    const auto across = velmarin::TextureHolder::Make(shared_queue(), half);
    velmarin::Function pass(shared_queue(), c.kernel, true);
    const auto run = [&](const auto& from, const auto& to, velmarin::math::int2 step) {
      pass.execute([&](velmarin::CommandEncoder& encoder) {
        encoder.set_arguments(velmarin::CommandEncoder::kSourceArgument, from, to, std::int32_t{2}, step);
        return velmarin::CommandEncoder::Size::From(to);
      });
    };
    for (int i = 0; i < 2; ++i) {
      run(textures, across, velmarin::math::int2{{1, 0}});
      run(across, textures, velmarin::math::int2{{0, 1}});
    }
    const std::vector<float> expected = read_floats(textures);
    const std::vector<float> out = read_floats(lines);
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(velmarin::testing::bits(out[i]), velmarin::testing::bits(expected[i])) << i;
    }
  }
}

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

namespace {

// CIELAB of an sRGB-encoded colour (D65), as the kernels' IMPrgb2lab.
std::array<double, 3> lab(const float* rgb) {
  double c[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = rgb[k] > 0.04045 ? std::pow((rgb[k] + 0.055) / 1.055, 2.4) : rgb[k] / 12.92;
  }
  const double xyz[3] = {c[0] * 41.24 + c[1] * 35.76 + c[2] * 18.05, c[0] * 21.26 + c[1] * 71.52 + c[2] * 7.22,
                         c[0] * 1.93 + c[1] * 11.92 + c[2] * 95.05};
  const double white[3] = {95.047, 100.0, 108.883};
  double f[3];
  for (int k = 0; k < 3; ++k) {
    const double t = xyz[k] / white[k];
    f[k] = t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
  }
  return {116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])};
}

// The a and b means of the 2 size + 1 taps around texel i of a line of
// colours (RGBA, four floats a texel), each tap clamped to the line.
std::array<double, 2> tap_mean(const float* line, int length, int i, int size) {
  double a = 0.0;
  double b = 0.0;
  for (int j = -size; j <= size; ++j) {
    const auto l = lab(&line[static_cast<std::size_t>(std::clamp(i + j, 0, length - 1)) * 4]);
    a += l[1];
    b += l[2];
  }
  return {a / (2 * size + 1), b / (2 * size + 1)};
}

// On a single row the vertical pass sees one colour per column, so the result
// is the horizontal line mean: the centre's L*, the mean a and b of the line
// (clamped to the row), the centre's alpha.
TEST(Morphology, SaturationAverageKeepsLightnessAndAveragesColour) {
  constexpr int width = 12;
  constexpr int size = 2;
  Image row{width, 1, {}};
  for (int x = 0; x < width; ++x) {
    // Muted colours, so the averaged colour stays inside the gamut; alphas
    // in eighths pass the 16-bit working texture exactly.
    row.pixels.insert(row.pixels.end(), {0.45f + 0.02f * (x % 5), 0.5f - 0.015f * (x % 3), 0.4f + 0.01f * x,
                                         0.125f * (x % 9)});
  }
  const auto out = filtered<velmarin::SaturationAverage>(row, size, 1);
  for (int x = 0; x < width; ++x) {
    SCOPED_TRACE(testing::Message() << "texel " << x);
    const auto [a, b] = tap_mean(row.pixels.data(), width, x, size);
    const auto got = lab(&out[static_cast<std::size_t>(x) * 4]);
    const auto centre = lab(&row.pixels[static_cast<std::size_t>(x) * 4]);
    // The 16-bit working texture between the passes keeps about 3 decimal
    // digits of each colour; L*, a and b span about 100.
    EXPECT_NEAR(got[0], centre[0], 0.1);
    EXPECT_NEAR(got[1], a, 0.1);
    EXPECT_NEAR(got[2], b, 0.1);
    EXPECT_EQ(out[static_cast<std::size_t>(x) * 4 + 3], row.pixels[static_cast<std::size_t>(x) * 4 + 3]);
  }
}

// A line shorter than the taps: those past an end count as copies of that
// end's texel, so every size has its own mean, and sizes past any int take
// the two ends half each. Rows and columns alike (the pass across a
// one-texel line changes nothing).
TEST(Morphology, SaturationAverageTakesTheMeanOfEveryTapOnShortLines) {
  // Colours of like lightness and moderate chroma: a mean colour under any
  // centre's lightness stays inside the gamut.
  const float colours[][4] = {{0.62f, 0.42f, 0.40f, 1.0f},
                              {0.40f, 0.56f, 0.44f, 0.5f},
                              {0.44f, 0.46f, 0.64f, 0.25f},
                              {0.58f, 0.52f, 0.34f, 0.75f},
                              {0.42f, 0.50f, 0.58f, 0.125f}};
  std::vector<std::size_t> sizes = {1, 2, 3, 4, 5, 6, 7, 8};
  constexpr std::size_t kPastInt = std::size_t{1} << 31;
  sizes.insert(sizes.end(), {kPastInt, std::numeric_limits<std::size_t>::max()});
  for (const int length : {1, 2, 3, 5}) {
    for (const bool rows : {true, false}) {
      Image line{rows ? static_cast<std::size_t>(length) : 1u, rows ? 1u : static_cast<std::size_t>(length), {}};
      for (int i = 0; i < length; ++i) line.pixels.insert(line.pixels.end(), colours[i], colours[i] + 4);
      const auto first = lab(colours[0]);
      const auto last = lab(colours[length - 1]);
      for (const std::size_t size : sizes) {
        SCOPED_TRACE(testing::Message() << (rows ? "row" : "column") << " of " << length << ", size " << size);
        const auto out = filtered<velmarin::SaturationAverage>(line, size, 1);
        for (int i = 0; i < length; ++i) {
          // The texels between the ends weigh length / 2^32 at most past an int.
          const auto [a, b] = size < kPastInt ? tap_mean(line.pixels.data(), length, i, static_cast<int>(size))
                                              : std::array{(first[1] + last[1]) / 2, (first[2] + last[2]) / 2};
          const auto got = lab(&out[static_cast<std::size_t>(i) * 4]);
          // Single-precision CIELAB conversions each way: a few thousandths of
          // units that span about 100.
          EXPECT_NEAR(got[0], lab(colours[i])[0], 0.01) << "texel " << i;
          EXPECT_NEAR(got[1], a, 0.01) << "texel " << i;
          EXPECT_NEAR(got[2], b, 0.01) << "texel " << i;
          EXPECT_EQ(out[static_cast<std::size_t>(i) * 4 + 3], colours[i][3]) << "texel " << i;
        }
      }
    }
  }
}

}  // namespace
