/*
 * Models the halation and bloom stages in double precision, texel by texel, built from shared
 * helpers. The helpers map texels, round to 16-bit floats wherever a stage stores half textures,
 * erode or dilate one axis after the other, blur red and green through channel transforms, and
 * resample corner to corner. fast_blur shrinks its input by powers of two until the working width
 * fits the tap list, folds the Gaussian taps into paired reads, runs an x pass then a y pass, and
 * scales the result back. bloom works at a reduced size and adds its glow to the source. halation
 * builds a threshold mask and a two-pass glow and shapes the colour channel by channel.
 */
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

// Copies the picture and replaces each texel by f of it; width and height are kept.
Picture map(const Picture& in, const auto& f) {
  Picture out = in;
  for (Texel& t : out.texels) t = f(t);
  return out;
}

// Rounds every channel, alpha included, as a 16-bit texture stores it.
Picture halved(const Picture& in) {
  return map(in, [](Texel t) {
    for (double& v : t) v = to_half(v);
    return t;
  });
}

// The base is raised to at least the smallest normal float, so zero or negative bases give a tiny
// positive power instead of 0 or NaN; power(0, 0.25) is about 3.3e-10.
double power(double x, double y) { return std::pow(std::max(x, double(std::numeric_limits<float>::min())), y); }

// Erosion or dilation along x into a half-float texture, then along y.
Picture morph(const Picture& in, int size, bool dilate, bool half_result) {
  // The x pass lands in a half texture and is always rounded; half_result decides only about the y
  // pass.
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
      // The opacity is applied twice: with b = 0.2, over = 1 and opacity 0.5, composed is 0.6 and
      // the result is 0.2 + 0.4 * 0.5 = 0.4.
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
    // Channel c takes its own weights from the pair of radii: red from the first, green from the
    // second.
    GaussianBlur::weights(static_cast<int>(c), w,
                          GaussianBlurOptions{{float(radius[0]), float(radius[1]), 0.0f, 0.0f}, 1e-8f});
    const std::vector<double> weights(w.begin(), w.end());
    Plane plane{in.width, in.height, std::vector<double>(in.texels.size())};
    for (std::size_t i = 0; i < plane.values.size(); ++i)
      plane.values[i] = channel_transform(in.texels[i][c], slope[c], 1.0, 0, 0);
    // Separable convolution, x then y, with edge texels clamped.
    plane = convolve(convolve(plane, weights, 0, clamp), weights, 1, clamp);
    for (std::size_t i = 0; i < plane.values.size(); ++i)
      out.texels[i][c] = channel_transform(plane.values[i], slope[c], 1.0, 1, 0);
  }
  // Blue and alpha are copied from the input unblurred.
  return half_result ? halved(out) : out;
}

// Where destination texel `gid` of `size` texels reads a source of
// `source_size`, corner to corner, in the kernels' single precision.
float source_position(int gid, int size, int source_size) {
  // Texel 0 reads source position 0 and texel size - 1 reads source_size - 1; with size 4 and
  // source 7, texel 1 reads 1 / 3 * 6 = 2. A single texel reads position 0.
  return static_cast<float>(gid) / static_cast<float>(size > 1 ? size - 1 : 1) *
         static_cast<float>(source_size - 1);
}

enum class Read { bilinear, box_average };

