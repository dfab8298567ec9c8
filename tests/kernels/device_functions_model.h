/*
 * Double-precision forms of the kernels' shared device functions: finite clamps, two luma
 * weightings, a clamped lerp, a guarded power, the luma-keeping clip and set, and a blend of three
 * modes built from them.
 */
#pragma once
// Double-precision twins of the small device functions the stage kernels share
// (finite reads, lumas, the clip towards luma, the blend modes), for the
// stages' models here and in the stage tests.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace velmarin::reference {

using Rgba = std::array<double, 4>;
using Rgb = std::array<double, 3>;

// NaN becomes 0; other values, infinities included, clamp to ±65504, the largest half float.
inline double finite(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -65504.0, 65504.0); }
inline Rgba finite(const Rgba& p) { return {finite(p[0]), finite(p[1]), finite(p[2]), finite(p[3])}; }

inline double yuv_luma(const Rgb& c) { return 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2]; }
inline double ycbcr_luma(const Rgb& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }
inline double towards(double a, double b, double t) { return t <= 0.0 ? a : (t >= 1.0 ? b : a + (b - a) * t); }
inline double npow(double x, double y) { return std::pow(std::max(x, double{FLT_MIN}), y); }
inline Rgb rgb_of(const Rgba& p) { return {p[0], p[1], p[2]}; }

// All channels are pulled towards luma by one factor so the minimum reaches 0 and the maximum
// reaches 1. For (1.2, 0.5, 0.5): luma is 0.7093 and red becomes exactly 1.0.
inline Rgb clipcolor(const Rgb& c) {
  const double l = ycbcr_luma(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  Rgb r = c;
  if (n < 0.0 && l - n > 0.0)
    for (double& v : r) v = l + (v - l) * l / (l - n);
  if (x > 1.0 && x - l > 0.0)
    for (double& v : r) v = l + (v - l) * (1.0 - l) / (x - l);
  return r;
}

inline Rgb setlum(const Rgb& c, double l) {
  const double d = l - ycbcr_luma(c);
  return clipcolor({c[0] + d, c[1] + d, c[2] + d});
}

enum Mode { kNormal = 0, kLuminosity = 1, kColor = 2 };

// blend(base, overlay, mode, opacity) of the kernels, uniform opacity.
inline Rgba blend(const Rgba& b, const Rgba& overlay, int mode, double opacity) {
  const double ow = opacity;
  Rgba r{};
  // Alpha-over: the result is divided by the new alpha, or by alpha + 1 when that is not positive.
  if (mode == kNormal) {
    const double a = ow + b[3] * (1.0 - ow);
    const double d = a <= 0.0 ? a + 1.0 : a;
    const double keep = b[3] * (1.0 - ow);
    for (int c = 0; c < 3; ++c) r[c] = std::clamp((overlay[c] * ow + (keep == 0.0 ? 0.0 : b[c] * keep)) / d, 0.0, 1.0);
    r[3] = std::clamp(a, 0.0, 1.0);
  } else {
    const Rgb brgb = rgb_of(b);
    const Rgb orgb = rgb_of(overlay);
    // Luminosity keeps the base colour with the overlay's luma, and Color does the reverse; alpha
    // stays the base's.
    const Rgb s = mode == kLuminosity ? setlum(brgb, ycbcr_luma(orgb)) : setlum(orgb, ycbcr_luma(brgb));
    for (int c = 0; c < 3; ++c) r[c] = brgb[c] * (1.0 - ow) + s[c] * ow;
    r[3] = b[3];
  }
  // The colour channels are mixed from the base again by the clamped opacity. With base 0.2 (alpha
  // 1), overlay 0.8 and opacity 0.5, normal mode gives 0.5, then 0.35.
  const double t = std::clamp(opacity, 0.0, 1.0);
  for (int c = 0; c < 3; ++c) r[c] = towards(b[c], r[c], t);
  return r;
}

}  // namespace velmarin::reference
