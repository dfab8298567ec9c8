// The stages around the look on the GPU (OpenCL): output blend, gate weave,
// expand and normalize, against double-precision models of their kernels.

#include "velmarin/kernels/output_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "device_functions_model.h"
#include "opencl_test_support.h"
#include "stage_harness.h"
#include "stage_reference.h"

namespace velmarin {
namespace {

using testing::expect_stage_matches;
using testing::Pixel;
using testing::probe_image;
using testing::shared_queue;

// ---- OutputBlendKernel ------------------------------------------------------

TEST(OutputBlendKernel, MixesWithTheSourceByTheOpacityAndKeepsTheSourceAlpha) {
  const std::vector<Pixel> processed = probe_image();
  std::vector<Pixel> source = processed;
  std::reverse(source.begin(), source.end());
  const auto frame_source = testing::pixels_texture(source);
  for (const float opacity : {0.0f, 35.0f, 100.0f}) {
    SCOPED_TRACE(opacity);
    State state;
    state.output.opacity.value = opacity;
    OutputBlendKernel stage(shared_queue(), state, frame_source);
    expect_stage_matches(
        stage, processed,
        [&](const Pixel& in, std::size_t i) {
          const Pixel mixed = reference::output_blend(in, source[i], state.output.opacity.scaled());
          // Between the ends, where either picture is not finite, the mix
          // (inf - inf, 0 * inf) is NaN or an infinity by the order of
          // OpenCL's mix; the ends take one picture whole.
          testing::Expected expected{mixed[0], mixed[1], mixed[2], mixed[3]};
          for (int c = 0; c < 3; ++c)
            if (opacity != 0.0f && opacity != 100.0f && !(std::isfinite(in[c]) && std::isfinite(source[i][c])))
              expected[c].reset();
          return expected;
        },
        // The ends give one picture's colour exactly.
        {opacity == 35.0f ? 1e-6 : 0.0, "one multiply-add in single precision"});
  }
}

// At opacity 1 the processed picture comes out as it is and at opacity 0 the
// source does, infinite and huge values included: nothing turns into NaN or
// is rounded on the way. An opacity beyond the ends (a State made by code)
// takes the nearer end, NaN the processed picture.
TEST(OutputBlendKernel, EndsPassOnePictureUnchanged) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<Pixel> processed = testing::as_float(std::vector<Pixel>{
      {kInf, -kInf, 0.3, 1.0}, {0.3, 0.7, 1e30, 0.5}, {-3e38, 3e38, 0.1, 1.0}, {0.1, 0.2, 0.3, 1.0}});
  const std::vector<Pixel> source = testing::as_float(std::vector<Pixel>{
      {kInf, 0.2, -kInf, 0.25}, {0.1, 0.3, -1e30, 1.0}, {3e38, -3e38, 0.7, 0.5}, {0.7, 0.9, 0.1, 0.75}});
  const auto frame_source = testing::pixels_texture(source);
  struct Case {
    float opacity;
    bool source_side;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case c : {Case{0.0f, true}, Case{100.0f, false}, Case{-1e30f, true}, Case{-inf, true},
                       Case{1e30f, false}, Case{inf, false}, Case{std::nanf(""), false}}) {
    SCOPED_TRACE(c.opacity);
    State state;
    state.output.opacity.value = c.opacity;
    OutputBlendKernel stage(shared_queue(), state, frame_source);
    const std::vector<Pixel> gpu = testing::run_stage(stage, processed);
    for (std::size_t i = 0; i < processed.size(); ++i) {
      const Pixel& expected = c.source_side ? source[i] : processed[i];
      for (int c = 0; c < 3; ++c) EXPECT_EQ(gpu[i][c], expected[c]) << "pixel " << i << " channel " << c;
      EXPECT_EQ(gpu[i][3], source[i][3]) << "pixel " << i;
    }
  }
}

TEST(OutputBlendKernel, RefusesToRunWithoutTheFrameSource) {
  OutputBlendKernel stage(shared_queue(), State{}, nullptr);
  EXPECT_THROW(testing::run_stage(stage, probe_image()), std::runtime_error);
}

// ---- GateWeaveKernel --------------------------------------------------------

struct Weave {
  float scale, x, y, angle;
};

// The model of the weave: the sampling position of destination pixel (gx, gy)
// in normalised coordinates, or nothing when it falls outside the frame.
std::optional<std::array<double, 2>> weave_position(const Weave& w, int gx, int gy, int width, int height) {
  const double aspect = static_cast<double>(width) / height;
  double u = static_cast<double>(gx) / width - 0.5;
  double v = (static_cast<double>(gy) / height - 0.5) / aspect;
  u *= w.scale;
  v *= w.scale;
  const double c = std::cos(w.angle), s = std::sin(w.angle);
  const double ru = c * u + s * v;
  const double rv = -s * u + c * v;
  const double px = ru + w.x + 0.5;
  const double py = rv * aspect + w.y + 0.5;
  if (px < 0.0 || px > 1.0 || py < 0.0 || py > 1.0) return std::nullopt;
  return std::array<double, 2>{px, py};
}

State weave_state(const Weave& w) {
  State state;
  state.gate_weave.scale = w.scale;
  state.gate_weave.translate_x = w.x;
  state.gate_weave.translate_y = w.y;
  state.gate_weave.angle = w.angle;
  return state;
}

// A filtered read at normalised coordinates in [0, 1]: texel centres at
// (i + 0.5) / size, neighbours clamped to the edge.
std::array<double, 4> linear_read(const std::vector<float>& pixels, int width, int height, double u, double v) {
  const double x = u * width - 0.5, y = v * height - 0.5;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int i, int j, int c) {
    return double{pixels[(std::clamp(j, 0, height - 1) * width + std::clamp(i, 0, width - 1)) * 4 + c]};
  };
  std::array<double, 4> result{};
  for (int c = 0; c < 4; ++c)
    result[c] = (1 - fy) * ((1 - fx) * at(x0, y0, c) + fx * at(x0 + 1, y0, c)) +
                fy * ((1 - fx) * at(x0, y0 + 1, c) + fx * at(x0 + 1, y0 + 1, c));
  return result;
}

