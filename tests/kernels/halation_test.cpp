// The halation stage on the GPU (OpenCL): what it must leave alone, the mask
// view, the blue compensation, degenerate settings and inputs, and the
// in-place blends it relies on.

#include "velmarin/kernels/halation_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "filter_models.h"
#include "opencl_test_support.h"
#include "optics_reference.h"
#include "stage_harness.h"
#include "velmarin/gpu/blend_kernel.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/resample_kernel.h"

namespace velmarin {
namespace {

using testing::shared_queue;

constexpr std::size_t kW = 64;
constexpr std::size_t kH = 36;

// Dark grey with a bright patch, so there is light to spread, alphas 1 and 0.5.
std::vector<float> lit_frame(std::size_t width, std::size_t height) {
  std::vector<float> rgba(width * height * 4);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      float* t = &rgba[(y * width + x) * 4];
      const bool lit = x >= width / 3 && x < width / 2 && y >= height / 3 && y < height / 2;
      t[0] = lit ? 1.0f : 0.1f;
      t[1] = lit ? 0.95f : 0.12f;
      t[2] = lit ? 0.9f : 0.08f;
      t[3] = x % 2 == 0 ? 1.0f : 0.5f;
    }
  return rgba;
}

std::vector<float> run(Kernel& stage, std::size_t width, std::size_t height, const std::vector<float>& rgba) {
  const auto source = testing::make_texture(shared_queue(), width, height, rgba);
  const auto destination = TextureHolder::Make(shared_queue(), source->get_desc());
  stage.process(source, destination);
  return testing::read_floats(destination);
}

State halation_on() {
  State state;
  state.halation_options.enabled = true;
  state.halation_options.basic_size = 18.0f;  // half the frame: the reduction runs
  return state;
}

// Zero opacity gives the frame back bit for bit. A black frame gains no
// visible glow; the exponential weighting's round trip through the blur
// (2^-1 blurred and brought back) leaves rounding of about 1e-10.
TEST(HalationKernel, ABlackFrameGainsNoGlowAndZeroOpacityLeavesThePictureBitForBit) {
  const std::vector<float> black(kW * kH * 4, 0.0f);
  HalationKernel on_black(shared_queue(), halation_on());
  for (const float value : run(on_black, kW, kH, black)) ASSERT_NEAR(value, 0.0f, 1e-9f);

  State transparent = halation_on();
  transparent.halation_options.opacity.value = 0.0f;
  HalationKernel none(shared_queue(), transparent);
  const std::vector<float> in = lit_frame(kW, kH);
  EXPECT_EQ(run(none, kW, kH, in), in);
}

// The layer takes texels in pairs: an odd width's last column, which has no
// neighbour, is written too (the destination starts as NaN).
TEST(HalationKernel, AnOddWidthWritesItsLastColumn) {
  const std::size_t width = kW - 1;
  const std::vector<float> in = lit_frame(width, kH);
  const auto source = testing::make_texture(shared_queue(), width, kH, in);
  const std::vector<float> nan(in.size(), std::numeric_limits<float>::quiet_NaN());
  const auto destination = testing::make_texture(shared_queue(), width, kH, nan);
  HalationKernel stage(shared_queue(), halation_on());
  stage.process(source, destination);
  const std::vector<float> out = testing::read_floats(destination);
  for (std::size_t y = 0; y < kH; ++y) {
    const std::size_t last = (y * width + width - 1) * 4;
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(out[last + c])) << "row " << y;
    EXPECT_EQ(out[last + 3], in[last + 3]) << "row " << y;
  }
}

TEST(HalationKernel, TheMaskViewShowsTheGlowAloneAndKeepsAlpha) {
  const std::vector<float> in = lit_frame(kW, kH);
  HalationKernel normal(shared_queue(), halation_on());
  const std::vector<float> with_glow = run(normal, kW, kH, in);
  State view = halation_on();
  view.halation_options.mask_view.mode = true;
  HalationKernel mask(shared_queue(), view);
  const std::vector<float> glow = run(mask, kW, kH, in);
  bool glows = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (i % 4 == 3) {
      ASSERT_EQ(glow[i], in[i]);
      continue;
    }
    ASSERT_NEAR(glow[i], std::clamp(with_glow[i] - in[i], 0.0f, 1.0f), 1e-6) << i;
    glows = glows || glow[i] > 1e-3f;
  }
  EXPECT_TRUE(glows) << "the bright patch spreads";
}

