// The clipping monitor on the GPU (OpenCL), alone and after the false-colour
// monitor as the Post chain runs them.

#include "velmarin/kernels/clipping_colors_kernel.h"

#include <gtest/gtest.h>

#include <vector>

#include "monitor_test_support.h"
#include "velmarin/gpu/filter.h"
#include "velmarin/kernels/false_colors_kernel.h"
#include "velmarin/states/film.h"

namespace velmarin {
namespace {

using testing::make_frame;
using testing::make_like;
using testing::Pixel;
using testing::read_pixels;
using testing::shared_queue;

constexpr Pixel kBlue{0.0f, 0.0f, 1.0f, 0.0f};
constexpr Pixel kRed{1.0f, 0.0f, 0.0f, 0.0f};
constexpr Pixel kUnchanged{-1.0f, -1.0f, -1.0f, -1.0f};

struct Case {
  Pixel in;
  Pixel expected;  // colour only: alpha always stays the input's
};

void run_cases(ClippingColorsKernel::Thresholds thresholds, const std::vector<Case>& cases) {
  std::vector<Pixel> pixels;
  for (const Case& c : cases) pixels.push_back(c.in);
  const auto source = make_frame(pixels.size(), 1, pixels);
  const auto destination = make_like(source);
  ClippingColorsKernel stage(shared_queue(), source, destination);
  stage.set_thresholds(thresholds);
  stage.process();
  const std::vector<Pixel> out = read_pixels(destination);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Pixel& in = cases[i].in;
    Pixel expected = cases[i].expected == kUnchanged ? in : cases[i].expected;
    expected[3] = in[3];
    EXPECT_EQ(out[i], expected) << "case " << i << " (" << in[0] << ", " << in[1] << ", " << in[2] << ")";
  }
}

Pixel grey(float value, float alpha = 1.0f) { return {value, value, value, alpha}; }

// With the product's thresholds (5/255 and 250/255), a grey exactly at a
// threshold is marked; one a little inside is not.
TEST(ClippingColors, ThresholdsAreInclusive) {
  const states::ClippingColors settings;
  run_cases({settings.low, settings.high},
            {
                {grey(5.0f / 255.0f, 0.5f), kBlue},
                {grey(250.0f / 255.0f, 0.25f), kRed},
                {grey(5.0f / 255.0f + 1e-4f), kUnchanged},
                {grey(250.0f / 255.0f - 1e-4f, 0.75f), kUnchanged},
                {grey(0.0f), kBlue},
                {grey(-1.0f, 0.0f), kBlue},
                {grey(1.0f), kRed},
                {grey(4.0f, 2.0f), kRed},
                {grey(0.5f, 0.3f), kUnchanged},
                {{1.0f, 0.0f, 0.0f, 1.0f}, kUnchanged},          // luma 0.299
                {{0.0f, 0.0f, 0.17f, 1.0f}, kBlue},              // luma 0.01938
                {{1.0f, 1.0f, 0.9f, 0.6f}, kRed},                // luma 0.9886
                {{1.0f, 1.0f, 0.8f, 0.6f}, kUnchanged},          // luma 0.9772
                {{1.0f, 1.0f, 0.0f, 1.0f}, kUnchanged},          // luma 0.886
            });
}

// Thresholds that meet leave nothing unmarked, and blue wins.
TEST(ClippingColors, PixelMeetingBothThresholdsIsBlue) {
  run_cases({0.5f, 0.5f}, {{grey(0.5f), kBlue}, {grey(0.4f), kBlue}, {grey(0.6f), kRed}});
  run_cases({0.6f, 0.4f}, {{grey(0.5f), kBlue}, {grey(0.3f), kBlue}, {grey(0.7f), kRed}});
}

// As in the Post chain with both monitors on: the clipping stage reads the
// false-colour output, so the source's black and white no longer show as
// clipped, while thresholds around a palette colour's luma mark it.
TEST(ClippingColors, MarksTheFalseColourOutputWhenBothMonitorsRun) {
  const std::vector<Pixel> pixels = {grey(0.0f), grey(1.0f), grey(0.5f), grey(-0.2f, 0.5f)};
  const auto source = make_frame(pixels.size(), 1, pixels);

  auto run = [&](ClippingColorsKernel::Thresholds thresholds) {
    const auto destination = make_like(source);
    Filter post(shared_queue(), source, destination);
    auto false_colors = std::make_shared<FalseColorsKernel>(shared_queue(), FalseColorsKernel::Options{false});
    auto clipping = std::make_shared<ClippingColorsKernel>(shared_queue());
    clipping->set_thresholds(thresholds);
    post.add(false_colors, true, false).add(clipping, true, true);
    post.process();
    return read_pixels(destination);
  };

  const auto zone_colour = [](std::size_t zone, float alpha) {
    const math::float3& c = false_color_palette.at(zone);
    return Pixel{c[0], c[1], c[2], alpha};
  };
  const states::ClippingColors settings;
  EXPECT_EQ(run({settings.low, settings.high}),
            (std::vector<Pixel>{zone_colour(0, 1.0f), zone_colour(15, 1.0f), zone_colour(7, 1.0f),
                                zone_colour(0, 0.5f)}));

  // Zone 0's colour has luma 0.2130, zone 15's 0.3036, zone 7's 0.6194.
  Pixel blue = kBlue, red = kRed, blue_half = kBlue;
  blue[3] = red[3] = 1.0f;
  blue_half[3] = 0.5f;
  EXPECT_EQ(run({0.22f, 0.30f}), (std::vector<Pixel>{blue, red, red, blue_half}));
}

}  // namespace
}  // namespace velmarin
