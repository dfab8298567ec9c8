/*
 * Tests TimeCurves::update, which rewrites a State in place each frame: the print exposure,
 * contrast and colour head, the gate weave transform, and the base factors of the damage types,
 * each according to its tool's switches. Each test builds a State, changes a few fields, calls
 * update one or more times, and checks the values left behind. The checks cover first-frame
 * results, the weave auto-zoom scale, bounds over many frames, extreme or non-finite settings, and
 * damage types added after the first frame. Tests that loop reuse one TimeCurves and copy a fresh
 * State from a base each frame, so only the curves' own progress differs between calls.
 */
#include "velmarin/states/time_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velmarin {
namespace {

// The loop variable is a copy, so each changed type must be written back through set_damage_type;
// assigning base_factor alone would never reach the State.
void set_base_factors(State& state, float factor) {
  for (states::PatchState type : state.film_damage.get_damage_types()) {
    type.base_factor = factor;
    state.film_damage.set_damage_type(type);
  }
}

// Collects the factors in catalogue order, so checks can compare against a whole vector such as
// std::vector<float>(3, 0.5f) for the three default damage types.
std::vector<float> base_factors(const State& state) {
  std::vector<float> factors;
  for (const states::PatchState& type : state.film_damage.get_damage_types()) factors.push_back(type.base_factor);
  return factors;
}

// Compares against a default-constructed ColorHead, so the check follows whatever the defaults are
// instead of fixing their values here.
void expect_default_color_head(const states::ColorHead& head) {
  const states::ColorHead reference;
  EXPECT_EQ(head.enabled, reference.enabled);
  EXPECT_EQ(head.yellow.value, reference.yellow.value);
  EXPECT_EQ(head.magenta.value, reference.magenta.value);
  EXPECT_EQ(head.cyan.value, reference.cyan.value);
  EXPECT_EQ(head.preserve_exposure.value, reference.preserve_exposure.value);
  EXPECT_EQ(head.blending.opacity.value, reference.blending.opacity.value);
  EXPECT_EQ(head.preserve_density, reference.preserve_density);
}

// At rest means no translation, no rotation and unit scale.
void expect_weave_at_rest(const states::GateWeave& weave) {
  EXPECT_EQ(weave.translate_x, 0.0f);
  EXPECT_EQ(weave.translate_y, 0.0f);
  EXPECT_EQ(weave.angle, 0.0f);
  EXPECT_EQ(weave.scale, 1.0f);
}

// Table-driven. Each row gets a new TimeCurves and a new State, so only the very first update is
// seen. Each check therefore shows start values, not values the curves have moved on to.
TEST(TimeCurves, FirstFrameFollowsTheSwitchesOfEachTool) {
  const struct {
    const char* name;
    std::function<void(State&)> setup;
    std::function<void(const State&)> check;
  } table[] = {
      {"every tool off: print and colour head come back to the defaults",
       [](State& s) {
         // With print off, the written exposure, contrast and colour head are expected back at
         // zero or their defaults. Damage stays off, so its 0.5 factors are expected to survive
         // untouched.
         s.print_options.enabled = false;
         s.print_options.exposure = 2.0f;
         s.print_options.tonal_contrast.value = 10.0f;
         s.print_options.color_head.yellow.value = 5.0f;
         s.print_options.color_head.preserve_density = true;
         s.gate_weave.translate_x = 0.3f;
         s.gate_weave.scale = 0.5f;
         set_base_factors(s, 0.5f);
       },
       [](const State& s) {
         EXPECT_EQ(s.print_options.exposure, 0.0f);
         EXPECT_EQ(s.print_options.tonal_contrast.value, 0.0f);
         expect_default_color_head(s.print_options.color_head);
         expect_weave_at_rest(s.gate_weave);
         EXPECT_EQ(base_factors(s), std::vector<float>(3, 0.5f));
       }},
      {"breath off, print on: the print values stay",
       [](State& s) {
         s.print_options.exposure = 1.5f;
         s.print_options.tonal_contrast.value = 10.0f;
         s.print_options.color_head.enabled = true;
         s.print_options.color_head.cyan.value = -7.0f;
       },
       [](const State& s) {
         EXPECT_EQ(s.print_options.exposure, 1.5f);
         EXPECT_EQ(s.print_options.tonal_contrast.value, 10.0f);
         EXPECT_EQ(s.print_options.color_head.cyan.value, -7.0f);
       }},
      {"breath on, print off: the jitter replaces the print values",
       [](State& s) {
         // Print off yet breath on: the expected zeros show the breath curves' values replace the
         // print values rather than being added to them.
         s.film_breath.enabled = true;
         s.print_options.enabled = false;
         s.print_options.exposure = 5.0f;
         s.print_options.tonal_contrast.value = 10.0f;
         s.print_options.color_head.yellow.value = 5.0f;
       },
       [](const State& s) {
         // A curve's first value is its start value, 0.
         EXPECT_EQ(s.print_options.exposure, 0.0f);
         EXPECT_EQ(s.print_options.tonal_contrast.value, 0.0f);
         EXPECT_EQ(s.print_options.color_head.yellow.value, 0.0f);
       }},
      {"weave on with output opacity 0: no weave",
       [](State& s) {
         // Even with weave enabled, an output opacity of 0 is expected to leave the transform at
         // rest.
         s.gate_weave.enabled = true;
         s.output.opacity.value = 0.0f;
       },
       [](const State& s) { expect_weave_at_rest(s.gate_weave); }},
      {"damage with amount jitter and period 1: full amounts",
       [](State& s) {
         // Base factors of 0.5 come back as 1.0 on the first frame, so the factors are not simply
         // scaled from base_factor.
         s.film_damage.enabled = true;
         set_base_factors(s, 0.5f);
       },
       [](const State& s) { EXPECT_EQ(base_factors(s), std::vector<float>(3, 1.0f)); }},
      {"damage with amount jitter, period 2 and output opacity 0: least amounts",
       [](State& s) {
         // 0.01 is also the lower bound that the thousand-frame test checks for every factor.
         s.film_damage.enabled = true;
         s.film_damage.period = 2;
         s.output.opacity.value = 0.0f;
       },
       [](const State& s) { EXPECT_EQ(base_factors(s), std::vector<float>(3, 0.01f)); }},
      {"damage frozen: amounts untouched",
       [](State& s) {
         // Freeze is expected to win over enabled and over a period of 2, leaving the 0.5 factors
         // alone.
         s.film_damage.enabled = true;
         s.film_damage.freeze = true;
         s.film_damage.period = 2;
         set_base_factors(s, 0.5f);
       },
       [](const State& s) { EXPECT_EQ(base_factors(s), std::vector<float>(3, 0.5f)); }},
  };
  // SCOPED_TRACE prefixes any failure inside the row with its name.
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    TimeCurves curves;
    State state;
    row.setup(state);
    curves.update(state);
    row.check(state);
  }
}

