// The overscan and film damage stages through the all-features test bundle,
// rendered by the ofx-host tool under a test seed: a seeded render repeats
// bit for bit, the stage changes the picture, and non-finite inputs render
// finite.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image_file.h"
#include "test_support.h"

namespace velmarin::ofx {
namespace {

using namespace ofxhost::testing;

const std::filesystem::path kAllFeatures = VELMARIN_ALL_FEATURES_BUNDLE;
constexpr int kW = 64;
constexpr int kH = 36;

// Ramps in x and y; with `odd_values` some channels hold infinities, NaN, a
// negative or a value far above white.
ofxhost::Frame frame(bool odd_values) {
  ofxhost::Frame f;
  f.width = kW;
  f.height = kH;
  f.has_alpha = true;
  f.pixels.resize(kW * kH * 4);
  const float odd[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN(), -2.0f, 7.0f};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float* p = &f.pixels[static_cast<std::size_t>((y * kW + x) * 4)];
      p[0] = 0.05f + 0.9f * static_cast<float>(x) / kW;
      p[1] = 0.05f + 0.9f * static_cast<float>(y) / kH;
      p[2] = 0.5f;
      p[3] = 1.0f;
      if (odd_values && (x + y) % 7 == 0) p[(x + y) % 3] = odd[(x * 3 + y) % 5];
    }
  return f;
}

// One render in a new ofx-host process, the bundle seeded with `seed`.
ofxhost::Frame render(const ofxhost::Frame& input, const std::vector<std::string>& settings,
                      const char* seed = "20261212") {
  const std::filesystem::path in = scratch("gate_damage_input.exr");
  const std::filesystem::path out = scratch("gate_damage_output.exr");
  ofxhost::write_image(in, input, 32);
  std::vector<std::string> args = {std::string("VELMARIN_TEST_SEED=") + seed,
                                   kOfxHostTool.string(),
                                   "render",
                                   kAllFeatures.string(),
                                   "--opencl",
                                   "--input",
                                   in.string(),
                                   "--output",
                                   out.string(),
                                   "--set",
                                   "falseColorEnabled=0",
                                   "--set",
                                   "grainEnabled=0",
                                   "--set",
                                   "precisionComputation=normal"};
  args.insert(args.end(), settings.begin(), settings.end());
  const RunResult result = run("/usr/bin/env", args);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  return ofxhost::read_image(out);
}

bool same_bits(const ofxhost::Frame& a, const ofxhost::Frame& b) {
  return a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0;
}

struct Stage {
  const char* name;
  std::vector<std::string> settings;
};

const Stage kStages[] = {
    {"overscan", {"--set", "overscanEnabled=1"}},
    {"overscan with the vignette", {"--set", "overscanEnabled=1", "--set", "vignetteEnabled=1"}},
    {"film damage", {"--set", "filmDamageEnabled=1"}},
    {"overscan and film damage", {"--set", "overscanEnabled=1", "--set", "filmDamageEnabled=1"}},
};

// The gate frames and the damage draws come from the seeded random source:
// two processes with the same seed render the same bits, and each stage
// changes the picture it is given.
TEST(AllFeaturesBundle, GateAndDamageRendersRepeatUnderASeed) {
  const ofxhost::Frame input = frame(false);
  const ofxhost::Frame plain = render(input, {});
  for (const Stage& stage : kStages) {
    SCOPED_TRACE(stage.name);
    const ofxhost::Frame first = render(input, stage.settings);
    const ofxhost::Frame second = render(input, stage.settings);
    ASSERT_EQ(first.pixels.size(), input.pixels.size());
    EXPECT_TRUE(same_bits(first, second));
    EXPECT_FALSE(same_bits(first, plain));
  }
}

TEST(AllFeaturesBundle, GateAndDamageRenderNonFiniteInputsFinite) {
  const ofxhost::Frame input = frame(true);
  for (const Stage& stage : kStages) {
    SCOPED_TRACE(stage.name);
    const ofxhost::Frame output = render(input, stage.settings);
    ASSERT_EQ(output.pixels.size(), input.pixels.size());
    for (const float value : output.pixels) ASSERT_TRUE(std::isfinite(value)) << value;
  }
}

}  // namespace
}  // namespace velmarin::ofx