// A resampling kernel: every texel read corner to corner, interpolated even at
// one size. The box average is the 3 x 3 mean around the shifted read's base
// (at one size centred a texel up and to the left), alpha 1.
Picture resample(const Picture& in, int width, int height, Read read) {
  Picture out{width, height, std::vector<Texel>(static_cast<std::size_t>(width * height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float px = source_position(x, width, in.width);
      const float py = source_position(y, height, in.height);
      Texel& t = out.texels[static_cast<std::size_t>(y * width + x)];
      if (read == Read::bilinear) {
        t = shifted_bilinear(in, px, py);
        continue;
      }
      // The 0.1 shift moves exact integer positions down a texel: px = 2.0 gives bx = 1, while px
      // = 2.5 gives bx = 2.
      const int bx = static_cast<int>(std::floor(px - 0.1f));
      const int by = static_cast<int>(std::floor(py - 0.1f));
      // Only the three colour channels are averaged, each neighbour weighted 1 / 9.
      t = Texel{0.0, 0.0, 0.0, 1.0};
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
          for (std::size_t k = 0; k < 3; ++k) t[k] += in.at(bx + i, by + j)[k] / 9.0;
    }
  return out;
}

// A kernel's read of its input: the texel itself at one size, else bilinear.
Picture sampled(const Picture& in, int width, int height) {
  // At equal size the input is returned unshifted; any other size goes through the interpolating
  // resampler.
  return in.width == width && in.height == height ? in : resample(in, width, height, Read::bilinear);
}

// Rec. 601 luma weights.
double lum(const Texel& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

Picture finite_texels(const Picture& in) {
  return map(in, [](Texel t) {
    for (double& v : t) v = finite(v);
    return t;
  });
}

// The edge map: the picture blurred in single precision, its gradients into a
// 16-bit map, blurred there, resampled into the destination.
Picture edges(const Picture& in, const states::Bloom::EdgesMask& e) {
  // A scaled detail radius of 0 blurs at 16 and one of 1 at 1.
  const Picture blurred = fast_blur(in, sanitized_radius((1.0f - e.details_radius.scaled()) * 15.0f + 1.0f), false);
  const Picture gradients = halved(derivative_edges(blurred, e.edge_width, e.edge_strength));
  // The resample runs even at the input's size, so the edge map takes the reads' shift.
  return resample(fast_blur(gradients, e.edge_radius, true), in.width, in.height, Read::bilinear);
}

}  // namespace

Picture fast_blur(const Picture& in, float radius, bool half_result) {
  // A radius that is not finite counts as zero, and zero passes the input, rounded only if
  // half_result asks.
  radius = std::isfinite(radius) ? sanitized_radius(radius) : 0.0f;
  if (radius == 0.0f) return half_result ? halved(in) : in;
  // The tap list of the working radius on a copy shrunk by a power of two.
  float scale = 1.0f;
  float x = radius / std::sqrt(2.0f);
  // Radius 60 gives x = 42.4, then 21.2, then 10.6, with scale 4.
  while (x > 17.0f) {
    scale *= 2.0f;
    x /= 2.0f;
  }
  std::vector<float> taps;
  // ceil(x) * 4 - 1 taps, an odd count with a centre; x = 10.6 gives 43 taps with sigma 7.07.
  make_gaussian_weights(taps, static_cast<int>(std::ceil(x)) * 4 - 1, 2.0f * x / 3.0f);
  // Folded from the centre outwards, the centre counting half on each side.
  const std::size_t h = taps.size() / 2;
  std::vector<double> half_list{taps[h] * 0.5};
  for (std::size_t k = h; k-- > 0;) half_list.push_back(taps[k]);
  std::vector<double> weights, offsets;
  // half_list always has 2 * ceil(x) entries, so every tap falls into a pair; each pair becomes
  // one read at offset j + w(j+1) / w, or at j when both weights are zero.
  for (std::size_t j = 0; j + 1 < half_list.size(); j += 2) {
    const double w = half_list[j] + half_list[j + 1];
    weights.push_back(w);
    offsets.push_back(static_cast<double>(j) + (w > 0.0 ? half_list[j + 1] / w : 0.0));
  }

  Picture input = in;
  if (scale > 1.0f) {
    // The reduced size is the floor of size / scale, at least 1.
    const int w = std::max(1, static_cast<int>(static_cast<float>(in.width) / scale));
    const int hh = std::max(1, static_cast<int>(static_cast<float>(in.height) / scale));
    // Two halves with a copy pass (which copies at one size), more with the resampler.
    input = halved(scale > 2.0f ? resample(in, w, hh, Read::bilinear) : sampled(in, w, hh));
  }
  // The x pass is rounded as its intermediate texture stores it before the y pass reads it.
  Picture out = fast_blur_pass(halved(fast_blur_pass(input, weights, offsets, 0)), weights, offsets, 1);
  // The reduced result is rounded before it is stretched back to the input's size.
  if (scale > 1.0f) out = resample(halved(out), in.width, in.height, Read::bilinear);
  return half_result ? halved(out) : out;
}

Picture bloom(const states::Bloom& b, const Picture& source) {
  // The working size: at most the basic size's lines, never larger.
  const double r = source.height > 0 && b.basic_size > 0.0f ? std::min(double(b.basic_size) / source.height, 1.0) : 1.0;
  const int width = std::max(1, static_cast<int>(source.width * r));
  const int height = std::max(1, static_cast<int>(source.height * r));

  const Picture resampled = resample(source, width, height, Read::box_average);
  const Picture edge_map = edges(resampled, b.edges_mask);

  const states::Bloom::Thresholds& t = b.bloom.thresholds;
  // Equal bounds give fraction 0 and no division by zero; upper then runs from 1.0 at fraction 0
  // down to 0.5 at fraction 1.
  const double fraction = t.max == t.min ? 0.0 : (double(t.upper_value) - t.min) / (double(t.max) - t.min);
  const double upper = 0.5 + 0.5 * (1.0 - fraction);
  const double falloff = b.falloff.scaled();
  const float diffusion = b.bloom.diffusion_amount.scaled();
  // Light sources at full strength, the rest dimmed by the falloff.
  Picture emission = halved(map(finite_texels(resampled), [&](Texel c) {
    const double full = lum(c) >= upper ? 1.0 : 0.0;
    // Texels at or above upper keep k = 1; the others are scaled by 1 - falloff.
    const double k = full + (1.0 - full) * (1.0 - falloff);
    for (std::size_t i = 0; i < 3; ++i) c[i] *= k;
    return c;
  }));
  Picture inverse = map(emission, [](Texel c) {
    for (std::size_t i = 0; i < 3; ++i) c[i] = 1.0 - c[i];
    return c;
  });
  // The inverse stays unrounded; its blur radius is the emission's scaled by the inverse mask's
  // edge radius.
  inverse = finite_texels(fast_blur(inverse, b.bloom.inverse_mask.edge_radius * diffusion * 12.0f, false));
  emission = finite_texels(fast_blur(emission, diffusion * 12.0f, true));
  // An amplify of 1 gives gain 2^2.5, about 5.66.
  const double gain = std::exp2(2.5 * double(b.bloom.brightness_amplify.scaled()));
  emission = halved(map(emission, [&](Texel c) {
    for (std::size_t i = 0; i < 3; ++i) c[i] *= gain;
    return c;
  }));
  for (std::size_t i = 0; i < emission.texels.size(); ++i) {
    Texel& c = emission.texels[i];
    Texel in = inverse.texels[i];
    for (std::size_t k = 0; k < 3; ++k) in[k] = std::clamp(in[k], 0.0, 1.0);
    // Each emission channel is weighted by the luma of the clamped blurred inverse and stored as a
    // half.
    for (std::size_t k = 0; k < 3; ++k) c[k] = to_half(c[k] * lum(in));
  }
  // The emission where the edge map shows, spread into the glow.
  Picture masked = emission;
  for (std::size_t i = 0; i < masked.texels.size(); ++i) {
    const Texel& m = edge_map.texels[i];
    // The edge map's stronger channel of red and green gates the emission.
    for (std::size_t k = 0; k < 3; ++k) masked.texels[i][k] *= finite(std::max(m[0], m[1]));
  }
  // The glow is blurred at three times the emission's radius before it is brought to the source's
  // size.
  const Picture glow = finite_texels(sampled(fast_blur(masked, diffusion * 36.0f, false), source.width, source.height));
  const Picture mask = finite_texels(sampled(emission, source.width, source.height));

  const double level = b.lights_mask_level.scaled();
  const double impact = b.impact.scaled();
  const double saturation = b.saturation.scaled();
  Picture out = source;
  for (std::size_t i = 0; i < out.texels.size(); ++i) {
    Texel c = source.texels[i];
    for (double& v : c) v = finite(v);
    const Texel& m = mask.texels[i];
    // The stronger of the mask's red and green, clamped to [0, 1], sets how far the glow is raised
    // by the luma mask.
    const double opacity = std::clamp(std::max(m[0], m[1]), 0.0, 1.0);
    const double luma = lum(c);
    // Luma 0.0625 at level 1 gives 1 - 0.5 = 0.5; bright texels receive less glow.
    const double luma_mask = std::clamp(1.0 - power(luma, 0.25) * level, 0.0, 1.0);
    std::array<double, 3> result{};
    for (std::size_t k = 0; k < 3; ++k) {
      const double g = std::max(glow.texels[i][k] * opacity * luma_mask, glow.texels[i][k]);
      double v = c[k] + (std::max(c[k], c[k] + g) - c[k]) * luma_mask;
      v = c[k] + (v - c[k]) * impact;
      // Only the glow's contribution is kept here, clamped to [0, 1].
      result[k] = std::clamp(v - c[k], 0.0, 1.0);
    }
    const double grey = 0.299 * result[0] + 0.587 * result[1] + 0.114 * result[2];
    for (std::size_t k = 0; k < 3; ++k) {
      result[k] = grey + (result[k] - grey) * saturation;
      // The mask view shows the saturated contribution alone; otherwise it is added to the finite
      // source, whose alpha is kept.
      out.texels[i][k] = b.mask_view.mode ? result[k] : result[k] + c[k];
    }
    out.texels[i][3] = c[3];
  }
  return out;
}

double smoothstep(double e0, double e1, double x) {
  // Edges that meet or cross give a step at e0.
  if (e1 <= e0) return x < e0 ? 0.0 : 1.0;
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  // Cubic Hermite: t = 0.5 gives 0.5.
  return t * t * (3.0 - 2.0 * t);
}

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
  // A single-texel erosion, mixed in by smoothness through the blend's twice-applied opacity.
  resampled = blend(resampled, morph(resampled, 1, false, false), s);
  Picture mask = halved(map(source, [&](Texel t) {
    // Channels below low give 1 and those above high give 0.
    for (std::size_t k = 0; k < 3; ++k) t[k] = 1.0 - smoothstep(low, high, t[k]);
    return t;
  }));
  // high 0 widens by 7, high 0.5 by 5, and high 0.7 or more by 4.
  const int widen = static_cast<int>(std::max(0.0, std::floor((1.0 - float(high)) * 3.0))) + 4;
  mask = morph(mask, widen, true, true);
  // The float casts below round as the stage computes in single precision.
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
  // The second pass widens both radii by 1 + power with slopes 3.35 and 2.35.
  glow = glow_blur(glow, {float(local * (1.0f + float(p))), float(green * (1.0f + float(p)))}, {3.35, 2.35}, false);
  // Rebuilt from the source but eroded from the earlier resampled picture.
  resampled = blend(source, morph(resampled, 1, false, false), s);

  const double scattering = h.global_diffusion.scaled();
  // A power at its lower bound gives 1.
  const double scattering_amp = 1.0 / (p - h.power.out_min + 1.0);
  Picture out = source;
  for (std::size_t i = 0; i < out.texels.size(); ++i) {
    const Texel& c = source.texels[i];
    const Texel& ir = resampled.texels[i];
    const Texel& g = glow.texels[i];
    const Texel& m = mask.texels[i];
    const double mask_luminance = 0.299 * m[0] + 0.587 * m[1] + 0.114 * m[2];
    Texel alpha{};
    // Each channel's excess of the brightest of resampled, glow and source over the source.
    for (std::size_t k = 0; k < 4; ++k) alpha[k] = std::clamp(std::max(std::max(ir[k], g[k]), c[k]) - c[k], 0.0, 1.0);
    alpha[0] = std::clamp(std::max(1.2 * alpha[0], alpha[1]), 0.0, 1.0);
    // Red is raised to at least green, then green is capped at 0.892 of the new red.
    alpha[1] = std::min(0.892 * alpha[0], alpha[1]);
    // No scattering gives e = 1.87 / 1.2, about 1.56.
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
      // Red's level raised to 2.4 scales the whole move of each channel.
      result[k] = before[k] + (result[k] - before[k]) * red_impact;
    }
    std::array<double, 3> lit{};
    for (std::size_t k = 0; k < 3; ++k) lit[k] = std::clamp(result[k] - c[k], 0.0, 1.0);
    // Green keeps 0.732 of the smaller of red and green and gains the rest in proportion to red.
    lit[1] = 0.732 * std::min(lit[0], lit[1]) + (lit[1] - 0.732 * std::min(lit[0], lit[1])) * lit[0];
    const double defringe = h.blue_compensation.scaled();
    for (std::size_t k = 0; k < 3; ++k) result[k] = c[k] + lit[k];
    // Blue is cut in proportion to red's lift, only for a positive compensation.
    if (defringe > 0.0) result[2] = result[2] * (1.0 - defringe * lit[0]);
    for (std::size_t k = 0; k < 3; ++k) result[k] = c[k] + (result[k] - c[k]) * h.opacity.scaled();
    result[3] = c[3];
    out.texels[i] = result;
  }
  return out;
}

}  // namespace velmarin::reference
