// The input colour stages on the GPU (OpenCL), against double-precision models
// of their kernels.

#include "velmarin/kernels/input_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "opencl_test_support.h"
#include "pixel_rows.h"
#include "stage_reference.h"
#include "velmarin/gpu/clut.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/processor/stream_input.h"

namespace velmarin {
namespace {

using testing::Pixel;
using testing::shared_queue;

// Colours over [0, 1] and a little beyond, with alphas no stage may touch.
std::vector<Pixel> probe_pixels(double low = -0.1, double high = 1.1) {
  std::vector<Pixel> pixels;
  constexpr int kSteps = 7;
  const double alphas[] = {1.0, 0.25, 0.0, 0.8};
  std::size_t n = 0;
  for (int r = 0; r < kSteps; ++r)
    for (int g = 0; g < kSteps; ++g)
      for (int b = 0; b < kSteps; ++b) {
        auto at = [&](int i) { return low + (high - low) * i / (kSteps - 1); };
        pixels.push_back({at(r), at(g), at(b), alphas[n++ % 4]});
      }
  return testing::as_float(pixels);
}

double worst_difference(const std::vector<Pixel>& gpu, const std::vector<Pixel>& model) {
  double worst = 0.0;
  for (std::size_t i = 0; i < gpu.size(); ++i)
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(gpu[i][c] - model[i][c]));
  return worst;
}

// ---- SourceBoost ------------------------------------------------------------

struct BoostCase {
  const char* name;
  float compensation;
  bool developer;
  float contrast;        // user values of the developer's controls
  float midtone;
  float color_contrast;
  float color_boost;
};

State boost_state(const BoostCase& c) {
  State state;
  state.input.camera.exposure.compensation = c.compensation;
  state.input.developer.enabled = c.developer;
  state.input.developer.contrast.value = c.contrast;
  state.input.developer.midtone_point.value = c.midtone;
  state.input.developer.color_contrast.value = c.color_contrast;
  state.input.developer.color_boost.value = c.color_boost;
  return state;
}

reference::SourceBoostArguments boost_arguments(const State& state) {
  const states::Developer& d = state.input.developer;
  return {state.input.camera.exposure.compensation, d.contrast.scaled(), d.midtone_point.scaled(),
          d.color_contrast.scaled(), d.color_boost.scaled(), d.enabled};
}

TEST(SourceBoost, MatchesTheModelForEveryControl) {
  const BoostCase cases[] = {
      {"exposure only", 0.75f, false, 0, 0, 100, 0},
      {"darker", -1.5f, false, 0, 0, 100, 0},
      {"neutral developer", 0.0f, true, 0, 0, 100, 0},
      {"contrast up", 0.0f, true, 60, 0, 100, 0},
      {"contrast down", 0.0f, true, -80, 0, 100, 0},
      {"full contrast down, midtone at an end", 0.0f, true, -100, 50, 100, 0},
      {"contrast and midtone", 0.25f, true, 100, -30, 40, 0},
      {"colour contrast off", 0.0f, true, 70, 10, 0, 0},
      {"colour boost up", 0.0f, true, 30, 0, 60, 80},
      {"colour boost down", -0.5f, true, -30, 20, 100, -100},
  };
  for (const BoostCase& c : cases) {
    SCOPED_TRACE(c.name);
    const State state = boost_state(c);
    // The inverse curves are steep at the ends of [0, 1]; inputs stay inside
    // it there, so single precision can follow.
    const std::vector<Pixel> pixels = c.contrast < 0 ? probe_pixels(0.0, 1.0) : probe_pixels();
    SourceBoost stage(shared_queue(), state);
    const std::vector<Pixel> gpu = testing::run_stage(stage, pixels);
    std::vector<Pixel> model;
    for (const Pixel& p : pixels) model.push_back(reference::source_boost(boost_arguments(state), p));
    EXPECT_LE(worst_difference(gpu, model), 1e-5);
  }
}

// Without the developer and without compensation, colours inside [0, 1] pass
// unchanged; everything is clamped to [0, 1]; alpha always passes.
TEST(SourceBoost, WithoutDeveloperOnlyTheExposureAndTheClampApply) {
  const std::vector<Pixel> pixels = probe_pixels(-0.5, 1.5);
  SourceBoost stage(shared_queue(), State{});
  const std::vector<Pixel> gpu = testing::run_stage(stage, pixels);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(gpu[i][c], std::clamp(pixels[i][c], 0.0, 1.0)) << i << " " << c;
    EXPECT_EQ(gpu[i][3], pixels[i][3]) << i;
  }
}

// Values far outside the curves' range (the inverse sigmoid's logarithm would
// see a negative operand) leave the stage finite and inside [0, 1].
TEST(SourceBoost, OutOfRangeInputsNeverBecomeNaN) {
  const std::vector<Pixel> pixels = testing::as_float(std::vector<Pixel>{
      {-50.0, 0.5, 80.0, 1.0}, {3.0, -2.0, 0.5, 1.0}, {1e30, -1e30, 0.0, 1.0}, {-1.02, 2.02, 1.0, 1.0}});
  for (const float contrast : {-100.0f, 100.0f})
    for (const float color_boost : {-100.0f, 100.0f}) {
      SourceBoost stage(shared_queue(), boost_state({"", 0.0f, true, contrast, -50, 50, color_boost}));
      for (const Pixel& p : testing::run_stage(stage, pixels))
        for (int c = 0; c < 3; ++c) {
          EXPECT_TRUE(std::isfinite(p[c])) << contrast << " " << color_boost;
          EXPECT_GE(p[c], 0.0);
          EXPECT_LE(p[c], 1.0);
        }
    }
}