TEST(HalationKernel, BlueCompensationPullsOnlyBlueAndOnlyUnderTheRedGlow) {
  const std::vector<float> in = lit_frame(kW, kH);
  State kept = halation_on();
  kept.halation_options.opacity.value = 100.0f;
  State pulled = kept;
  pulled.halation_options.blue_compensation.value = 100.0f;
  HalationKernel a(shared_queue(), kept);
  HalationKernel b(shared_queue(), pulled);
  const std::vector<float> blue_kept = run(a, kW, kH, in);
  const std::vector<float> blue_pulled = run(b, kW, kH, in);
  bool pulled_somewhere = false;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    EXPECT_EQ(blue_pulled[i], blue_kept[i]);
    EXPECT_EQ(blue_pulled[i + 1], blue_kept[i + 1]);
    EXPECT_LE(blue_pulled[i + 2], blue_kept[i + 2]);
    pulled_somewhere = pulled_somewhere || blue_pulled[i + 2] < blue_kept[i + 2];
  }
  EXPECT_TRUE(pulled_somewhere);
}

// Crossed thresholds (low above high), out-of-range and non-finite inputs,
// and degenerate working sizes give finite output.
TEST(HalationKernel, CrossedThresholdsOddInputsAndTinySizesStayFinite) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float odd[] = {kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), 1e30f, -1.0f, 5.0f};
  std::vector<float> in = lit_frame(kW, kH);
  for (std::size_t i = 0; i < in.size(); ++i)
    if (i % 3 == 0) in[i] = odd[(i / 3) % 6];
  struct Case {
    const char* name;
    float low, high, basic_size;
    std::size_t w, h;
  };
  for (const Case& c : {Case{"crossed thresholds", 80.0f, 50.0f, 18.0f, kW, kH},
                        Case{"basic size 0", 0.0f, 80.0f, 0.0f, kW, kH},
                        Case{"one line", 0.0f, 80.0f, 18.0f, kW, 1}, Case{"one column", 0.0f, 80.0f, 18.0f, 1, kH}}) {
    SCOPED_TRACE(c.name);
    State state = halation_on();
    // low 0.8 and high 0.5 of their ranges.
    state.halation_options.exposure.low = {c.low, 0.0f, 100.0f, 0.0f, 1.0f};
    state.halation_options.exposure.high = {c.high, 0.0f, 100.0f, 0.0f, 1.0f};
    state.halation_options.basic_size = c.basic_size;
    HalationKernel stage(shared_queue(), state);
    const std::vector<float> part(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(c.w * c.h * 4));
    for (const float value : run(stage, c.w, c.h, part)) ASSERT_TRUE(std::isfinite(value)) << value;
  }
  const halation::Extent none = halation::working_extent(0.0f, 1920, 1080);
  EXPECT_EQ(none.width, 1920u);
  const halation::Extent tiny = halation::working_extent(1080.0f, 1920, 0);
  EXPECT_GE(tiny.height, 1u);
  const halation::Extent reduced = halation::working_extent(1080.0f, 3840, 2160);
  EXPECT_EQ(reduced.width, 1920u);
  EXPECT_EQ(reduced.height, 1080u);
}

// The glow is built at the working size with radii scaled by its height, so
// a UHD frame (worked at 1080 lines) shows the glow of an HD frame (worked at
// its own size) at twice the distances.
TEST(HalationKernel, TheGlowKeepsItsShapeAcrossFrameSizes) {
  const auto spot = [](std::size_t w, std::size_t h, std::size_t side) {
    std::vector<float> rgba(w * h * 4, 0.05f);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 1.0f;
    for (std::size_t y = (h - side) / 2; y < (h + side) / 2; ++y)
      for (std::size_t x = (w - side) / 2; x < (w + side) / 2; ++x)
        for (int c = 0; c < 3; ++c) rgba[(y * w + x) * 4 + c] = 1.0f;
    return rgba;
  };
  State view;
  view.halation_options.enabled = true;
  view.halation_options.mask_view.mode = true;
  // A glow tens of working texels wide, against which the half-texel
  // uncertainty of the reduced spot's edge is small.
  view.halation_options.local_diffusion.value = 100.0f;
  HalationKernel large_stage(shared_queue(), view);
  HalationKernel small_stage(shared_queue(), view);
  const std::vector<float> large = run(large_stage, 3840, 2160, spot(3840, 2160, 80));
  const std::vector<float> small = run(small_stage, 1920, 1080, spot(1920, 1080, 40));
  // Red along the middle row, from past the spot's edge out into the tail.
  double peak = 0.0;
  for (std::size_t x = 0; x < 1920; ++x) peak = std::max(peak, double(small[(540 * 1920 + x) * 4]));
  ASSERT_GT(peak, 0.01);
  double largest = 0.0;
  for (std::size_t x = 980; x < 1100; ++x) {
    const double s = small[(540 * 1920 + x) * 4];
    double l = 0.0;
    for (std::size_t y : {1080u, 1081u})
      for (std::size_t dx : {0u, 1u}) l += 0.25 * large[(y * 3840 + 2 * x + dx) * 4];
    largest = std::max(largest, std::abs(l - s));
  }
  EXPECT_LT(largest, 0.02 * peak) << "peak " << peak;
}

