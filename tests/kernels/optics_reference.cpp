#include "optics_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "velmarin/gpu/convolution.h"

namespace velmarin::reference {
namespace {

using Texel = std::array<double, 4>;

Picture map(const Picture& in, const auto& f) {
  Picture out = in;
  for (Texel& t : out.texels) t = f(t);
  return out;
}

Picture halved(const Picture& in) {
  return map(in, [](Texel t) {
    for (double& v : t) v = to_half(v);
    return t;
  });
}

double smoothstep(double e0, double e1, double x) {
  if (e1 <= e0) return x < e0 ? 0.0 : 1.0;
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

double power(double x, double y) { return std::pow(std::max(x, double(std::numeric_limits<float>::min())), y); }

// Erosion or dilation along x into a half-float texture, then along y.
Picture morph(const Picture& in, int size, bool dilate, bool half_result) {
  const Picture across = halved(line_extreme(in, size, 0, dilate));
  const Picture out = line_extreme(across, size, 1, dilate);
  return half_result ? halved(out) : out;
}

// The normal blend of an opaque overlay at `opacity`: composed by the opacity,
// then moved towards by it again.
Picture blend(const Picture& base, const Picture& over, double opacity) {
  Picture out = base;
  for (std::size_t i = 0; i < out.texels.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      const double b = base.texels[i][k];
      const double composed = std::clamp(b + (over.texels[i][k] - b) * opacity, 0.0, 1.0);
      out.texels[i][k] = b + (composed - b) * opacity;
    }
  return out;
}

// The Gaussian blur of red and green (radii below the size at which the
// planes halve) through 2^(v slope - 1) and back.
Picture glow_blur(const Picture& in, std::array<double, 2> radius, std::array<double, 2> slope, bool half_result) {
  Picture out = in;
  for (std::size_t c = 0; c < 2; ++c) {
    std::vector<float> w;
    GaussianBlur::weights(static_cast<int>(c), w,
                          GaussianBlurOptions{{float(radius[0]), float(radius[1]), 0.0f, 0.0f}, 1e-8f});
    const std::vector<double> weights(w.begin(), w.end());
    Plane plane{in.width, in.height, std::vector<double>(in.texels.size())};
    for (std::size_t i = 0; i < plane.values.size(); ++i)
      plane.values[i] = channel_transform(in.texels[i][c], slope[c], 1.0, 0, 0);
    plane = convolve(convolve(plane, weights, 0, clamp), weights, 1, clamp);
    for (std::size_t i = 0; i < plane.values.size(); ++i)
      out.texels[i][c] = channel_transform(plane.values[i], slope[c], 1.0, 1, 0);
  }
  return half_result ? halved(out) : out;
}

}  // namespace

Picture halation(const states::Halation& h, const Picture& source) {
  const double low = h.exposure.low.scaled();
  const double high = h.exposure.high.scaled();
  const double s = h.smoothness.scaled();
  const double p = h.power.scaled();
  // The resampling interpolates even at one size, with the reads' shift.
  Picture resampled = source;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      resampled.texels[static_cast<std::size_t>(y * source.width + x)] = shifted_bilinear(source, x, y);
  resampled = blend(resampled, morph(resampled, 1, false, false), s);
  Picture mask = halved(map(source, [&](Texel t) {
    for (std::size_t k = 0; k < 3; ++k) t[k] = 1.0 - smoothstep(low, high, t[k]);
    return t;
  }));
  const int widen = static_cast<int>(std::max(0.0, std::floor((1.0 - float(high)) * 3.0))) + 4;
  mask = morph(mask, widen, true, true);
  const double a = static_cast<double>(source.height) / h.basic_size;
  const double local = float(h.local_diffusion.scaled() * a * (1.0f + float(s) / 3.0f) +
                             0.7734f * h.global_diffusion.scaled());
  const double green = float(local * h.hue.scaled());
  const std::array<double, 2> first_slopes{float(6.35f * (1.0f + float(p))), float(4.35f * (1.0f + float(p)))};
  mask = glow_blur(mask, {local, green}, first_slopes, true);
  Picture glow = map(resampled, [&](Texel t) {
    for (std::size_t k = 0; k < 3; ++k) t[k] = smoothstep(low, 1.0, t[k]);
    return t;
  });
  glow = glow_blur(glow, {local, green}, first_slopes, false);
  glow = glow_blur(glow, {float(local * (1.0f + float(p))), float(green * (1.0f + float(p)))}, {3.35, 2.35}, false);
  resampled = blend(source, morph(resampled, 1, false, false), s);

  const double scattering = h.global_diffusion.scaled();
  const double scattering_amp = 1.0 / (p - h.power.out_min + 1.0);
  Picture out = source;
  for (std::size_t i = 0; i < out.texels.size(); ++i) {
    const Texel& c = source.texels[i];
    const Texel& ir = resampled.texels[i];
    const Texel& g = glow.texels[i];
    const Texel& m = mask.texels[i];
    const double mask_luminance = 0.299 * m[0] + 0.587 * m[1] + 0.114 * m[2];
    Texel alpha{};
    for (std::size_t k = 0; k < 4; ++k) alpha[k] = std::clamp(std::max(std::max(ir[k], g[k]), c[k]) - c[k], 0.0, 1.0);
    alpha[0] = std::clamp(std::max(1.2 * alpha[0], alpha[1]), 0.0, 1.0);
    alpha[1] = std::min(0.892 * alpha[0], alpha[1]);
    const double e = (1.87 - scattering / 1.8) / 1.2;
    Texel result{};
    for (std::size_t k = 0; k < 4; ++k) result[k] = c[k] + std::clamp(power(alpha[k], e), 0.0, 1.0) * mask_luminance;
    const double luminance = c[0] * 0.631 + c[1] * 0.1845 + c[2] * 0.1845;
    const double scattering_mask = luminance * scattering;
    const Texel before = result;
    const double red_impact = power(result[0], 2.4);
    const std::array<double, 3> exponents{0.20 * scattering_amp, 0.95, 1.1};
    for (std::size_t k = 0; k < 3; ++k) {
      const double moved = std::clamp(power(result[k], exponents[k]), 0.0, 1.0);
      result[k] = result[k] + (moved - result[k]) * scattering_mask;
      result[k] = before[k] + (result[k] - before[k]) * red_impact;
    }
    std::array<double, 3> lit{};
    for (std::size_t k = 0; k < 3; ++k) lit[k] = std::clamp(result[k] - c[k], 0.0, 1.0);
    lit[1] = 0.732 * std::min(lit[0], lit[1]) + (lit[1] - 0.732 * std::min(lit[0], lit[1])) * lit[0];
    const double defringe = h.blue_compensation.scaled();
    for (std::size_t k = 0; k < 3; ++k) result[k] = c[k] + lit[k];
    if (defringe > 0.0) result[2] = result[2] * (1.0 - defringe * lit[0]);
    for (std::size_t k = 0; k < 3; ++k) result[k] = c[k] + (result[k] - c[k]) * h.opacity.scaled();
    result[3] = c[3];
    out.texels[i] = result;
  }
  return out;
}

}  // namespace velmarin::reference