TEST(TimeCurves, GateWeaveZoomsInJustEnough) {
  TimeCurves curves;
  State state;
  state.gate_weave.enabled = true;
  curves.update(state);
  // sqrt(0.00025) outweighs tan(0.0005): 1 / (1 + 0.0158114).
  EXPECT_NEAR(state.gate_weave.scale, 0.98443f, 1e-5f);
  // Exact equality holds only if update computes the scale in this same float order, sqrt of the
  // product plus one, then the reciprocal.
  EXPECT_EQ(state.gate_weave.scale, 1.0f / (std::sqrt(0.0025f * 0.1f) + 1.0f));

  // Same curves object and state: with auto_zoom off, scale is expected back at exactly 1.
  state.gate_weave.auto_zoom = false;
  curves.update(state);
  EXPECT_EQ(state.gate_weave.scale, 1.0f);
}

TEST(TimeCurves, ThousandFramesStayWithinTheirStrengths) {
  State base;
  base.film_breath.enabled = true;
  base.print_options.color_head.enabled = true;
  base.gate_weave.enabled = true;
  base.film_damage.enabled = true;
  base.film_damage.period = 3;
  // Ranges from the defaults: exposure ±0.02, contrast ±0.4, colour ±0.5,
  // translations ±0.00025, rotation ±0.0005.
  TimeCurves curves;
  // Guards against a vacuous pass. If exposure never left 0, every bound below would hold
  // trivially.
  bool moved = false;
  for (int frame = 0; frame < 1000; ++frame) {
    // Copying from base keeps the settings identical each frame, so any change comes from the
    // curves advancing.
    State state = base;
    curves.update(state);
    EXPECT_LE(std::fabs(state.print_options.exposure), 0.02f);
    EXPECT_LE(std::fabs(state.print_options.tonal_contrast.value), 0.4f);
    EXPECT_LE(std::fabs(state.print_options.color_head.yellow.value), 0.5f);
    EXPECT_LE(std::fabs(state.print_options.color_head.magenta.value), 0.5f);
    EXPECT_LE(std::fabs(state.print_options.color_head.cyan.value), 0.5f);
    EXPECT_LE(std::fabs(state.gate_weave.translate_x), 0.00025f);
    EXPECT_LE(std::fabs(state.gate_weave.translate_y), 0.00025f);
    EXPECT_LE(std::fabs(state.gate_weave.angle), 0.0005f);
    for (const float factor : base_factors(state)) {
      EXPECT_GE(factor, 0.01f);
      EXPECT_LE(factor, 1.0f);
    }
    moved = moved || state.print_options.exposure != 0.0f;
  }
  EXPECT_TRUE(moved);
}