// Both sizes reduced: a frame twice as large shows the same glow at twice the
// distances.
TEST(HalationKernel, TheGlowKeepsItsShapeAcrossReducedFrameSizes) {
  const auto spot = [](std::size_t w, std::size_t h, std::size_t side) {
    std::vector<float> rgba(w * h * 4, 0.05f);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 1.0f;
    for (std::size_t y = (h - side) / 2; y < (h + side) / 2; ++y)
      for (std::size_t x = (w - side) / 2; x < (w + side) / 2; ++x)
        for (int c = 0; c < 3; ++c) rgba[(y * w + x) * 4 + c] = 1.0f;
    return rgba;
  };
  State view = halation_on();
  view.halation_options.basic_size = 54.0f;
  view.halation_options.mask_view.mode = true;
  // A glow several working texels wide, against which the half-texel
  // uncertainty of a resampled edge is small.
  view.halation_options.local_diffusion.value = 60.0f;
  HalationKernel large_stage(shared_queue(), view);
  HalationKernel small_stage(shared_queue(), view);
  const std::vector<float> large = run(large_stage, 192, 108, spot(192, 108, 12));
  const std::vector<float> small = run(small_stage, 96, 54, spot(96, 54, 6));
  // Red along the middle row, from past the spot's edge out into the tail.
  double peak = 0.0;
  for (std::size_t x = 0; x < 96; ++x) peak = std::max(peak, double(small[(27 * 96 + x) * 4]));
  ASSERT_GT(peak, 0.01);
  for (std::size_t x = 52; x < 80; ++x) {
    SCOPED_TRACE(x);
    const double s = small[(27 * 96 + x) * 4];
    const double l = 0.5 * (large[(54 * 192 + 2 * x) * 4] + large[(54 * 192 + 2 * x + 1) * 4]);
    // The bilinear reduction of the larger frame moves the spot's edge by a
    // fraction of a working texel, about 2.5 % of the peak at these sizes.
    EXPECT_NEAR(l, s, 0.03 * peak);
  }
}

// The smoothing blends rewrite the texture they read; with one size for all
// textures each texel reads only its own position, so the result equals a
// blend into a separate texture.
TEST(HalationKernel, InPlaceBlendsEqualBlendsIntoASeparateTexture) {
  std::vector<float> base(kW * kH * 4);
  std::vector<float> over(kW * kH * 4);
  for (std::size_t i = 0; i < base.size(); ++i) {
    base[i] = static_cast<float>((i * 37) % 101) / 100.0f;
    over[i] = static_cast<float>((i * 53) % 97) / 96.0f;
  }
  const auto overlay = testing::make_texture(shared_queue(), kW, kH, over);
  const auto in_place = testing::make_texture(shared_queue(), kW, kH, base);
  const auto source = testing::make_texture(shared_queue(), kW, kH, base);
  const auto separate = TextureHolder::Make(shared_queue(), source->get_desc());
  BlendKernel(shared_queue(), in_place, in_place, overlay, nullptr, 0.4f, BlendKernel::normal,
              ResampleKernel::bicubic, true)
      .process();
  BlendKernel(shared_queue(), source, separate, overlay, nullptr, 0.4f, BlendKernel::normal, ResampleKernel::bicubic,
              true)
      .process();
  EXPECT_EQ(testing::read_floats(in_place), testing::read_floats(separate));
}

// ---- The whole stage against a model of its filter chain ----------------------

namespace model = velmarin::reference;
using Texel = std::array<double, 4>;

model::Picture to_picture(std::size_t width, std::size_t height, const std::vector<float>& rgba) {
  model::Picture p{static_cast<int>(width), static_cast<int>(height), std::vector<Texel>(width * height)};
  for (std::size_t i = 0; i < p.texels.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) p.texels[i][k] = rgba[i * 4 + k];
  return p;
}