// The picture is read with linear filtering at normalised positions, so even
// the neutral weave moves it by half a texel; what falls outside the frame is
// cleared to transparent black, also when the stage runs in place over
// another picture.
TEST(GateWeaveKernel, SamplesTheMovedFrameAndClearsWhatFallsOutside) {
  constexpr int kWidth = 24, kHeight = 16;
  std::vector<float> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      pixels.insert(pixels.end(), {x / 23.0f, y / 15.0f, 0.25f + 0.03f * ((x * 7 + y * 3) % 11), 0.5f + 0.02f * x});
  const Weave weaves[] = {{1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.1f, -0.2f, 0.0f}, {1.1f, -0.03f, 0.02f, 0.12f},
                          {0.9f, 0.0f, 0.0f, -0.3f}};
  for (const Weave& w : weaves) {
    SCOPED_TRACE(::testing::Message() << w.scale << " " << w.x << " " << w.y << " " << w.angle);
    const auto texture = testing::make_texture(shared_queue(), kWidth, kHeight, pixels);
    GateWeaveKernel stage(shared_queue(), weave_state(w));
    stage.process(texture, texture);  // in place
    const std::vector<float> out = testing::read_floats(texture);
    int cleared = 0;
    for (int gy = 0; gy < kHeight; ++gy)
      for (int gx = 0; gx < kWidth; ++gx) {
        const auto position = weave_position(w, gx, gy, kWidth, kHeight);
        const float* got = &out[(gy * kWidth + gx) * 4];
        if (!position) {
          for (int c = 0; c < 4; ++c) ASSERT_EQ(got[c], 0.0f) << gx << "," << gy;
          ++cleared;
          continue;
        }
        const auto expected = linear_read(pixels, kWidth, kHeight, (*position)[0], (*position)[1]);
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(got[c], expected[c], 1e-3) << gx << "," << gy << " channel " << c;
      }
    if (w.x != 0.0f) {
      EXPECT_GT(cleared, 0);
    }
  }
}