// A strength written below its range's start maps to a negative range; the
// curve still wanders within ±|v|.
TEST(TimeCurves, NegativeStrengthsGiveOrderedRanges) {
  State base;
  base.film_breath.enabled = true;
  // -10 is below the range's start; the bound stays at the default ±0.02.
  base.film_breath.exposure.impact.value = -10.0f;
  TimeCurves curves;
  for (int frame = 0; frame < 200; ++frame) {
    State state = base;
    curves.update(state);
    EXPECT_LE(std::fabs(state.print_options.exposure), 0.02f);
  }
}

// A State made by code may hold any timing and strength: the frames stay
// finite, and a strength that is not finite moves nothing.
TEST(TimeCurves, WildTimingAndStrengthsGiveFiniteFrames) {
  constexpr int kHuge = std::numeric_limits<int>::max();
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  State base;
  base.film_breath.enabled = true;
  base.film_breath.period = kHuge;
  base.film_breath.length = kHuge;
  // A NaN exposure strength is expected to move nothing: exposure stays at the print value, or 0
  // when print is off.
  base.film_breath.exposure.impact.value = nan;
  base.film_breath.contrast.impact.value = 1e30f;
  base.gate_weave.enabled = true;
  base.gate_weave.auto_zoom = true;
  base.gate_weave.period = kHuge;
  // Negative length and period at INT_MAX are meant to probe overflow in any timing arithmetic.
  base.gate_weave.length = -kHuge;
  base.gate_weave.translate_curve_x.impact.value = inf;
  base.gate_weave.translate_curve_y.impact.value = -inf;
  base.gate_weave.rotate.impact.value = nan;
  base.film_damage.enabled = true;
  base.film_damage.period = kHuge;
  base.film_damage.length = kHuge;
  TimeCurves curves;
  for (int frame = 0; frame < 3; ++frame) {
    State state = base;
    curves.update(state);
    EXPECT_EQ(state.print_options.exposure, base.print_options.enabled ? base.print_options.exposure : 0.0f);
    EXPECT_TRUE(std::isfinite(state.print_options.tonal_contrast.value));
    // Infinite and NaN weave strengths are expected to give no weave, and scale 1 despite
    // auto_zoom being on.
    EXPECT_EQ(state.gate_weave.translate_x, 0.0f);
    EXPECT_EQ(state.gate_weave.translate_y, 0.0f);
    EXPECT_EQ(state.gate_weave.angle, 0.0f);
    EXPECT_EQ(state.gate_weave.scale, 1.0f);
    for (const float factor : base_factors(state)) EXPECT_TRUE(std::isfinite(factor));
  }
}

TEST(TimeCurves, DamageTypesAddedLaterShareTheFirstCurves) {
  TimeCurves curves;
  State first;
  // Starts from an empty catalogue, so the first update sees no damage types at all.
  first.film_damage.damage_types.clear();
  first.film_damage.period = 2;
  // Jitter off keeps the timing fixed, so the second frame's value is determined by the curve
  // alone.
  first.film_damage.period_jitter = false;
  curves.update(first);  // an empty catalogue gets one damage curve

  State later = first;
  later.film_damage.enabled = true;
  // Opacity 50 supplies the 0.5 in the expected start value 1 x 0.5.
  later.output.opacity.value = 50.0f;
  // New ids make set_damage_type add four types to the catalogue created by the first update.
  for (const char* id : {"a", "b", "c", "d"}) {
    states::PatchState type;
    type.id = id;
    later.film_damage.set_damage_type(type);
  }
  curves.update(later);
  const std::vector<float> factors = base_factors(later);
  ASSERT_EQ(factors.size(), 4u);
  // Four curves of their own would all start at 1 x 0.5; one curve in turn
  // moves on after its start value.
  EXPECT_EQ(factors[0], 0.5f);
  EXPECT_NE(factors[1], 0.5f);
  EXPECT_GE(factors[1], 0.125f);
  EXPECT_LE(factors[1], 0.575f);
}

}  // namespace
}  // namespace velmarin
