// The false-colour monitor on the GPU (OpenCL): zones against the luminance
// formula, and the legend drawn into frames of common sizes.

#include "velmarin/kernels/false_colors_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "monitor_test_support.h"

namespace velmarin {
namespace {

using testing::make_frame;
using testing::make_like;
using testing::make_uniform_frame;
using testing::palette_zone;
using testing::Pixel;
using testing::read_pixels;
using testing::shared_queue;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The zone of every pixel of a one-row frame, through the stage.
std::vector<Pixel> run_zones(const std::vector<Pixel>& pixels, bool scale_enabled = false) {
  const auto source = make_frame(pixels.size(), 1, pixels);
  const auto destination = make_like(source);
  FalseColorsKernel stage(shared_queue(), {.scale_enabled = scale_enabled});
  stage.process(source, destination);
  return read_pixels(destination);
}

void expect_zone(const Pixel& out, int zone, float alpha, const char* what) {
  const math::float3& colour = false_color_palette.at(static_cast<std::size_t>(zone));
  EXPECT_EQ(out, (Pixel{colour[0], colour[1], colour[2], alpha})) << what << ": expected zone " << zone
                                                                   << ", got zone " << palette_zone(out);
}

// Grey k/15 is zone k for every k, white included, even though the weights'
// float sum falls short of 1; a grey just below an edge stays beneath it.
TEST(FalseColors, GreyStepsLandInTheirZone) {
  std::vector<Pixel> pixels;
  for (int k = 0; k <= 15; ++k) {
    const float grey = static_cast<float>(k) / 15.0f;
    pixels.push_back({grey, grey, grey, 0.0625f * static_cast<float>(k)});
  }
  for (int k = 1; k <= 15; ++k) {
    const float grey = static_cast<float>(k) / 15.0f - 1e-6f;
    pixels.push_back({grey, grey, grey, 1.0f});
  }
  const std::vector<Pixel> out = run_zones(pixels);
  for (int k = 0; k <= 15; ++k) {
    SCOPED_TRACE(::testing::Message() << "grey " << k << "/15");
    expect_zone(out[static_cast<std::size_t>(k)], k, 0.0625f * static_cast<float>(k), "exact step");
    if (k > 0) expect_zone(out[static_cast<std::size_t>(15 + k)], k - 1, 1.0f, "just below the step");
  }
}

// Zones follow 0.2125 R + 0.7154 G + 0.0721 B; everything below 1/15 (negatives
// and minus infinity included) is zone 0, everything from 1.0 up is zone 15.
TEST(FalseColors, ZonesFollowTheLuminanceWeights) {
  struct Case {
    Pixel in;
    int zone;
  };
  const std::vector<Case> fixed = {
      {{1.0f, 0.0f, 0.0f, 1.0f}, 3},         {{0.0f, 1.0f, 0.0f, 0.5f}, 10},
      {{0.0f, 0.0f, 1.0f, 0.25f}, 1},        {{-0.5f, -0.5f, -0.5f, 1.0f}, 0},
      {{-kInfinity, 0.5f, 0.5f, 1.0f}, 0},   {{-1e30f, 0.0f, 0.0f, 1.0f}, 0},
      {{1.5f, 1.5f, 1.5f, 1.0f}, 15},        {{1e30f, 1e30f, 1e30f, 1.0f}, 15},
      {{kInfinity, 0.0f, 0.0f, 0.75f}, 15},  {{0.0f, 1.2f, 0.0f, 1.0f}, 12},
  };
  std::vector<Pixel> pixels;
  std::vector<int> zones;
  for (const Case& c : fixed) pixels.push_back(c.in), zones.push_back(c.zone);
  // A grid of colours, against the formula in double precision; colours too
  // close to a zone edge for float rounding to be irrelevant are left out.
  const float values[] = {-0.2f, 0.0f, 0.03f, 0.18f, 0.41f, 0.5f, 0.77f, 0.93f, 1.0f, 1.3f};
  for (const float r : values)
    for (const float g : values)
      for (const float b : values) {
        const double scaled = 15.0 * (0.2125 * r + 0.7154 * g + 0.0721 * b);
        if (std::abs(scaled - std::round(scaled)) < 1e-4) continue;
        pixels.push_back({r, g, b, 1.0f});
        zones.push_back(static_cast<int>(std::clamp(std::floor(scaled), 0.0, 15.0)));
      }
  const std::vector<Pixel> out = run_zones(pixels);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "pixel " << i << " (" << pixels[i][0] << ", " << pixels[i][1] << ", "
                                      << pixels[i][2] << ")");
    expect_zone(out[i], zones[i], pixels[i][3], "colour");
  }
}

