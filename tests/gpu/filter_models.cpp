/*
 * Computes in doubles what the filter kernels are expected to produce, so tests can compare device
 * results against them. Reads go through Plane::at or Picture::at, which clamp coordinates to the
 * edge, and through finite or finite_plane, which turn NaN into 0 and bound the magnitude. The
 * plane passes convolve and box_blur work on one channel along one axis, while the picture passes
 * build on the samplers shifted_bilinear and mirrored_linear. Each pass starts from a copy of its
 * input and rewrites every element, so dimensions are kept.
 */
#include "filter_models.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velmarin::reference {

namespace {

// The largest finite half float, the bound finite clamps texture reads to.
constexpr double kHalfMax = 65504.0;

// Needs n >= 1, since std::clamp requires its lower bound 0 not to exceed n - 1.
int clamp_index(int i, int n) { return std::clamp(i, 0, n - 1); }

}  // namespace

double Plane::at(int x, int y) const {
  // Row-major: y is clamped to the rows and x to the columns before indexing, so any int
  // coordinate reads an edge element.
  return values[static_cast<std::size_t>(clamp_index(y, height) * width + clamp_index(x, width))];
}

const std::array<double, 4>& Picture::at(int x, int y) const {
  return texels[static_cast<std::size_t>(clamp_index(y, height) * width + clamp_index(x, width))];
}

double finite(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -kHalfMax, kHalfMax); }

double finite_plane(double v) {
  // 2^126, the bound for plane values, which hold transformed values far beyond the half-float
  // range.
  const double bound = std::ldexp(1.0, 126);
  return std::isnan(v) ? 0.0 : std::clamp(v, -bound, bound);
}

Plane convolve(const Plane& in, const std::vector<double>& weights, int axis, int edge_mode) {
  Plane out = in;
  const int count = static_cast<int>(weights.size());
  const int half = count / 2;
  const int n = axis == 0 ? in.width : in.height;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      // An empty weight list copies each element, still passed through finite_plane.
      if (count == 0) {
        out.values[static_cast<std::size_t>(y * in.width + x)] = finite_plane(in.at(x, y));
        continue;
      }
      double sum = 0.0;
      for (int i = 0; i < count; ++i) {
        // The tap's position on the axis; with count 3 and half 1, taps run from k - 1 to k + 1.
        const int j = (axis == 0 ? x : y) + i - half;
        int t = j;
        double factor = 1.0;
        // Outside the line, clamp leaves t as is and lets at() repeat the edge; border zeroes the
        // tap's weight; mirror reflects, e.g. with n = 5, j = -1 reads 1 and j = 5 reads 3, and
        // at() clamps any reflection still outside.
        if (j < 0 || j >= n) {
          if (edge_mode == border) factor = 0.0;
          if (edge_mode == mirror) {
            if (t < 0) t = -t;
            if (t >= n) t = 2 * (n - 1) - t;
          }
        }
        const double v = axis == 0 ? in.at(t, y) : in.at(x, t);
        sum += finite_plane(v) * weights[static_cast<std::size_t>(i)] * factor;
      }
      out.values[static_cast<std::size_t>(y * in.width + x)] = sum;
    }
  }
  return out;
}

Plane box_blur(const Plane& in, int radius, int axis) {
  Plane out = in;
  // 64-bit so k + r and 2 r + 1 stay exact for large radii.
  const std::int64_t r = std::max(radius, 0);
  const std::int64_t n = axis == 0 ? in.width : in.height;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const auto element = [&](std::int64_t j) {
        return finite_plane(axis == 0 ? in.at(static_cast<int>(j), y) : in.at(x, static_cast<int>(j)));
      };
      const std::int64_t k = axis == 0 ? x : y;
      // Window positions before 0 or past n - 1 each read the end element and are counted in
      // closed form: with n = 5, r = 2 and k = 0 the sum is 2 e0 plus e0 to e2, i.e. 3 e0 + e1 +
      // e2, divided by 5.
      double sum = static_cast<double>(std::max<std::int64_t>(r - k, 0)) * element(0) +
                   static_cast<double>(std::max<std::int64_t>(k + r - (n - 1), 0)) * element(n - 1);
      for (std::int64_t j = std::max<std::int64_t>(k - r, 0); j <= std::min(k + r, n - 1); ++j) sum += element(j);
      out.values[static_cast<std::size_t>(y * in.width + x)] = sum / static_cast<double>(2 * r + 1);
    }
  }
  return out;
}

