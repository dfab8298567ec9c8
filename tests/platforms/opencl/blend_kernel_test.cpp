// The blend kernel and the shared blend arithmetic against a host model of
// every mode.

#include "velmarin/gpu/blend_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "opencl_test_support.h"
#include "velmarin/gpu/resample_kernel.h"

namespace {

using velmarin::BlendKernel;
using Rgba = std::array<float, 4>;
using Rgb = std::array<float, 3>;

// ---- host model ------------------------------------------------------------------

float lum(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Pulls a colour back towards its own luminance so its channels fit the range. Negative channels
// are scaled so the smallest lands on 0, and channels above 1 are scaled so the largest lands on
// 1. Both bounds come from the colour as passed in. When l equals the bound, the guards leave the
// colour unchanged. The neutral base (2, 2, 2) has l = n = x = 2, so it stays as it is.
Rgb clipcolor(Rgb c) {
  const float l = lum(c);
  const float n = std::min({c[0], c[1], c[2]});
  const float x = std::max({c[0], c[1], c[2]});
  if (n < 0 && l - n > 0) {
    for (float& v : c) v = l + (v - l) * l / (l - n);
  }
  if (x > 1 && x - l > 0) {
    for (float& v : c) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}

// Moves every channel by the same amount, so the luminance becomes l before clipping.
Rgb setlum(Rgb c, float l) {
  const float d = l - lum(c);
  for (float& v : c) v += d;
  return clipcolor(c);
}

Rgb rgb(const Rgba& c) { return {c[0], c[1], c[2]}; }
float mix(float a, float b, float t) { return a + (b - a) * t; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Gives each mode's result before the per-channel opacity mix in blend. o carries the overlay
// colour with opacity[3] as its alpha.
Rgba mode_color(const Rgba& b, const Rgba& overlay, int mode, const Rgba& opacity) {
  const Rgba o = {overlay[0], overlay[1], overlay[2], opacity[3]};
  Rgba r{};
  switch (mode) {
    // Mode 0 composites o over b. When the combined alpha is 0, it divides by 1, so both
    // transparent gives black with alpha 0.
    case 0: {
      const float a = o[3] + b[3] * (1 - o[3]);
      const float d = a <= 0 ? a + 1 : a;
      for (int k = 0; k < 3; ++k) r[k] = clamp01((o[k] * o[3] + b[k] * b[3] * (1 - o[3])) / d);
      r[3] = clamp01(a);
      return r;
    }
    case 1:
    case 2: {
      // Mode 1 gives the base's colour the overlay's luminance, and mode 2 does the reverse.
      // Either result is mixed in by o[3], and the base alpha is kept.
      const Rgb s = mode == 1 ? setlum(rgb(b), lum(rgb(o))) : setlum(rgb(o), lum(rgb(b)));
      for (int k = 0; k < 3; ++k) r[k] = b[k] * (1 - o[3]) + s[k] * o[3];
      r[3] = b[3];
      return r;
    }
    case 3:
    case 5:
    case 6:
      // Modes 3, 5 and 6 move all four channels, alpha included, towards the overlay, the minimum
      // or the maximum, by opacity[3].
      for (int k = 0; k < 4; ++k) {
        const float target = mode == 3 ? overlay[k] : mode == 5 ? std::min(overlay[k], b[k]) : std::max(overlay[k], b[k]);
        r[k] = mix(b[k], target, opacity[3]);
      }
      return r;
    case 4:
      for (int k = 0; k < 3; ++k) {
        const float rest = o[k] * (1 - b[3]) + b[k] * (1 - o[3]);
        // Each channel picks its branch by comparing twice the base colour with the base alpha.
        // The result is always opaque.
        r[k] = 2 * b[k] < b[3] ? 2 * o[k] * b[k] + rest : o[3] * b[3] - 2 * (b[3] - b[k]) * (o[3] - o[k]) + rest;
      }
      r[3] = 1;
      return r;
    case 7:
    case 8:
      // Add or subtract with the result clamped to [0, 1], mixed in by o[3] and returned opaque.
      for (int k = 0; k < 3; ++k) r[k] = clamp01(mix(b[k], clamp01(mode == 7 ? b[k] + o[k] : b[k] - o[k]), o[3]));
      r[3] = 1;
      return r;
    default:
      return o;
  }
}

// Mixes each colour channel from the base towards the mode's result by that channel's clamped
// opacity. Alpha is taken from the mode result without that mix, which is why masks can give
// channels different weights.
Rgba blend(const Rgba& base, const Rgba& overlay, int mode, const Rgba& opacity) {
  const Rgba r = mode_color(base, overlay, mode, opacity);
  Rgba out{};
  for (int k = 0; k < 3; ++k) out[k] = base[k] + (r[k] - base[k]) * clamp01(opacity[k]);
  out[3] = r[3];
  return out;
}

// What kernel_blend writes for same-size textures without a mask.
Rgba blend_texel(const Rgba& base, Rgba overlay, int mode, float opacity) {
  // Before the mode applies, the overlay is first moved towards the base by its own alpha. For
  // example, base (0.2, 0.4, 0.6, 0.7), an opaque overlay (0.9, 0.1, 0.3) and mode 9 at 0.5 give
  // (0.9, 0.1, 0.3, 0.5) from the default case. The mix then gives red 0.2 + 0.7 × 0.5 = 0.55.
  for (int k = 0; k < 4; ++k) overlay[k] = mix(base[k], overlay[k], overlay[3]);
  return blend(base, overlay, mode, {opacity, opacity, opacity, opacity});
}

// ---- device ----------------------------------------------------------------------

std::shared_ptr<velmarin::TextureHolder> texture_of(const std::vector<Rgba>& texels) {
  // Lays the texels out as one row, four floats each.
  std::vector<float> floats;
  for (const Rgba& t : texels) floats.insert(floats.end(), t.begin(), t.end());
  return velmarin::testing::make_texture(velmarin::testing::shared_queue(), texels.size(), 1, floats);
}

std::vector<Rgba> run_blend(const std::vector<Rgba>& base, const std::vector<Rgba>& overlay, int mode, float opacity,
                            const std::vector<Rgba>& mask = {}) {
  // The destination starts as zero texels of the base's size. An empty mask is passed as no
  // texture at all.
  const auto destination = texture_of(std::vector<Rgba>(base.size()));
  BlendKernel kernel(velmarin::testing::shared_queue(), texture_of(base), destination, texture_of(overlay),
                     mask.empty() ? nullptr : texture_of(mask), opacity, mode, velmarin::ResampleKernel::bilinear);
  kernel.process();
  const std::vector<float> floats = velmarin::testing::read_floats(destination);
  std::vector<Rgba> out(base.size());
  // Splits the flat read-back into texels of four floats.
  for (std::size_t i = 0; i < out.size(); ++i) std::copy_n(floats.begin() + std::ptrdiff_t(i * 4), 4, out[i].begin());
  return out;
}

// Colours inside and outside [0, 1], translucent and opaque, neutral ones
// above white included.
const std::vector<Rgba> kBase = {{0.2f, 0.4f, 0.6f, 1.0f},  {0.9f, 0.1f, 0.5f, 0.5f}, {1.4f, 0.2f, -0.1f, 1.0f},
                                 {2.0f, 2.0f, 2.0f, 1.0f},  {0.0f, 0.0f, 0.0f, 0.0f}, {0.7f, 0.7f, 0.2f, 0.8f}};
// Paired with kBase by index, so the two need the same length.
const std::vector<Rgba> kOverlay = {{0.8f, 0.3f, 0.1f, 1.0f}, {0.2f, 0.9f, 0.4f, 0.6f}, {0.5f, 0.5f, 0.5f, 1.0f},
                                    {3.0f, 2.5f, 2.0f, 1.0f}, {0.6f, 0.2f, 0.9f, 0.3f}, {-0.3f, 0.4f, 1.2f, 1.0f}};

TEST(BlendKernel, EveryModeMatchesTheHostModel) {
  for (int mode = 0; mode <= 9; ++mode) {  // 9 lies outside the modes
    for (const float opacity : {0.0f, 0.5f, 1.0f}) {
      const std::vector<Rgba> got = run_blend(kBase, kOverlay, mode, opacity);
      for (std::size_t i = 0; i < kBase.size(); ++i) {
        const Rgba expected = blend_texel(kBase[i], kOverlay[i], mode, opacity);
        for (std::size_t k = 0; k < 4; ++k) {
          // Stops on NaN at once, because a NaN would make the near check fail without saying why.
          ASSERT_FALSE(std::isnan(got[i][k]));
          EXPECT_NEAR(got[i][k], expected[k], 1e-5) << "mode " << mode << " opacity " << opacity << " texel " << i
                                                      << " channel " << k;
        }
      }
    }
  }
}

void expect_near(const Rgba& got, const Rgba& expected, const std::string& what) {
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1e-6) << what << " channel " << k;
}

TEST(BlendKernel, GivesTheDefinedResultsOfItsEdges) {
  const std::vector<Rgba> base = {{0.2f, 0.4f, 0.6f, 0.7f}};
  const std::vector<Rgba> overlay = {{0.9f, 0.1f, 0.3f, 1.0f}};
  // With an opaque overlay, mode 0's alpha is 1 and the overlay colour comes back whole.
  expect_near(run_blend(base, overlay, BlendKernel::normal, 1.0f)[0], {0.9f, 0.1f, 0.3f, 1.0f}, "opacity 1");
  // At opacity 0, o[3] is 0, so the colour is b × 0.7 / 0.7 and the final mix weight is 0 as well.
  expect_near(run_blend(base, overlay, BlendKernel::normal, 0.0f)[0], base[0], "opacity 0");
  for (const int mode : {BlendKernel::overlay, BlendKernel::add, BlendKernel::subtract}) {
    // These three modes set alpha to 1 whatever the inputs are.
    EXPECT_EQ(run_blend(base, overlay, mode, 0.5f)[0][3], 1.0f) << mode;
  }
  // Outside the modes: the overlay colour with the opacity as alpha, moved
  // towards by the opacity.
  expect_near(run_blend(base, overlay, 9, 0.5f)[0], {0.55f, 0.25f, 0.45f, 0.5f}, "mode 9");
}

// The side that does not count never leaks into the result: an infinite or
// huge base under an opaque overlay at opacity 1 gives the overlay, and at
// opacity 0 the base comes back as it was.
TEST(BlendKernel, ExtremeBasesOnTheSideThatDoesNotCountStayOut) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Rgba> base = {{inf, -inf, 3e38f, 1.0f}, {1e30f, 0.5f, -1e30f, 1.0f}};
  const std::vector<Rgba> overlay = {{0.9f, 0.1f, 0.3f, 1.0f}, {0.2f, 0.4f, 0.6f, 1.0f}};
  for (const int mode : {BlendKernel::normal, BlendKernel::mix}) {
    const std::vector<Rgba> over = run_blend(base, overlay, mode, 1.0f);
    const std::vector<Rgba> kept = run_blend(base, overlay, mode, 0.0f);
    for (std::size_t i = 0; i < base.size(); ++i) {
      expect_near(over[i], overlay[i], "opacity 1, mode " + std::to_string(mode));
      // Exact equality is used, since a weight of 0 must return the base bits even for infinities.
      for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(kept[i][k], base[i][k]) << "opacity 0, mode " << mode;
    }
  }
}

// The mask scales the opacity per channel; without one the opacity applies whole.
TEST(BlendKernel, MaskScalesTheOpacity) {
  const std::vector<Rgba> base = {{0.2f, 0.2f, 0.2f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f}};
  const std::vector<Rgba> overlay = {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
  const std::vector<Rgba> mask = {{1.0f, 0.5f, 0.0f, 1.0f}, {1.0f, 0.5f, 0.0f, 1.0f}};
  // The mask multiplies the opacity per channel: (1, 0.5, 0) × 0.8 gives (0.8, 0.4, 0), with alpha
  // 0.8 from the mask's alpha of 1.
  const Rgba masked = run_blend(base, overlay, BlendKernel::mix, 0.8f, mask)[0];
  expect_near(masked, blend(base[0], overlay[0], BlendKernel::mix, {0.8f, 0.4f, 0.0f, 0.8f}), "masked");
  const Rgba unmasked = run_blend(base, overlay, BlendKernel::mix, 0.8f)[0];
  // The opacity applies twice. Mode 3 gives 0.2 + 0.8 × 0.8 = 0.84, then blend gives 0.2 + 0.64 ×
  // 0.8 = 0.712.
  EXPECT_NEAR(unmasked[0], 0.2f + 0.8f * 0.8f * 0.8f, 1e-5);
}

TEST(BlendKernel, RefusesToLaunchWithoutAnOverlay) {
  const auto texture = texture_of({{0, 0, 0, 1}});
  // No overlay is given, so process must throw. Once the base texture is set as the overlay, the
  // same kernel launches.
  BlendKernel kernel(velmarin::testing::shared_queue(), texture, texture_of({{0, 0, 0, 1}}), nullptr, nullptr, 1.0f,
                     BlendKernel::normal, velmarin::ResampleKernel::bilinear);
  EXPECT_THROW(kernel.process(), std::runtime_error);
  kernel.set_overlay(texture);
  EXPECT_NO_THROW(kernel.process());
}

}  // namespace
