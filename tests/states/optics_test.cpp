/*
 * Checks the defaults of the optical and motion tools: grain, halation, bloom, vignette, film
 * breath, gate weave, blur and the colour checker. Most values are compared as expect_rows tables,
 * exact to the float. The grain resolution factor's mapping is also traced at its default and at
 * both ends, because its input range runs from 100 down to 0. The motion tools, blur and the
 * colour checker are all expected to have include off.
 */
#include "velmarin/states/optics.h"

#include <gtest/gtest.h>

#include "param_expectations.h"

namespace velmarin {
namespace {

using testing::expect_rows;

TEST(OpticsDefaults, GrainMatchesTheTable) {
  const states::Grain grain;
  EXPECT_TRUE(grain.include);
  EXPECT_TRUE(grain.enabled);
  EXPECT_EQ(grain.canvas_size.width, 5200.0f);
  EXPECT_EQ(grain.canvas_size.height, 3100.0f);
  expect_rows({
      {"scale", grain.scale, {1, 1, 48, 1, 2.5f}},
      {"resolution_factor", grain.resolution_factor, {75, 100, 0, 0.1f, 16}},
  });
  // These five are plain Params with no output range, each on 0..100.
  expect_rows({
      {"amount", grain.amount, {20, 0, 100}},
      {"shadows", grain.shadows, {50, 0, 100}},
      {"midtones", grain.midtones, {75, 0, 100}},
      {"highlights", grain.highlights, {50, 0, 100}},
      {"color", grain.color, {50, 0, 100}},
  });
  EXPECT_EQ(grain.cluster_size, 1.6f);
  EXPECT_EQ(grain.rotation, 1.0f);
  EXPECT_TRUE(grain.is_colored);
  EXPECT_TRUE(grain.is_clustered);
  EXPECT_EQ(grain.resolution_type, 0);
  EXPECT_EQ(grain.type, 0);
}

TEST(OpticsDefaults, GrainResolutionRunsBackwards) {
  states::Grain grain;
  // The default of 75 gives t = (75 - 100) / (0 - 100) = 0.25, and 0.1 + 0.25 x 15.9 = 4.075, held
  // in single precision as 4.0749998; the exact EXPECT_EQ pins that rounding.
  EXPECT_EQ(grain.resolution_factor.scaled(), 4.074999809265137f);
  grain.resolution_factor.value = 100;
  // At the ends of the range, value 100 is t = 0 and gives out_min 0.1, and value 0 is t = 1 and
  // gives out_max 16; both are checked to within a few float steps.
  EXPECT_FLOAT_EQ(grain.resolution_factor.scaled(), 0.1f);
  grain.resolution_factor.value = 0;
  EXPECT_FLOAT_EQ(grain.resolution_factor.scaled(), 16.0f);
}

TEST(OpticsDefaults, HalationAndBloomMatchTheTables) {
  const states::Halation halation;
  EXPECT_TRUE(halation.include);
  EXPECT_FALSE(halation.enabled);
  EXPECT_EQ(halation.basic_size, 1080.0f);
  EXPECT_FALSE(halation.mask_view.mode);
  EXPECT_EQ(halation.mask_view.level, 1.0f);

  const states::Bloom bloom;
  EXPECT_TRUE(bloom.include);
  EXPECT_FALSE(bloom.enabled);
  EXPECT_EQ(bloom.basic_size, 1080.0f);
  EXPECT_FALSE(bloom.mask_view.mode);
  EXPECT_EQ(bloom.mask_view.level, 1.0f);
  EXPECT_EQ(bloom.edges_mask.edge_radius, 5.0f);
  EXPECT_EQ(bloom.edges_mask.edge_width, 4.0f);
  EXPECT_EQ(bloom.edges_mask.edge_strength, 2.0f);
  EXPECT_EQ(bloom.bloom.thresholds.upper_value, 80.0f);
  EXPECT_EQ(bloom.bloom.thresholds.min, 0.0f);
  EXPECT_EQ(bloom.bloom.thresholds.max, 100.0f);
  EXPECT_EQ(bloom.bloom.inverse_mask.edge_radius, 32.0f);

  // In the exposure rows, low maps into 0..0.95 and high into 0.05..1, so mapped low never reaches
  // 1 and mapped high never drops below 0.05. Power is the only row whose output starts below
  // zero, at -0.5.
  expect_rows({
      {"halation.exposure.threshold", halation.exposure.threshold, {80, 0, 100, 0, 1}},
      {"halation.exposure.low", halation.exposure.low, {0, 0, 100, 0, 0.95f}},
      {"halation.exposure.high", halation.exposure.high, {80, 0, 100, 0.05f, 1}},
      {"halation.local_diffusion", halation.local_diffusion, {15, 0, 100, 0, 16}},
      {"halation.hue", halation.hue, {50, 0, 100, 0, 1}},
      {"halation.power", halation.power, {40, 0, 100, -0.5f, 2}},
      {"halation.smoothness", halation.smoothness, {0, 0, 100, 0, 1}},
      {"halation.blue_compensation", halation.blue_compensation, {0, 0, 100, 0, 1}},
      {"halation.global_diffusion", halation.global_diffusion, {15, 0, 100, 0, 1.5f}},
      {"halation.opacity", halation.opacity, {80, 0, 100, 0, 1}},
      {"bloom.lights_mask_level", bloom.lights_mask_level, {100, 0, 100, 0, 1}},
      {"bloom.edges_mask.details_radius", bloom.edges_mask.details_radius, {50, 0, 100, 0, 1}},
      {"bloom.bloom.diffusion_amount", bloom.bloom.diffusion_amount, {70, 0, 100, 0, 1}},
      {"bloom.bloom.brightness_amplify", bloom.bloom.brightness_amplify, {50, 0, 100, 0, 1.1f}},
      {"bloom.falloff", bloom.falloff, {30, 0, 100, 0, 1}},
      {"bloom.saturation", bloom.saturation, {100, 0, 100, 0, 1}},
      {"bloom.impact", bloom.impact, {60, 0, 100, 0, 1}},
  });
}

TEST(OpticsDefaults, VignetteMatchesTheTable) {
  const states::Vignette vignette;
  EXPECT_TRUE(vignette.include);
  EXPECT_FALSE(vignette.enabled);
  EXPECT_FALSE(vignette.mask_view.mode);
  EXPECT_EQ(vignette.mask_view.level, 1.0f);
  // Both position coordinates start at 0, read through get(), and in_progress starts off.
  EXPECT_EQ(vignette.position.coord.x.get(), 0.0f);
  EXPECT_EQ(vignette.position.coord.y.get(), 0.0f);
  EXPECT_FALSE(vignette.position.in_progress);
  // Exposure is the only row here with a negative default, -0.25, on an input range of -2..2 that
  // maps to 0..1.
  expect_rows({
      {"gradient", vignette.gradient, {50, 0, 100, 0, 1}},
      {"gradient_range", vignette.gradient_range, {100, 0, 100, 0, 1}},
      {"exposure", vignette.exposure, {-0.25f, -2, 2, 0, 1}},
      {"ratio", vignette.ratio, {0, -100, 100, 0, 1}},
      {"opacity", vignette.opacity, {100, 0, 100, 0, 1}},
  });
}

TEST(OpticsDefaults, MotionToolsAreLeftOutOfTheChain) {
  const states::FilmBreath breath;
  // Both motion tools default to include and enabled off, with period 3 and length 24.
  EXPECT_FALSE(breath.include);
  EXPECT_FALSE(breath.enabled);
  EXPECT_EQ(breath.period, 3);
  EXPECT_EQ(breath.length, 24);

  const states::GateWeave weave;
  EXPECT_FALSE(weave.include);
  EXPECT_FALSE(weave.enabled);
  EXPECT_TRUE(weave.auto_zoom);
  EXPECT_EQ(weave.period, 3);
  EXPECT_EQ(weave.length, 24);
  EXPECT_EQ(weave.scale, 1.0f);
  EXPECT_EQ(weave.translate_x, 0.0f);
  EXPECT_EQ(weave.translate_y, 0.0f);
  EXPECT_EQ(weave.angle, 0.0f);

  // For the curve-driven members only each curve's impact ScaledParam is checked: the translate
  // curves map to at most 0.0025 and rotate to at most 0.01.
  expect_rows({
      {"film_breath.exposure", breath.exposure.impact, {10, 0, 100, 0, 0.2f}},
      {"film_breath.contrast", breath.contrast.impact, {10, 0, 100, 0, 4}},
      {"film_breath.color", breath.color.impact, {10, 0, 100, 0, 5}},
      {"film_breath.impact", breath.impact, {100, 0, 100, 0, 1}},
      {"gate_weave.translate_curve_x", weave.translate_curve_x.impact, {10, 0, 100, 0, 0.0025f}},
      {"gate_weave.translate_curve_y", weave.translate_curve_y.impact, {10, 0, 100, 0, 0.0025f}},
      {"gate_weave.rotate", weave.rotate.impact, {5, 0, 100, 0, 0.01f}},
      {"gate_weave.impact", weave.impact, {100, 0, 100, 0, 1}},
  });
}

TEST(OpticsDefaults, BlurAndColorCheckerAreOff) {
  const states::BlurSettings blur;
  // Blur is left out of the chain by default, with the three channel radii ganged and each set to
  // 4 on 0..120.
  EXPECT_FALSE(blur.include);
  EXPECT_FALSE(blur.enabled);
  EXPECT_FALSE(blur.legacy);
  EXPECT_TRUE(blur.gang);
  expect_rows({
      {"red_radius", blur.red_radius, {4, 0, 120, 0, 1}},
      {"green_radius", blur.green_radius, {4, 0, 120, 0, 1}},
      {"blue_radius", blur.blue_radius, {4, 0, 120, 0, 1}},
  });

  const states::ColorCheckerSettings checker;
  EXPECT_FALSE(checker.include);
  EXPECT_FALSE(checker.enabled);
  // The colour checker is also left out, on chart 0.
  EXPECT_EQ(checker.chart, 0);
}

}  // namespace
}  // namespace velmarin