double channel_transform(double v, double slope, double offset, int direction, int type) {
  // Slope 0 or an unknown direction returns v unchanged, before any logarithm.
  if (slope == 0.0 || (direction != 0 && direction != 1)) return v;
  // Non-positive and tiny inputs are raised to the smallest normal float so log2 stays finite.
  const double l = std::log2(std::max(v, static_cast<double>(std::numeric_limits<float>::min())));
  const auto capped = [](double e) { return std::exp2(std::min(e, 126.0)); };
  // Type 0 forward exponentiates v x slope - offset and inverse returns (log2 v + offset) / slope;
  // type 1 raises to slope or 1 / slope through log2; any other type returns v.
  if (type == 0) return direction == 0 ? capped(v * slope - offset) : (l + offset) / slope;
  if (type == 1) return direction == 0 ? capped(slope * l) : capped(l / slope);
  return v;
}

std::array<double, 4> shifted_bilinear(const Picture& in, double x, double y) {
  // The -0.1 shift: at x = 3.0 the read lands at 2.9, mixing texel 2 with weight 0.1 and texel 3
  // with weight 0.9.
  x -= 0.1;
  y -= 0.1;
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const int bx = static_cast<int>(fx);
  const int by = static_cast<int>(fy);
  const double px = x - fx;
  const double py = y - fy;
  std::array<double, 4> result{};
  for (std::size_t k = 0; k < 4; ++k) {
    const double top = finite(in.at(bx, by)[k]) * (1 - px) + finite(in.at(bx + 1, by)[k]) * px;
    const double bottom = finite(in.at(bx, by + 1)[k]) * (1 - px) + finite(in.at(bx + 1, by + 1)[k]) * px;
    result[k] = top * (1 - py) + bottom * py;
  }
  return result;
}

Picture fast_blur_pass(const Picture& in, const std::vector<double>& weights, const std::vector<double>& offsets,
                       int axis) {
  Picture out = in;
  // The last coordinate on the pass's axis; a sample below 0 or beyond it reads the centre
  // instead.
  const double last = axis == 0 ? in.width - 1 : in.height - 1;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      std::array<double, 4> sum{};
      const double centre = axis == 0 ? x : y;
      for (std::size_t i = 0; i < weights.size(); ++i) {
        // Each weight is applied to both the positive and the negative offset, so a pair
        // contributes twice its weight.
        for (const double side : {1.0, -1.0}) {
          double p = centre + side * offsets[i];
          if (p < 0.0 || p > last) p = centre;
          const auto s = axis == 0 ? shifted_bilinear(in, p, y) : shifted_bilinear(in, x, p);
          for (std::size_t k = 0; k < 4; ++k) sum[k] += weights[i] * s[k];
        }
      }
      out.texels[static_cast<std::size_t>(y * in.width + x)] = sum;
    }
  }
  return out;
}

Picture line_extreme(const Picture& in, int size, int axis, bool dilate) {
  Picture out = in;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      std::array<double, 4> value{};
      // The starting value bounds the result: dilation never goes below 0 and erosion never above
      // 1.
      value.fill(dilate ? 0.0 : 1.0);
      for (int j = -size; j <= size; ++j) {
        const auto& t = axis == 0 ? in.at(x + j, y) : in.at(x, y + j);
        for (std::size_t k = 0; k < 4; ++k) {
          value[k] = dilate ? std::max(value[k], finite(t[k])) : std::min(value[k], finite(t[k]));
        }
      }
      out.texels[static_cast<std::size_t>(y * in.width + x)] = value;
    }
  }
  return out;
}

