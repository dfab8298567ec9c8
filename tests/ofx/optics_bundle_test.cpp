// The optical stages through the all-features test bundle, rendered by the
// ofx-host tool: the vignette, the only one of them whose group exists,
// against a model of the chain it runs in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "image_file.h"
#include "stream_transform_reference.h"
#include "test_support.h"
#include "velmarin/states/state.h"

namespace velmarin::ofx {
namespace {

using namespace ofxhost::testing;

const std::filesystem::path kAllFeatures = VELMARIN_ALL_FEATURES_BUNDLE;
constexpr int kW = 64;
constexpr int kH = 36;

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

ofxhost::Frame render(const ofxhost::Frame& input, const std::vector<std::string>& settings) {
  const std::filesystem::path in = scratch("optics_input.exr");
  const std::filesystem::path out = scratch("optics_output.exr");
  ofxhost::write_image(in, input, 32);
  std::vector<std::string> args = {"render", kAllFeatures.string(), "--opencl", "--input", in.string(),
                                   "--output", out.string(), "--set", "falseColorEnabled=0",
                                   "--set", "precisionComputation=normal", "--set", "grainEnabled=0"};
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
  const ofxhost::Frame input = frame(false);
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

TEST(AllFeaturesBundle, TheVignetteRendersNonFiniteInputsFinite) {
  const ofxhost::Frame output = render(frame(true), {"--set", "vignetteEnabled=1"});
  for (const float value : output.pixels) ASSERT_TRUE(std::isfinite(value)) << value;
}

}  // namespace
}  // namespace velmarin::ofx