// A legend that cannot be laid (here: a frame too small to show it, which
// takes the same path as an image that could not be decoded) is left out;
// the zones are still coloured, from the stage's source.
TEST(FalseColors, LegendThatCannotBeLaidIsLeftOutAndTheZonesStillRun) {
  std::vector<Pixel> pixels;
  for (int k = 0; k <= 15; ++k) {
    const float grey = static_cast<float>(k) / 15.0f;
    pixels.push_back({grey, grey, grey, 0.5f});
  }
  const auto source = make_frame(1, pixels.size(), pixels);  // one column: the legend fits no row
  const auto destination = make_like(source);
  FalseColorsKernel stage(shared_queue(), {.scale_enabled = true});
  stage.process(source, destination);
  EXPECT_FALSE(stage.has_scaled_overlay());
  const std::vector<Pixel> out = read_pixels(destination);
  for (int k = 0; k <= 15; ++k) expect_zone(out[static_cast<std::size_t>(k)], k, 0.5f, "column");
}

TEST(FalseColors, ScaleFlagOffDrawsNoLegendAndKeepsAlpha) {
  const testing::OverlayTypeScope type(1000);
  const auto source = make_uniform_frame(192, 108, {0.5f, 0.5f, 0.5f, 0.3f});
  const auto destination = make_like(source);
  FalseColorsKernel stage(shared_queue(), {.scale_enabled = true});
  stage.set_scale_enabled(false);
  stage.process(source, destination);
  for (const Pixel& p : read_pixels(destination)) ASSERT_NO_FATAL_FAILURE(expect_zone(p, 7, 0.3f, "picture"));

  // Switched on, the same stage draws it.
  stage.set_scale_enabled(true);
  stage.process(source, destination);
  const std::vector<Pixel> out = read_pixels(destination);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const Pixel& p) { return palette_zone(p) == 15; }));
}

// Drawing the legend does not change the zone of the picture beside it, not
// even for values beyond the range: infinite and huge highlights stay in the
// top zone, infinite and huge shadows in the bottom one.
TEST(FalseColors, LegendKeepsTheZonesOfExtremeValues) {
  const testing::OverlayTypeScope type(1000);
  const std::vector<Pixel> extremes = {{kInfinity, kInfinity, kInfinity, 1.0f},
                                       {1e30f, 1e30f, 1e30f, 1.0f},
                                       {3e7f, 2e7f, 5e7f, 1.0f},
                                       {-kInfinity, -kInfinity, -kInfinity, 1.0f},
                                       {-1e30f, -1e30f, -1e30f, 1.0f}};
  const int zones[] = {15, 15, 15, 0, 0};
  constexpr std::size_t kWidth = 192, kHeight = 108;
  std::vector<Pixel> pixels;
  for (std::size_t i = 0; i < kWidth * kHeight; ++i) pixels.push_back(extremes[i % extremes.size()]);
  const auto source = make_frame(kWidth, kHeight, pixels);
  const auto destination = make_like(source);
  FalseColorsKernel stage(shared_queue(), {.scale_enabled = true});
  stage.process(source, destination);
  ASSERT_TRUE(stage.has_scaled_overlay());
  const std::vector<Pixel> out = read_pixels(destination);
  // Right of the legend's panel and bar (the left eighth of the frame).
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = kWidth / 8; x < kWidth; ++x) {
      const std::size_t i = y * kWidth + x;
      ASSERT_EQ(palette_zone(out[i]), zones[i % extremes.size()]) << x << ", " << y;
    }
}

// The legend images are drawn top-down; the process-wide overlay type says
// how the host stores frames.
TEST(FalseColors, OverlayTypeChoosesTheLegendFlips) {
  struct Case {
    int type;
    bool h_flip, v_flip;
  };
  for (const Case& c : {Case{0, false, false}, Case{999, true, false}, Case{1000, false, true}}) {
    const testing::OverlayTypeScope type(c.type);
    const FalseColorsKernel stage(shared_queue(), {});
    EXPECT_EQ(stage.get_options().is_h_flipped, c.h_flip) << c.type;
    EXPECT_EQ(stage.get_options().is_v_flipped, c.v_flip) << c.type;
    EXPECT_EQ(stage.get_scale_overlay()->get_options().is_v_flipped, c.v_flip) << c.type;
    EXPECT_EQ(stage.get_scale_overlay()->get_options().opacity, 1.0f);
  }
}

// One run of equal zones down a column.
struct Band {
  int zone;     // -1 for colours off the palette
  int top;      // texture rows, top of the displayed frame = highest row
  int bottom;
};

// The zones of column x from the top of the displayed frame down. OFX frames
// are stored bottom-up, so that is from the last texture row to the first.
std::vector<Band> column_bands(const std::vector<Pixel>& out, std::size_t width, std::size_t height, std::size_t x) {
  std::vector<Band> bands;
  for (int y = static_cast<int>(height) - 1; y >= 0; --y) {
    const int zone = palette_zone(out[static_cast<std::size_t>(y) * width + x]);
    if (bands.empty() || bands.back().zone != zone)
      bands.push_back({zone, y, y});
    else
      bands.back().bottom = y;
  }
  return bands;
}

