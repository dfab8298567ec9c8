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

}  // namespace
}  // namespace velmarin
