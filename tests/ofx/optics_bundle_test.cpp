// The optical stages through the all-features test bundle, rendered by the
// ofx-host tool, each switched on alone (grain, on by default, switched off
// for the others) against a model of the chain it runs in.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image_file.h"
#include "optics_reference.h"
#include "stream_transform_reference.h"
#include "test_plugins.h"
#include "test_support.h"
#include "velmarin/states/state.h"

namespace velmarin::ofx {
namespace {

using namespace ofxhost::testing;

const std::filesystem::path kAllFeatures = VELMARIN_ALL_FEATURES_BUNDLE;
constexpr int kW = 64;
constexpr int kH = 36;

enum class Grain { off, on };

ofxhost::Frame render(const ofxhost::Frame& input, const std::vector<std::string>& settings,
                      Grain grain = Grain::off) {
  const std::filesystem::path in = scratch("optics_input.exr");
  const std::filesystem::path out = scratch("optics_output.exr");
  ofxhost::write_image(in, input, 32);
  std::vector<std::string> args = {"render", kAllFeatures.string(), "--opencl", "--input", in.string(),
                                   "--output", out.string(), "--set", "falseColorEnabled=0",
                                   "--set", "precisionComputation=normal",
                                   "--set", grain == Grain::on ? "grainEnabled=1" : "grainEnabled=0"};
  args.insert(args.end(), settings.begin(), settings.end());
  const RunResult result = run(kOfxHostTool, args);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  return ofxhost::read_image(out);
}

double smoothstep(double e0, double e1, double x) {
  if (e1 <= e0) return x < e0 ? 0.0 : 1.0;
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// The chain with the vignette alone: into the working space, the neutral
// white balance (a clamp to [0, 1]), the vignette at the default size and
// feather with `stops`, back into the stream.
TEST(AllFeaturesBundle, TheVignetteAloneRendersTheChainsModel) {
  const ofxhost::Frame input = testing::ramp_frame(kW, kH, false);
  const ofxhost::Frame output = render(input, {"--set", "vignetteEnabled=1", "--set", "vignetteExposure=-1.5"});
  ASSERT_EQ(output.pixels.size(), input.pixels.size());
  const StreamSpace& space = State{}.input.space;
  const states::Vignette v;
  const double size = v.gradient.scaled();
  const double feather = v.gradient_range.scaled();
  const double scale = double(kH) / kW;
  double worst = 0.0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::size_t at = static_cast<std::size_t>((y * kW + x) * 4);
      processor::reference::Color c{input.pixels[at], input.pixels[at + 1], input.pixels[at + 2],
                                    input.pixels[at + 3]};
      c = processor::reference::stream_transform(space, processor::reference::kInverse, 1.0, c);
      for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k], 0.0, 1.0);
      const double d = std::hypot(double(x) / kW - 0.5, (double(y) / kH - 0.5) * scale);
      const double p = smoothstep((size - feather) * scale, (size + feather) * scale, d);
      for (int k = 0; k < 3; ++k) c[k] += (c[k] * std::exp2(-1.5) - c[k]) * p;
      c = processor::reference::stream_transform(space, processor::reference::kForward, 1.0, c);
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(output.pixels[at + k] - c[k]));
    }
  EXPECT_LE(worst, 1e-4);
}

// The picture the optical stages receive: into the working space, then the
// neutral white balance (a clamp to [0, 1]).
reference::Picture working(const ofxhost::Frame& input) {
  const StreamSpace& space = State{}.input.space;
  reference::Picture p{input.width, input.height, std::vector<std::array<double, 4>>(input.pixels.size() / 4)};
  for (std::size_t i = 0; i < p.texels.size(); ++i) {
    const float* t = &input.pixels[i * 4];
    processor::reference::Color c{t[0], t[1], t[2], t[3]};
    c = processor::reference::stream_transform(space, processor::reference::kInverse, 1.0, c);
    for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k], 0.0, 1.0);
    p.texels[i] = c;
  }
  return p;
}

// The largest difference of the output from `stage_output` brought back into the stream.
double worst_from_streamed(const ofxhost::Frame& output, const reference::Picture& stage_output) {
  const StreamSpace& space = State{}.input.space;
  double worst = 0.0;
  for (std::size_t i = 0; i < stage_output.texels.size(); ++i) {
    const processor::reference::Color c =
        processor::reference::stream_transform(space, processor::reference::kForward, 1.0, stage_output.texels[i]);
    for (std::size_t k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(output.pixels[i * 4 + k] - c[k]));
  }
  return worst;
}

// Halation alone in "Custom" with its controls at their defaults: the default
// State's halation, through the mixer, which then gives the halation's own
// result.
TEST(AllFeaturesBundle, HalationAloneRendersTheChainsModel) {
  const ofxhost::Frame input = testing::ramp_frame(kW, kH, false);
  const ofxhost::Frame output =
      render(input, {"--set", "halationEnabled=1", "--set", "halationProfileSelector=custom"});
  ASSERT_EQ(output.pixels.size(), input.pixels.size());
  states::Halation h = State{}.halation_options;
  h.enabled = true;
  EXPECT_LE(worst_from_streamed(output, reference::halation(h, working(input))), 2e-3);
}