// ---- WBKernel ---------------------------------------------------------------

TEST(WBKernel, MatchesTheModelOverTemperatureAndTint) {
  const std::vector<Pixel> pixels = probe_pixels(-0.1, 1.1);
  for (const float temperature : {-100.0f, -40.0f, 0.0f, 25.0f, 100.0f})
    for (const float tint : {-100.0f, 0.0f, 70.0f}) {
      SCOPED_TRACE(::testing::Message() << "temperature " << temperature << " tint " << tint);
      State state;
      state.input.wb.temperature.value = temperature;
      state.input.wb.tint.value = tint;
      WBKernel stage(shared_queue(), state);
      const std::vector<Pixel> gpu = testing::run_stage(stage, pixels);
      std::vector<Pixel> model;
      for (const Pixel& p : pixels)
        model.push_back(reference::white_balance(state.input.wb.temperature.scaled(), state.input.wb.tint.scaled(), p));
      EXPECT_LE(worst_difference(gpu, model), 1e-5);
    }
}

// At temperature and tint 0 the source white is D65, the target white: the
// stage is the identity but for the rounding of its six-digit constants, which
// leaves up to 8.8e-6 in blue at white (the adaptation alone, before the clamp).
TEST(WBKernel, NeutralSettingsKeepThePicture) {
  double model_worst = 0.0;
  for (double v = 0.0; v <= 1.0; v += 0.125)
    for (const reference::Rgb& rgb : {reference::Rgb{v, v, v}, reference::Rgb{v, 1.0 - v, 0.5}, reference::Rgb{1.0, 1.0, v}}) {
      const reference::Rgb r = reference::white_balance_unclamped(0.0, 0.0, rgb);
      for (int c = 0; c < 3; ++c) model_worst = std::max(model_worst, std::abs(r[c] - rgb[c]));
    }
  EXPECT_LE(model_worst, 9e-6);

  const std::vector<Pixel> pixels = probe_pixels(0.02, 0.98);
  WBKernel stage(shared_queue(), State{});
  const std::vector<Pixel> gpu = testing::run_stage(stage, pixels);
  EXPECT_LE(worst_difference(gpu, pixels), 1e-5);
}

// ---- CameraProfileKernel ----------------------------------------------------

State camera_stream_state() {
  State state;
  const processor::video::StreamInputPlugin streams(
      {.host_type = 0, .extra_streams_enabled = true, .camera_stream_enabled = true});
  state.input.space = streams.get(streams.find_by_id("camera"));
  state.input.camera.enabled = true;
  return state;
}

// No profile can be had (unresolved, or no reader): the picture passes
// unchanged, texel for texel, alpha included.
TEST(CameraProfileKernel, WithoutProfileThePicturePassesUnchanged) {
  State state = camera_stream_state();
  state.input.camera.profile.storage_dir_path = "/nonexistent/";
  state.input.camera.profile.local_path = "camera.clut";
  const std::vector<Pixel> pixels = probe_pixels(-0.5, 1.5);
  CameraProfileKernel stage(shared_queue(), state);
  EXPECT_EQ(stage.get_profile(), nullptr);
  EXPECT_TRUE(stage.is_pass_through());
  EXPECT_EQ(testing::run_stage(stage, pixels), pixels);
}

// The stage's kernel reads the profile's cube at the input colour: a cube of a
// linear map reproduces the map (trilinear reads are exact on it), inputs
// beyond [0, 1] read the cube's faces, and alpha passes.
TEST(CameraProfileKernel, KernelReadsTheCubeAtTheInputColour) {
  constexpr std::size_t kSize = 9;
  std::vector<float> cube;
  for (std::size_t b = 0; b < kSize; ++b)
    for (std::size_t g = 0; g < kSize; ++g)
      for (std::size_t r = 0; r < kSize; ++r) {
        const float rr = static_cast<float>(r) / (kSize - 1);
        const float gg = static_cast<float>(g) / (kSize - 1);
        const float bb = static_cast<float>(b) / (kSize - 1);
        cube.insert(cube.end(), {gg, 0.25f + 0.5f * bb, 1.0f - rr, 1.0f});
      }
  CLutCubeInput lut(shared_queue());
  ASSERT_FALSE(lut.load_from_lut(cube, kSize).is_error());

  Kernel kernel(shared_queue(), kernel_names::camera_profile);
  kernel.encode_functor = [&](CommandEncoder& encoder) {
    encoder.set(lut.get_texture(), 2);
    return CommandEncoder::Size{};
  };
  const std::vector<Pixel> pixels = probe_pixels(-0.2, 1.2);
  const std::vector<Pixel> gpu = testing::run_stage(kernel, pixels);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const double r = std::clamp(pixels[i][0], 0.0, 1.0);
    const double g = std::clamp(pixels[i][1], 0.0, 1.0);
    const double b = std::clamp(pixels[i][2], 0.0, 1.0);
    const Pixel expected{g, 0.25 + 0.5 * b, 1.0 - r, pixels[i][3]};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(gpu[i][c], expected[c], 1e-5) << i << " " << c;
  }
}

}  // namespace
}  // namespace velmarin
