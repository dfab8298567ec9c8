// The input colour stages on the GPU (OpenCL), against double-precision models
// of their kernels.

#include "velmarin/kernels/input_stages.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "opencl_test_support.h"
#include "profile_fixture.h"
#include "stage_harness.h"
#include "stage_reference.h"
#include "velmarin/gpu/clut.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/processor/stream_input.h"
#include "velmarin/states/profile_lut_key.h"

namespace velmarin {
namespace {

using testing::expect_stage_matches;
using testing::Pixel;
using testing::probe_image;
using testing::shared_queue;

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
    const std::vector<Pixel> pixels =
        c.contrast < 0 ? probe_image({.low = 0.0, .high = 1.0, .extremes = false}) : probe_image();
    SourceBoost stage(shared_queue(), state);
    expect_stage_matches(
        stage, pixels,
        [&](const Pixel& in) {
          return testing::undefined_beyond_float(in, reference::source_boost(boost_arguments(state), in));
        },
        {1e-5, "single precision through the sigmoids, the luminosity blend and the colour boost"});
  }
}

// Without the developer and without compensation, colours inside [0, 1] pass
// unchanged; everything is clamped to [0, 1]; alpha always passes.
TEST(SourceBoost, WithoutDeveloperOnlyTheExposureAndTheClampApply) {
  SourceBoost stage(shared_queue(), State{});
  expect_stage_matches(
      stage, probe_image({.low = -0.5, .high = 1.5}),
      [](const Pixel& in) {
        // OpenCL leaves the clamp of a NaN undefined.
        return testing::undefined_where_nan(
            {std::clamp(in[0], 0.0, 1.0), std::clamp(in[1], 0.0, 1.0), std::clamp(in[2], 0.0, 1.0), in[3]});
      },
      {0.0, "a clamp and a multiplication by 2^0 are exact"});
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
  const std::vector<Pixel> pixels = probe_image();
  for (const float temperature : {-100.0f, -40.0f, 0.0f, 25.0f, 100.0f})
    for (const float tint : {-100.0f, 0.0f, 70.0f}) {
      SCOPED_TRACE(::testing::Message() << "temperature " << temperature << " tint " << tint);
      State state;
      state.input.wb.temperature.value = temperature;
      state.input.wb.tint.value = tint;
      WBKernel stage(shared_queue(), state);
      const double t = state.input.wb.temperature.scaled(), n = state.input.wb.tint.scaled();
      expect_stage_matches(
          stage, pixels,
          [&](const Pixel& in) { return testing::undefined_beyond_float(in, reference::white_balance(t, n, in)); },
          {1e-5, "single precision through two 3x3 matrices and the white's adaptation"});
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

  WBKernel stage(shared_queue(), State{});
  expect_stage_matches(stage, probe_image({.low = 0.02, .high = 0.98, .extremes = false}),
                       [](const Pixel& in) { return in; },
                       {1e-5, "the constants' rounding (8.8e-6 at most, above) and single precision"});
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
  CameraProfileKernel stage(shared_queue(), state);
  EXPECT_EQ(stage.get_profile(), nullptr);
  EXPECT_TRUE(stage.is_pass_through());
  expect_stage_matches(stage, probe_image({.low = -0.5, .high = 1.5}), [](const Pixel& in) { return in; },
                       {0.0, "a copy"});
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
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, lut.get_texture());
    return CommandEncoder::Size{};
  };
  expect_stage_matches(
      kernel, probe_image({.low = -0.2, .high = 1.2}),
      [](const Pixel& in) {
        const double r = std::clamp(in[0], 0.0, 1.0);
        const double g = std::clamp(in[1], 0.0, 1.0);
        const double b = std::clamp(in[2], 0.0, 1.0);
        // A NaN coordinate reads no defined texel.
        return testing::undefined_where_nan({g, 0.25 + 0.5 * b, 1.0 - r, in[3]});
      },
      {1e-5, "the sampler's fixed-point weights between lattice points"});
}

// ---- CameraProfileKernel with profile files ---------------------------------

// The process's profile key: a fixture key, installed through the variable the
// plug-in reads before the first stage asks for it.
const profile_fixture::Key& installed_key() {
  static const profile_fixture::Key key = [] {
    const profile_fixture::Key made = profile_fixture::random_key();
    std::string hex;
    for (const std::uint8_t byte : made) hex += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    ::setenv(kProfileLutKeyVariable, hex.c_str(), 1);
    return made;
  }();
  return key;
}

