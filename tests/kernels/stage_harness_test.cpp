// The stage harness itself: how it matches values of every kind, and that a
// mismatch reaches the test with the worst pixel named.

#include "stage_harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmarin::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each case states whether channel_error lands within 1e-5; below one the error is absolute
// (0.500004 against 0.5 differs by 4e-6), above one relative (1.000004e30 against 1e30 is 4e-6 of
// it).
TEST(StageHarness, MatchesNonFiniteValuesByKindAndLargeOnesRelatively) {
  struct Case {
    const char* name;
    double gpu;
    // No model value means any GPU value is accepted, NaN included.
    std::optional<double> model;
    bool within_1e_5;
  };
  const Case cases[] = {
      {"NaN matches NaN", kNaN, kNaN, true},
      {"NaN is no number", kNaN, 0.5, false},
      {"a number is no NaN", 0.5, kNaN, false},
      {"same infinity", kInf, kInf, true},
      {"opposite infinity", -kInf, kInf, false},
      {"infinity is no large number", kInf, 1e30, false},
      {"a double beyond float range is the float infinity", kInf, 1e39, true},
      {"any value", kNaN, std::nullopt, true},
      {"absolute below one", 0.500004, 0.5, true},
      {"absolute below one, too far", 0.50002, 0.5, false},
      {"relative above one", 1.000004e30, 1e30, true},
      {"relative above one, too far", 1.00002e30, 1e30, false},
  };
  for (const Case& c : cases) {
    // Failures carry the case name, since every case shares one EXPECT.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(channel_error(c.gpu, c.model) <= 1e-5, c.within_1e_5);
  }
}

TEST(StageHarness, ProbeHoldsTheGridAndTheExtremes) {
  // Three steps over [0, 1] give {0, 0.5, 1}, and the extra level adds 0.25.
  const std::vector<Pixel> probe = probe_image({.low = 0.0, .high = 1.0, .steps = 3, .levels = {0.25}});
  bool nan = false, positive_infinity = false, negative_infinity = false, huge = false;
  for (const Pixel& p : probe)
    for (const double v : p) {
      nan = nan || std::isnan(v);
      positive_infinity = positive_infinity || v == kInf;
      negative_infinity = negative_infinity || v == -kInf;
      // Finite values of magnitude at least 1e30 count as huge.
      huge = huge || (std::isfinite(v) && std::abs(v) >= 1e30f);
    }
  EXPECT_TRUE(nan && positive_infinity && negative_infinity && huge);
  // The grid's first pixels run along blue over {0, 0.25, 0.5, 1}.
  EXPECT_EQ(probe[1][2], 0.25);
  // Pixel 3 is the fourth blue value, the top of the grid.
  EXPECT_EQ(probe[3][2], 1.0);
  // Without extremes and extra levels the probe is the 3 x 3 x 3 grid alone.
  EXPECT_EQ(probe_image({.low = 0.0, .high = 1.0, .steps = 3, .extremes = false}).size(), 27u);
}

TEST(StageHarness, NamesTheWorstPixelWithItsInputAndBothValues) {
  const std::vector<Pixel> probe = {{0.1, 0.2, 0.3, 1.0}, {0.4, 0.5, 0.6, 1.0}};
  // Only pixel 1 channel 2 differs, by 0.1.
  const std::vector<Pixel> gpu = {{0.1, 0.2, 0.3, 1.0}, {0.4, 0.5, 0.7, 1.0}};
  const std::vector<Expected> model = model_over(probe, [](const Pixel& in) { return in; });
  const Tolerance exact{1e-6, "exact"};
  // Each check runs the comparison again and requires one non-fatal failure whose message contains
  // the given text, so the four checks cover the summary line and the three value lines.
  EXPECT_NONFATAL_FAILURE(expect_matches_model(probe, gpu, model, exact),
                          "1 of 2 pixels differ from the model by more than 1e-06 (exact); "
                          "the worst, pixel 1 channel 2");
  EXPECT_NONFATAL_FAILURE(expect_matches_model(probe, gpu, model, exact), "input (0.4, 0.5, 0.6, 1)");
  EXPECT_NONFATAL_FAILURE(expect_matches_model(probe, gpu, model, exact), "gpu   (0.4, 0.5, 0.7, 1)");
  EXPECT_NONFATAL_FAILURE(expect_matches_model(probe, gpu, model, exact), "model (0.4, 0.5, 0.6, 1)");
}

}  // namespace
}  // namespace velmarin::testing