// A 5 x 5 white square on black: the glow falls off over tens of texels, so
// every weight, transform and blend of the chain shows in the result.
TEST(HalationKernel, AWhiteSquareFollowsTheModelOfItsFilterChain) {
  constexpr std::size_t kSide = 256;
  std::vector<float> rgba(kSide * kSide * 4, 0.0f);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 1.0f;
  for (std::size_t y = 126; y < 131; ++y)
    for (std::size_t x = 126; x < 131; ++x)
      for (std::size_t c = 0; c < 3; ++c) rgba[(y * kSide + x) * 4 + c] = 1.0f;
  State state;
  state.halation_options.enabled = true;
  state.halation_options.basic_size = 256.0f;  // one working size: the reduction copies
  state.halation_options.smoothness.value = 30.0f;
  // Radii up to about 13.5 texels: the blur's planes keep the frame's size.
  state.halation_options.local_diffusion.value = 50.0f;
  state.halation_options.blue_compensation.value = 40.0f;
  HalationKernel stage(shared_queue(), state);
  const std::vector<float> out = run(stage, kSide, kSide, rgba);
  const model::Picture expected = model::halation(state.halation_options, to_picture(kSide, kSide, rgba));
  double largest = 0.0;
  double glow = 0.0;
  for (std::size_t i = 0; i < expected.texels.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      largest = std::max(largest, std::abs(out[i * 4 + k] - expected.texels[i][k]));
      if (i % kSide < 120 && k == 0) glow = std::max(glow, expected.texels[i][k]);
    }
  EXPECT_LT(largest, 2e-3);
  EXPECT_GT(glow, 0.01) << "the glow reaches past the square";
}

// ---- The ramp and the exposure mask, which no stage launches --------------

std::shared_ptr<TextureHolder> float_texture(std::size_t width, std::size_t height) {
  return testing::make_texture(shared_queue(), width, height, std::vector<float>(width * height * 4, -7.0f));
}

std::shared_ptr<TextureHolder> ramp(std::size_t width, std::size_t height, std::uint32_t inverse) {
  const auto destination = float_texture(width, height);
  Function(shared_queue(), kernel_names::gradient, true).execute([&](CommandEncoder& encoder) {
    encoder.set_arguments(0, destination, inverse);
    return CommandEncoder::Size::From(destination);
  });
  return destination;
}

struct MaskCase {
  const char* name;
  float threshold;
  float low;
  float high;
  std::uint32_t inverse;
};

// The mask kernel with a case's arguments.
struct ExposureMask : Kernel {
  explicit ExposureMask(const MaskCase& c)
      : Kernel(shared_queue(), kernel_names::exposure_threshold_mask, nullptr, nullptr, true) {
    encode_functor = [c](CommandEncoder& encoder) {
      encoder.set_arguments(CommandEncoder::kFirstOwnArgument, c.threshold, c.low, c.high, c.inverse);
      return CommandEncoder::Size{};
    };
  }
};

// The band's edges, threshold - low and threshold + high clamped to [0, 1].
std::pair<double, double> band_edges(const MaskCase& c) {
  return {std::clamp(double(c.threshold) - c.low, 0.0, 1.0), std::clamp(double(c.threshold) + c.high, 0.0, 1.0)};
}

// The mask's value at a luma, alpha aside.
double exposure_mask_model(const MaskCase& c, double luma) {
  const auto [e0, e1] = band_edges(c);
  return model::smoothstep(e0, e1, c.inverse != 0 ? 1.0 - luma : luma);
}

// The ramp's value at column x of `width`: 0 to 1 across, reversed by inverse.
double ramp_model(std::size_t x, std::size_t width, std::uint32_t inverse) {
  const double u = width > 1 ? double(x) / double(width - 1) : 0.0;
  return inverse != 0 ? 1.0 - u : u;
}

// From exactly 0 at the first column to exactly 1 at the last (reversed by
// inverse), the same on every row, grey, alpha 1; one column is the start.
TEST(GradientKernel, RampsAcrossInBothDirections) {
  for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{17, 3}, {1, 2}}) {
    for (const std::uint32_t inverse : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << width << "x" << height << " inverse " << inverse);
      const std::vector<float> out = testing::read_floats(ramp(width, height, inverse));
      for (std::size_t i = 0; i < width * height; ++i) {
        const std::size_t x = i % width;
        const double v = ramp_model(x, width, inverse);
        // The ends are exact: a mask closed at 0 or 1 tells them apart.
        const double tolerance = x == 0 || x == width - 1 ? 0.0 : 1e-7;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[i * 4 + k], v, tolerance) << i;
        EXPECT_EQ(out[i * 4 + 3], 1.0f) << i;
      }
    }
  }
}