// A frame of mid grey (zone 7) with the legend: down the ramp's column the
// picture, the sixteen zones from 15 at the top of the displayed frame to 0,
// then the picture again; the bar spans rows [first, last] to within `slack`.
// Where the bar's edge falls between texels, the fitted image's edge texel is
// partly transparent and may show one row of a blended zone.
void expect_ramp(std::vector<Band> bands, int first, int last, double band_height, int slack) {
  ASSERT_GE(bands.size(), 18u);
  EXPECT_EQ(bands.front().zone, 7);
  EXPECT_EQ(bands.back().zone, 7);
  std::vector<Band> bar(bands.begin() + 1, bands.end() - 1);
  if (bar.front().zone != 15 && bar.front().top == bar.front().bottom) bar.erase(bar.begin());
  if (bar.back().zone != 0 && bar.back().top == bar.back().bottom) bar.pop_back();
  ASSERT_EQ(bar.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    const Band& band = bar[static_cast<std::size_t>(i)];
    EXPECT_EQ(band.zone, 15 - i);
    EXPECT_NEAR(band.top - band.bottom + 1, band_height, slack) << "zone " << band.zone;
  }
  EXPECT_NEAR(bar.front().top, last, slack);
  EXPECT_NEAR(bar.back().bottom, first, slack);
}

// The legend bar of the built-in image covers image rows 151 to 2008 (top
// down) and columns 163 to 222 of 3840 x 2160; the labels sit left of it.
constexpr double kBarTop = 151.0, kBarBottom = 2008.0, kBarLeft = 163.0, kBarRight = 222.0;

// A mid-grey frame through the stage with its legend, flipped as the product
// flips it.
std::vector<Pixel> run_legend(FalseColorsKernel& stage, std::size_t width, std::size_t height) {
  const auto source = make_uniform_frame(width, height, {0.5f, 0.5f, 0.5f, 1.0f});
  const auto destination = make_like(source);
  stage.process(source, destination);
  return read_pixels(destination);
}

// The bar down its middle column, for a legend fitted at `scale` with its
// first row on texture row `offset_y` and `rows` rows: flipped, image row r
// lands on texture row offset_y + rows - 1 - r * scale.
void expect_legend_bar(const std::vector<Pixel>& out, std::size_t width, std::size_t height, double scale,
                       int offset_y, int rows, int slack) {
  const auto column = static_cast<std::size_t>((kBarLeft + kBarRight) / 2 * scale);
  const auto row = [&](double image_row) { return static_cast<int>(offset_y + rows - 1 - image_row * scale); };
  expect_ramp(column_bands(out, width, height, column), row(kBarBottom), row(kBarTop),
              (kBarBottom - kBarTop + 1) * scale / 16, slack);
}

// 1920 x 1080: scale 0.5, offset (0, 0).
TEST(FalseColors, LegendShowsEveryZoneWithItsTopAtTheTopOfTheFrame) {
  const testing::OverlayTypeScope type(1000);
  const std::size_t width = 1920, height = 1080;
  FalseColorsKernel stage(shared_queue(), {.scale_enabled = true});
  const std::vector<Pixel> out = run_legend(stage, width, height);
  expect_legend_bar(out, width, height, 0.5, 0, 1080, 3);

  // The label panel covers the picture left of the bar and carries white marks.
  const std::size_t row = height / 2;
  EXPECT_EQ(palette_zone(out[row * width + 40]), -1);
  std::size_t white = 0;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < 80; ++x) white += out[y * width + x][0] > 0.95f && out[y * width + x][2] > 0.95f;
  EXPECT_GT(white, 100u);
  // Elsewhere the picture's zone.
  EXPECT_EQ(palette_zone(out[row * width + width / 2]), 7);
  EXPECT_EQ(palette_zone(out[(height - 1) * width + width - 1]), 7);
}

// 720 x 576: the legend is fitted to the width (scale 0.1875, 720 x 405) and
// centred vertically at offset 85.5, which the kernel truncates to 85.
TEST(FalseColors, LegendIsLetterboxedInAFrameWithRoomAboveAndBelow) {
  const testing::OverlayTypeScope type(1000);
  FalseColorsKernel stage(shared_queue(), {.scale_enabled = true});
  const std::vector<Pixel> out = run_legend(stage, 720, 576);
  ASSERT_TRUE(stage.has_scaled_overlay());
  EXPECT_EQ(stage.get_scaled_overlay()->get_width(), 720u);
  EXPECT_EQ(stage.get_scaled_overlay()->get_height(), 405u);
  EXPECT_EQ(stage.get_offset()[0], 0.0f);
  EXPECT_EQ(stage.get_offset()[1], 85.5f);
  ASSERT_TRUE(stage.get_scale_overlay()->has_scaled_overlay());
  EXPECT_EQ(stage.get_scale_overlay()->get_offset()[1], 85.5f);
  expect_legend_bar(out, 720, 576, 0.1875, 85, 405, 2);
}

}  // namespace
}  // namespace velmarin