// Bloom alone in "Custom" with its controls at their defaults: the mixer runs
// the default State's bloom for its glow alone, keeps that in half floats and
// adds it to the picture. The model rounds where the GPU keeps half floats,
// so what is left is single precision (about 6e-5 here).
TEST(AllFeaturesBundle, BloomAloneRendersTheChainsModel) {
  const ofxhost::Frame input = testing::ramp_frame(kW, kH, false);
  const ofxhost::Frame output =
      render(input, {"--set", "bloomCorrectionEnabled=1", "--set", "bloomProfileSelector=custom"});
  ASSERT_EQ(output.pixels.size(), input.pixels.size());
  states::Bloom b = State{}.bloom_options;
  b.enabled = true;
  b.mask_view.mode = true;
  const reference::Picture source = working(input);
  reference::Picture mixed = reference::bloom(b, source);
  for (std::size_t i = 0; i < mixed.texels.size(); ++i) {
    const std::array<double, 4>& c = source.texels[i];
    for (std::size_t k = 0; k < 3; ++k) mixed.texels[i][k] = c[k] + reference::to_half(mixed.texels[i][k]);
    mixed.texels[i][3] = c[3];
  }
  EXPECT_LE(worst_from_streamed(output, mixed), 2e-4);
  EXPECT_GT(worst_from_streamed(output, source), 1e-3) << "the glow shows";
}

// Sets VELMARIN_TEST_SEED for the renders in its scope.
class TestSeed {
 public:
  explicit TestSeed(int seed) { ::setenv("VELMARIN_TEST_SEED", std::to_string(seed).c_str(), 1); }
  ~TestSeed() { ::unsetenv("VELMARIN_TEST_SEED"); }
  TestSeed(const TestSeed&) = delete;
  TestSeed& operator=(const TestSeed&) = delete;
};

// The grain draws from the random source, which the bundle seeds from
// VELMARIN_TEST_SEED at load: one seed renders the same frame twice, another
// changes nearly every texel. On mid grey the mean stays and the grain shows;
// non-finite texels on the border come out finite. The film grain works at
// its canvas size (5511 x 3100 whatever the frame), so it renders twice only.
TEST(AllFeaturesBundle, SeededGrainRepeatsKeepsMidGreysMeanAndStaysFinite) {
  ofxhost::Frame grey{kW, kH, true, std::vector<float>(kW * kH * 4, 0.5f)};
  const float odd[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN(), -2.0f, 7.0f};
  for (int x = 0; x < kW; ++x) {
    float* p = &grey.pixels[static_cast<std::size_t>(x * 4)];
    p[x % 3] = odd[x % 5];
  }
  for (std::size_t i = 3; i < grey.pixels.size(); i += 4) grey.pixels[i] = 1.0f;
  // The default preset's film grain, or the scanner noise in "Custom".
  const auto seeded = [&](int seed, bool noise) {
    const TestSeed scope(seed);
    return render(grey,
                  noise ? std::vector<std::string>{"--set", "grainProfileSelector=custom", "--set",
                                                   "grainTypeGenerator=Noise"}
                        : std::vector<std::string>{},
                  Grain::on);
  };

  const ofxhost::Frame film = seeded(7, false);
  EXPECT_EQ(seeded(7, false).pixels, film.pixels);
  for (const float value : film.pixels) ASSERT_TRUE(std::isfinite(value)) << value;
  // The interior, away from the odd row and the softening's reach.
  double sum = 0.0, squares = 0.0, count = 0.0;
  for (int y = 4; y < kH - 4; ++y)
    for (int x = 4; x < kW - 4; ++x) {
      const double g = film.pixels[static_cast<std::size_t>((y * kW + x) * 4 + 1)];
      sum += g;
      squares += g * g;
      count += 1.0;
    }
  const double mean = sum / count;
  EXPECT_NEAR(mean, 0.5, 0.01);
  EXPECT_GT(std::sqrt(squares / count - mean * mean), 1e-3) << "grain shows";

  const ofxhost::Frame noise = seeded(7, true);
  const ofxhost::Frame reseeded = seeded(8, true);
  std::size_t changed = 0;
  for (std::size_t i = 1; i < noise.pixels.size(); i += 4) changed += noise.pixels[i] != reseeded.pixels[i] ? 1 : 0;
  EXPECT_GE(changed, noise.pixels.size() / 4 * 9 / 10);
  EXPECT_NE(noise.pixels, film.pixels);
}

TEST(AllFeaturesBundle, TheOpticalStagesRenderNonFiniteInputsFinite) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    Grain grain;
  };
  for (const Case& c : {Case{"vignette", {"--set", "vignetteEnabled=1"}, Grain::off},
                        Case{"scanner grain",
                             {"--set", "grainProfileSelector=custom", "--set", "grainTypeGenerator=Noise"},
                             Grain::on},
                        Case{"halation", {"--set", "halationEnabled=1"}, Grain::off},
                        Case{"bloom", {"--set", "bloomCorrectionEnabled=1"}, Grain::off}}) {
    SCOPED_TRACE(c.name);
    const ofxhost::Frame output = render(testing::ramp_frame(kW, kH, true), c.settings, c.grain);
    ASSERT_FALSE(output.pixels.empty());
    for (const float value : output.pixels) ASSERT_TRUE(std::isfinite(value)) << value;
  }
}

}  // namespace
}  // namespace velmarin::ofx