// Over the probe, one argument changed at a time: the band from threshold -
// low to threshold + high (clamped to [0, 1]) on the source's Rec.601 luma,
// 1 - luma when inverse is set, grey with alpha 1; NaN reads 0 and infinities
// the half-float limit. A closed band (low and high 0) is a step at the
// threshold, and a crossed one (low + high < 0) a step at its lower edge.
TEST(ExposureThresholdMask, FollowsTheBandOnTheLumaOverTheProbe) {
  const std::vector<testing::Pixel> probe = testing::probe_image();
  const MaskCase cases[] = {{"a band about the middle", 0.45f, 0.2f, 0.3f, 0},
                            {"inverse", 0.45f, 0.2f, 0.3f, 1},
                            {"threshold", 0.7f, 0.2f, 0.3f, 0},
                            {"low", 0.45f, 0.4f, 0.3f, 0},
                            {"high", 0.45f, 0.2f, 0.05f, 0},
                            {"edges clamped to [0, 1]", 0.9f, 1.5f, 0.5f, 0},
                            {"closed band", 0.4321f, 0.0f, 0.0f, 0},
                            {"closed band, inverse", 0.4321f, 0.0f, 0.0f, 1},
                            {"crossed band", 0.5f, -0.2f, -0.1f, 0}};
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExposureMask kernel(c);
    testing::expect_stage_matches(
        kernel, probe,
        [&](const testing::Pixel& raw) -> testing::Expected {
          const double luma = 0.299 * model::finite(raw[0]) + 0.587 * model::finite(raw[1]) +
                              0.114 * model::finite(raw[2]);
          // A luma within single-precision rounding of a step may fall on
          // either side of it.
          const auto [e0, e1] = band_edges(c);
          if (e1 <= e0 && std::abs((c.inverse != 0 ? 1.0 - luma : luma) - e0) < 1e-6)
            return {std::nullopt, std::nullopt, std::nullopt, 1.0};
          const double m = exposure_mask_model(c, luma);
          return {m, m, m, 1.0};
        },
        {1e-5, "single-precision luma under a smoothstep as steep as 6"});
  }
}

// The ramp's ends are luma 0 and 1 exactly: a band closed at either end
// takes in its end column (and only that one at 1), the inversion swaps the
// ends, and a full band reaches 0 and 1 there.
TEST(ExposureThresholdMask, TakesInTheEndsOfTheRamp) {
  constexpr std::size_t kWidth = 9;
  const auto source = ramp(kWidth, 2, 0);
  const MaskCase cases[] = {{"closed at 0", 0.0f, 0.0f, 0.0f, 0},
                            {"closed at 1", 1.0f, 0.0f, 0.0f, 0},
                            {"closed at 1, inverse", 1.0f, 0.0f, 0.0f, 1},
                            {"full band", 0.5f, 0.5f, 0.5f, 0},
                            {"full band, inverse", 0.5f, 0.5f, 0.5f, 1}};
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto destination = float_texture(kWidth, 2);
    ExposureMask(c).process(source, destination);
    const std::vector<float> out = testing::read_floats(destination);
    for (std::size_t i = 0; i < kWidth * 2; ++i) {
      const std::size_t x = i % kWidth;
      const double m = exposure_mask_model(c, ramp_model(x, kWidth, 0));
      const double tolerance = x == 0 || x == kWidth - 1 ? 0.0 : 1e-6;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[i * 4 + k], m, tolerance) << i;
      EXPECT_EQ(out[i * 4 + 3], 1.0f) << i;
    }
  }
}

// A source of another size is read bicubically: the mask equals the mask of
// the bicubic resample of the source to the mask's size.
TEST(ExposureThresholdMask, ReadsAnotherSizeBicubically) {
  std::vector<float> rgba(7 * 5 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<float>((i * 37) % 23) / 22.0f;
  const auto source = testing::make_texture(shared_queue(), 7, 5, rgba);
  const auto resampled = float_texture(13, 9);
  ResampleKernel(shared_queue(), source, resampled, ResampleKernel::bicubic, true).process();
  const MaskCase band{"band", 0.45f, 0.3f, 0.3f, 0};
  const auto direct = float_texture(13, 9);
  const auto after_resample = float_texture(13, 9);
  ExposureMask(band).process(source, direct);
  ExposureMask(band).process(resampled, after_resample);
  const std::vector<float> out = testing::read_floats(direct);
  EXPECT_EQ(out, testing::read_floats(after_resample));
  EXPECT_NE(std::adjacent_find(out.begin(), out.end(), std::not_equal_to<>()), out.end()) << "a flat mask shows nothing";
}

}  // namespace
}  // namespace velmarin
