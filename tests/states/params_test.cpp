/*
 * Checks ScaledParam::scaled, a linear map from min..max onto out_min..out_max, optionally
 * inverted, computed in single precision and never clamped.
 */
#include "velmarin/states/params.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

TEST(ScaledParam, MapsLinearlyInSinglePrecision) {
  struct Case {
    ScaledParam param;
    bool invert;
    float expected;
  };
  // The expected values are exact floats: 60 on 0..100 gives 0.6 (stored as 0.60000002), or 0.4
  // inverted; grain's backwards range gives 4.075, or 12.025 inverted; and 150 gives 1.5, past
  // out_max.
  const Case cases[] = {
      {{0, -100, 100, -0.8f, 0.8f}, false, 0.0f},                 // white-balance temperature
      {{60, 0, 100, 0, 1}, false, 0.6000000238418579f},           // film-compression impact
      {{60, 0, 100, 0, 1}, true, 0.4000000059604645f},
      {{75, 100, 0, 0.1f, 16}, false, 4.074999809265137f},        // grain resolution factor, backwards range
      {{75, 100, 0, 0.1f, 16}, true, 12.024999618530273f},
      {{150, 0, 100, 0, 1}, false, 1.5f},                         // not clamped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.param.scaled(c.invert), c.expected) << c.param.value << " invert " << c.invert;
  }
}

TEST(ScaledParam, DegenerateRangeGivesOutMin) {
  // With min equal to max the input span is zero, and the expected result is out_min, both plain
  // and inverted.
  const ScaledParam param{5, 3, 3, 0.25f, 2};
  EXPECT_EQ(param.scaled(), 0.25f);
  EXPECT_EQ(param.scaled(true), 0.25f);
}

}  // namespace
}  // namespace velmarin