std::array<double, 4> mirrored_linear(const Picture& in, double u, double v) {
  // Edge-repeating mirror: -1 maps to 0 and n maps to n - 1; the final clamp covers reflections
  // still outside.
  const auto mirror = [](int i, int n) {
    if (i < 0) i = -i - 1;
    if (i >= n) i = 2 * n - i - 1;
    return clamp_index(i, n);
  };
  // Converts normalised coordinates so texel centres fall on integers: u = 0.5 / width gives x =
  // 0.
  const double x = u * in.width - 0.5;
  const double y = v * in.height - 0.5;
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const double px = x - x0;
  const double py = y - y0;
  std::array<double, 4> result{};
  for (std::size_t k = 0; k < 4; ++k) {
    const auto t = [&](int i, int j) { return finite(in.at(mirror(i, in.width), mirror(j, in.height))[k]); };
    const double top = t(x0, y0) * (1 - px) + t(x0 + 1, y0) * px;
    const double bottom = t(x0, y0 + 1) * (1 - px) + t(x0 + 1, y0 + 1) * px;
    result[k] = top * (1 - py) + bottom * py;
  }
  return result;
}

Picture derivative_edges(const Picture& in, double radius, double strength) {
  const auto luma = [](const std::array<double, 4>& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; };
  Picture out = in;
  for (int gy = 0; gy < in.height; ++gy) {
    for (int gx = 0; gx < in.width; ++gx) {
      double rows[3] = {0, 0, 0};
      double columns[3] = {0, 0, 0};
      // A 3 x 3 grid of samples radius texels apart; rows[j] sums a row and columns[i] a column,
      // so hd is right minus left and vd bottom minus top.
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
          const double l = luma(mirrored_linear(in, (gx + 0.5 + (i - 1) * radius) / in.width,
                                                (gy + 0.5 + (j - 1) * radius) / in.height));
          rows[j] += l;
          columns[i] += l;
        }
      }
      std::array<double, 4> centre = in.at(gx, gy);
      for (double& c : centre) c = finite(c);
      const double l = luma(centre);
      // exp(1 - l^2) is at least 1 for |l| <= 1, so the mask stays 1 unless luma exceeds 1; at l =
      // 1.2 it is about 0.64.
      const double mask = std::clamp(std::exp(1.0 - l * l), 0.0, 1.0);
      const double hd = columns[2] - columns[0];
      const double vd = rows[2] - rows[0];
      const double x = hd * hd * strength * mask;
      const double y = vd * vd * strength * mask;
      const double o = x * y;
      std::array<double, 4> value = {x, y, o > 0.02 ? 1.0 : o, o};
      // Each component is clamped to [0, 1], tripled and clamped again, e.g. 0.2 becomes 0.6 and
      // 0.5 becomes 1.
      for (double& c : value) c = std::clamp(std::clamp(c, 0.0, 1.0) * 3.0, 0.0, 1.0);
      out.texels[static_cast<std::size_t>(gy * in.width + gx)] = value;
    }
  }
  return out;
}

double to_half(double v) {
  // NaN, infinities and zeros, with their sign, pass through.
  if (std::isnan(v) || std::isinf(v) || v == 0.0) return v;
  const double a = std::abs(v);
  if (a > kHalfMax) return std::copysign(std::numeric_limits<double>::infinity(), v);
  int exponent = 0;
  // frexp gives a = m x 2^exponent with m in [0.5, 1); for v = 1 the exponent is 1 and the step
  // 2^-10.
  std::frexp(a, &exponent);
  // 11 significant bits; subnormals below 2^-14 have a fixed step of 2^-24.
  const double step = std::ldexp(1.0, std::max(exponent - 11, -24));
  // nearbyint follows the current rounding mode, ties to even by default; the sign is restored
  // afterwards.
  return std::copysign(std::nearbyint(a / step) * step, v);
}

}  // namespace velmarin::reference
