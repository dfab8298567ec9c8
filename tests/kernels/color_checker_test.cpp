// The colour-checker chart kernel on OpenCL: which patch each texel shows,
// and the L*a*b* conversion against a double-precision model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "monitor_test_support.h"
#include "velmarin/gpu/function.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/memory.h"

namespace velmarin {
namespace {

using testing::make_like;
using testing::make_uniform_frame;
using testing::Pixel;
using testing::read_pixels;
using testing::shared_queue;

// CIE L*a*b* (D65) to clamped sRGB-encoded RGB, in double precision.
std::array<double, 3> lab_to_rgb(double l, double a, double b) {
  const double fy = (l + 16.0) / 116.0;
  const double f[3] = {a / 500.0 + fy, fy, fy - b / 200.0};
  const double white[3] = {95.047, 100.0, 108.883};
  double xyz[3];
  for (int i = 0; i < 3; ++i) {
    const double cube = f[i] * f[i] * f[i];
    xyz[i] = (cube > 0.008856 ? cube : (f[i] - 16.0 / 116.0) / 7.787) * white[i] / 100.0;
  }
  const double m[3][3] = {{3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};
  std::array<double, 3> rgb{};
  for (int i = 0; i < 3; ++i) {
    const double c = m[i][0] * xyz[0] + m[i][1] * xyz[1] + m[i][2] * xyz[2];
    const double encoded = c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
    rgb[static_cast<std::size_t>(i)] = std::clamp(encoded, 0.0, 1.0);
  }
  return rgb;
}

// The chart of `map` (rows x cols patches, L*a*b*) drawn over a width x height frame.
std::vector<Pixel> draw(const std::vector<float>& map, int rows, int cols, std::size_t width, std::size_t height) {
  const auto source = make_uniform_frame(width, height, {0.5f, 0.5f, 0.5f, 0.5f});
  const auto destination = make_like(source);
  // A buffer cannot be empty; an empty chart still binds one patch.
  std::vector<float> bound = map.empty() ? std::vector<float>(3, 50.0f) : map;
  auto color_map = MemoryHolder::Make(shared_queue(), bound.data(), bound.size() * sizeof(float),
                                      TextureDesc::read_write);
  Kernel kernel(shared_queue(), kernel_names::color_checker, source, destination);
  kernel.encode_functor = [color_map, rows, cols](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, color_map, std::int32_t{rows}, std::int32_t{cols});
    return CommandEncoder::Size{};
  };
  kernel.process();
  return read_pixels(destination);
}

std::vector<float> flattened(const std::vector<std::vector<math::float3>>& chart) {
  std::vector<float> map;
  for (const auto& row : chart) {
    for (const math::float3& p : row) map.insert(map.end(), {p(0), p(1), p(2)});
  }
  return map;
}

void expect_patch(const Pixel& texel, const math::float3& lab) {
  const std::array<double, 3> rgb = lab_to_rgb(lab(0), lab(1), lab(2));
  // Float powf and cube roots against double: 1e-5 on values in [0, 1].
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(texel[c], rgb[c], 1e-5) << "channel " << c;
  EXPECT_EQ(texel[3], 1.0f);
}

TEST(ColorCheckerKernel, EachTexelShowsThePatchAtItsCentre) {
  constexpr std::size_t kWidth = 600;
  constexpr std::size_t kHeight = 400;
  const std::vector<Pixel> out = draw(flattened(color_checker_cc24), 4, 6, kWidth, kHeight);
  ASSERT_EQ(out.size(), kWidth * kHeight);
  struct Case {
    std::size_t px, py, row, col;
  };
  // Row 0 at the largest y; the edge rows fall on the edge patches, the top
  // texel row (py 0) on the last chart row.
  const Case cases[] = {{0, 399, 0, 0}, {599, 1, 3, 5}, {0, 0, 3, 0},    {599, 399, 0, 5},
                        {100, 299, 1, 1}, {99, 300, 0, 0}, {300, 200, 1, 3}, {299, 199, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "texel (" << c.px << ", " << c.py << ")");
    expect_patch(out[c.py * kWidth + c.px], color_checker_cc24[c.row][c.col]);
  }
}

TEST(ColorCheckerKernel, AnEmptyChartIsOpaqueBlack) {
  for (const auto& [rows, cols] : {std::pair{0, 6}, {4, 0}, {0, 0}}) {
    SCOPED_TRACE(::testing::Message() << rows << " x " << cols);
    const std::vector<Pixel> out = draw({}, rows, cols, 8, 4);
    for (const Pixel& p : out) EXPECT_EQ(p, (Pixel{0.0f, 0.0f, 0.0f, 1.0f}));
  }
}

TEST(ColorCheckerKernel, LabConversionMatchesTheModel) {
  // Reference points, then one patch per chart cell of every table.
  EXPECT_NEAR(lab_to_rgb(100, 0, 0)[0], 1.0, 0.001);
  EXPECT_NEAR(lab_to_rgb(50, 0, 0)[1], 0.466, 0.001);
  EXPECT_EQ(lab_to_rgb(0, 0, 0)[2], 0.0);
  std::vector<math::float3> patches = {{100.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
                                       {5.0f, 0.0f, 0.0f},   {60.0f, 90.0f, -90.0f}};
  for (const auto* chart : {&color_checker_sg140, &color_checker_sg96, &color_checker_cc24}) {
    for (const auto& row : *chart) patches.insert(patches.end(), row.begin(), row.end());
  }
  std::vector<float> map;
  for (const math::float3& p : patches) map.insert(map.end(), {p(0), p(1), p(2)});
  const int count = static_cast<int>(patches.size());
  const std::vector<Pixel> out = draw(map, 1, count, patches.size(), 1);
  for (std::size_t i = 0; i < patches.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "patch " << i);
    expect_patch(out[i], patches[i]);
  }
  EXPECT_NEAR(out[0][0], 1.0f, 0.001f);
  EXPECT_NEAR(out[1][1], 0.466f, 0.001f);
  EXPECT_EQ(out[2][2], 0.0f);
}

}  // namespace
}  // namespace velmarin