struct ProfileFolder {
  std::string path;
  ProfileFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmarin-camera-XXXXXX").string();
    path = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ProfileFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // A State whose camera profile is `name` in this folder, holding `document`.
  State state_with(const std::string& name, const std::string& document) const {
    std::ofstream(path + "/" + name, std::ios::binary) << document;
    State state = camera_stream_state();
    state.input.camera.profile.storage_dir_path = path + "/";
    state.input.camera.profile.local_path = name;
    state.input.camera.profile.cache_dir_path = path + "/cache";
    return state;
  }
};

// The cube of a square fixture image read trilinearly at the clamped colour,
// in double precision from the image's own nodes.
Pixel trilinear_model(profile_fixture::LutPattern pattern, std::size_t level, const Pixel& in) {
  const std::size_t points = level * level;
  double position[3];
  std::size_t low[3];
  std::size_t high[3];
  for (int c = 0; c < 3; ++c) {
    position[c] = std::clamp(in[c], 0.0, 1.0) * static_cast<double>(points - 1);
    low[c] = std::min(static_cast<std::size_t>(position[c]), points - 1);
    high[c] = std::min(low[c] + 1, points - 1);
    position[c] -= static_cast<double>(low[c]);
  }
  Pixel out{0, 0, 0, in[3]};
  for (int corner = 0; corner < 8; ++corner) {
    double weight = 1.0;
    std::size_t index[3];
    for (int c = 0; c < 3; ++c) {
      const bool up = (corner >> c) & 1;
      index[c] = up ? high[c] : low[c];
      weight *= up ? position[c] : 1.0 - position[c];
    }
    const std::array<double, 3> node = profile_fixture::lut_node(pattern, level, index[0], index[1], index[2]);
    for (int c = 0; c < 3; ++c) out[c] += weight * node[c];
  }
  return out;
}

// A camera stream whose profile names a .clut file gets the file's cube: the
// image is deciphered with the installed key, converted to a cube and read at
// the input colour. swap_rb proves that red runs along x and blue across the
// tiles.
TEST(CameraProfileKernel, AppliesTheProfileFilesCube) {
  using profile_fixture::LutPattern;
  constexpr std::size_t kLevel = 4;
  const struct {
    const char* name;
    LutPattern pattern;
    double tolerance;
  } cases[] = {
      {"identity", LutPattern::identity, 2e-4},
      {"invert", LutPattern::invert, 2e-4},
      {"constant", LutPattern::constant, 1e-4},
      {"swap_rb", LutPattern::swap_rb, 2e-4},
  };
  const ProfileFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document = profile_fixture::profile_document(
        false, installed_key(), {profile_fixture::lut_png(c.pattern, kLevel)}, {});
    const State state = folder.state_with(std::string(c.name) + ".clut", document);
    CameraProfileKernel stage(shared_queue(), state);
    ASSERT_TRUE(stage.get_profile()) << stage.get_profile_error().message();
    EXPECT_FALSE(stage.get_profile_error().is_error());
    EXPECT_FALSE(stage.is_pass_through());
    expect_stage_matches(
        stage, probe_image({.low = -0.2, .high = 1.2}),
        [&](const Pixel& in) -> testing::Expected {
          if (std::isnan(in[0]) || std::isnan(in[1]) || std::isnan(in[2])) return testing::Expected{std::nullopt, std::nullopt, std::nullopt, in[3]};
          const Pixel out = trilinear_model(c.pattern, kLevel, in);
          return testing::Expected{out[0], out[1], out[2], out[3]};
        },
        {c.tolerance, "the sampler's fixed-point weights between lattice points and the 16-bit nodes"});
  }
}

// A profile file that cannot be had leaves the picture unchanged and keeps the
// reason for the render driver.
TEST(CameraProfileKernel, ADamagedProfilePassesThePictureWithItsReason) {
  const ProfileFolder folder;
  const std::string document = profile_fixture::profile_document(
      false, installed_key(), {profile_fixture::lut_png(profile_fixture::LutPattern::invert, 2)},
      {.damage = profile_fixture::Damage::bad_padding});
  CameraProfileKernel stage(shared_queue(), folder.state_with("damaged.clut", document));
  EXPECT_EQ(stage.get_profile(), nullptr);
  EXPECT_EQ(stage.get_profile_error().value(), error_codes::unparsable);
  EXPECT_TRUE(stage.is_pass_through());
  expect_stage_matches(stage, probe_image(), [](const Pixel& in) { return in; }, {0.0, "a copy"});
}

}  // namespace
}  // namespace velmarin