// A motion that is not finite (a State made by code) leaves the frame where
// the neutral weave does, instead of sampling nowhere.
TEST(GateWeaveKernel, AMotionThatIsNotFiniteLeavesTheFrameUnmoved) {
  constexpr int kWidth = 12, kHeight = 8;
  std::vector<float> pixels;
  for (int i = 0; i < kWidth * kHeight; ++i) pixels.insert(pixels.end(), {i / 96.0f, 0.5f, 1.0f - i / 96.0f, 1.0f});
  const auto weave = [&](const Weave& w) {
    const auto texture = testing::make_texture(shared_queue(), kWidth, kHeight, pixels);
    GateWeaveKernel stage(shared_queue(), weave_state(w));
    stage.process(texture, texture);
    return testing::read_floats(texture);
  };
  const std::vector<float> unmoved = weave({1.0f, 0.0f, 0.0f, 0.0f});
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  for (const Weave& w : {Weave{nan, 0.1f, 0.0f, 0.0f}, Weave{1.0f, inf, 0.0f, 0.0f}, Weave{1.0f, 0.0f, -inf, 0.1f},
                         Weave{1.1f, 0.0f, 0.0f, nan}}) {
    SCOPED_TRACE(::testing::Message() << w.scale << " " << w.x << " " << w.y << " " << w.angle);
    EXPECT_EQ(weave(w), unmoved);
  }
}

// ---- FilmExpandKernel -------------------------------------------------------

TEST(FilmExpandKernel, StretchesBetweenTheBlackAndWhitePoints) {
  const std::vector<Pixel> pixels = probe_image();
  struct Case {
    float blacks, whites, impact;
  };
  for (const Case& c : {Case{0, 100, 1.0f}, Case{10, 90, 1.0f}, Case{-20, 120, 0.6f}, Case{30, 30, 1.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.blacks << " .. " << c.whites << " impact " << c.impact);
    State state;
    state.expand.blacks.value = c.blacks;
    state.expand.whites.value = c.whites;
    state.expand.value.impact = c.impact;
    FilmExpandKernel stage(shared_queue(), state);
    // The probe's NaN and infinite colours and alphas are read as finite
    // values: a NaN alpha would otherwise blacken the colour through the blend.
    expect_stage_matches(
        stage, pixels,
        [&](const Pixel& in) { return reference::film_expand(c.blacks / 100.0f, c.whites / 100.0f, c.impact, in); },
        {1e-6, "one division and the blend in single precision"});
  }
}

// Equal points leave nothing to stretch: the picture passes as it is (made
// finite), with no division by zero reaching it.
TEST(FilmExpandKernel, EqualPointsPassThePicture) {
  State state;
  state.expand.blacks.value = 50.0f;
  state.expand.whites.value = 50.0f;
  FilmExpandKernel stage(shared_queue(), state);
  expect_stage_matches(stage, probe_image(), [](const Pixel& in) { return reference::finite(in); }, {0.0, "a copy"});
}

// ---- FilmNormalizeKernel ----------------------------------------------------

TEST(FilmNormalizeKernel, ConvertsBetweenRec709AndSrgbEncodings) {
  // The curves' breaks among the levels.
  const std::vector<Pixel> pixels = probe_image({.levels = {-0.3, 0.0, 0.004, 0.018, 0.05, 0.081, 0.18, 1.0, 1.4}});
  for (const bool direction : {false, true}) {
    SCOPED_TRACE(direction);
    FilmNormalizeKernel stage(shared_queue(), nullptr, nullptr, direction);
    expect_stage_matches(
        stage, pixels, [&](const Pixel& in) { return reference::film_normalize(direction, in); },
        {1e-5, "two power curves in single precision, each exp2(y log2 x): the product's rounding grows "
               "with log2 x, so 1e30 keeps about 17 bits"});
    // Black and white stay where they are in both directions.
    FilmNormalizeKernel ends(shared_queue(), nullptr, nullptr, direction);
    const std::vector<Pixel> ends_out =
        testing::run_stage(ends, {{0.0, 0.0, 0.0, 1.0}, {1.0, 1.0, 1.0, 1.0}});
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(ends_out[0][c], 0.0);
      EXPECT_NEAR(ends_out[1][c], 1.0, 1e-6);
    }
  }
}

}  // namespace
}  // namespace velmarin
