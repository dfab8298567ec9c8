/*
 * Computes double-precision reference results, one colour at a time, for the input and output
 * stage kernels: source boost, white balance, blends, film expand, normalize and compression,
 * CIELAB conversion, trilinear cube reads, print correction, colour head, print saturation and
 * film profile. The public stage functions are built from shared helpers (sigmoids, YUV and LMS
 * matrices, Lab curves). Several stages first pass the input through finite() and clamp at the
 * points the kernels do. print_cube feeds print_correction to cube_read as its lattice, and
 * color_head chains Lab exposure preservation, blends and white_balance_unclamped.
 */
#include "stage_reference.h"

#include "device_functions_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velmarin::reference {
namespace {

// Below this strength both sigmoids return x unchanged, because centred_logistic(s) is 0 at s = 0
// and the normalization would divide by it.
constexpr double kMinStrength = 0.0001;

double luma(const Rgb& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

// Maps v into (-1, 1) with 0 at 0; it equals tanh(v / 2).
double centred_logistic(double v) { return 2.0 / (1.0 + std::exp(-v)) - 1.0; }

// Dividing by centred_logistic(s) keeps 1 at 1 for every strength; e.g. s = 2, x = 0.5 gives
// tanh(0.5) / tanh(1) = 0.4621 / 0.7616 = 0.607.
double normalized_sigmoid(double x, double s) {
  if (std::abs(s) < kMinStrength) return x;
  return (1.0 / centred_logistic(s)) * centred_logistic(x * s);
}

// The exact inverse of normalized_sigmoid at the same s: y is the logistic value the sigmoid would
// reach, and the log-odds of y divided by s recover x; the two FLT_MIN bounds keep the division
// and the log finite at y <= 0 and y >= 1.
double normalized_inverse_sigmoid(double x, double s) {
  if (std::abs(s) < kMinStrength) return x;
  const double y = x * centred_logistic(s) / 2.0 + 0.5;
  const double odds = 1.0 / std::max(y, double{FLT_MIN}) - 1.0;
  return -std::log(std::max(odds, double{FLT_MIN})) / s;
}

Rgb rgb_to_yuv(const Rgb& c) {
  return {0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2], -0.14713 * c[0] - 0.28886 * c[1] + 0.436 * c[2],
          0.615 * c[0] - 0.51499 * c[1] - 0.10001 * c[2]};
}

Rgb yuv_to_rgb(const Rgb& c) {
  return {c[0] + 1.13983 * c[2], c[0] - 0.39465 * c[1] - 0.58060 * c[2], c[0] + 2.03211 * c[1]};
}

// Row-major matrix times column vector.
Rgb mat3(const double (&m)[3][3], const Rgb& v) {
  Rgb r{};
  for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return r;
}

// The curves' breaks are the kernels' float constants: both sides of a break
// differ slightly, so the model must split where the kernel does.
constexpr double f(float v) { return v; }

double rec709_encode(double x) { return x < f(0.018f) ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }
// 0.081 is the encoded value at the encode break, 4.5 * 0.018, so decode splits where encode does.
double rec709_decode(double x) { return x < f(0.081f) ? x / 4.5 : std::pow((x + 0.099) / 1.099, 1.0 / 0.45); }
double srgb_decode(double c) { return c <= f(0.04045f) ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double srgb_encode(double c) { return c <= f(0.0031308f) ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }

}  // namespace

Rgb blend_luminosity(const Rgb& base, const Rgb& overlay) {
  // The luma difference is added to every channel alike, so base keeps its hue differences; e.g.
  // base luma 0.3 and overlay luma 0.5 add 0.2 to each channel before clipcolor.
  const double d = luma(overlay) - luma(base);
  return clipcolor({base[0] + d, base[1] + d, base[2] + d});
}

Rgba blend_normal(const Rgba& base, const Rgba& overlay, double opacity) {
  // The overlay's weight is the opacity; the colour part moves towards the
  // composed colour by the opacity once more.
  const double oa = opacity;
  const double a = oa + base[3] * (1.0 - oa);
  // At a <= 0 the divisor becomes a + 1, so a zero alpha divides by 1 instead of 0.
  const double d = a <= 0.0 ? a + 1.0 : a;
  Rgba composed{};
  for (int c = 0; c < 3; ++c)
    composed[c] = std::clamp((overlay[c] * oa + base[c] * base[3] * (1.0 - oa)) / d, 0.0, 1.0);
  composed[3] = std::clamp(a, 0.0, 1.0);
  const double t = std::clamp(opacity, 0.0, 1.0);
  Rgba r{};
  // Opacity acts twice on colour: opaque base, opacity 0.5 gives composed = 0.5 o + 0.5 b, then r
  // = 0.75 b + 0.25 o.
  for (int c = 0; c < 3; ++c) r[c] = base[c] + (composed[c] - base[c]) * t;
  // Alpha takes the composed alpha without the second opacity mix.
  r[3] = composed[3];
  return r;
}

Rgba source_boost(const SourceBoostArguments& a, const Rgba& in) {
  Rgb rgb{in[0], in[1], in[2]};
  if (a.developer_enabled) {
    // The sign of the scaled gain selects the sigmoid or its inverse; a gain of 0 reaches the
    // sigmoid with strength 0, which returns the value unchanged.
    const double sg = 5.0 * a.gain;
    // Channels are centred on this pivot (0.5 moved by base_line_in), curved, then shifted back
    // and clamped.
    const double base = 0.5 - a.base_line_in;
    Rgb boosted{};
    for (int c = 0; c < 3; ++c) {
      const double centred = rgb[c] - base;
      boosted[c] = std::clamp(
          (sg >= 0.0 ? normalized_sigmoid(centred, sg) : normalized_inverse_sigmoid(centred, -sg)) + base, 0.0, 1.0);
    }
    const Rgb carried = blend_luminosity(rgb, boosted);
    Rgb mixed{};
    // gain_color 0 keeps only the luma change carried onto the original colour; 1 takes the
    // boosted colour whole.
    for (int c = 0; c < 3; ++c) mixed[c] = carried[c] + (boosted[c] - carried[c]) * a.gain_color;
    Rgb yuv = rgb_to_yuv(mixed);
    // The small bias makes a color_boost of 0 take the sigmoid branch with strength below
    // kMinStrength, so 2y is returned and halved back to y: chroma unchanged.
    const double cb = 5.0 * a.color_boost + 0.00001;
    for (int c = 1; c < 3; ++c)
      yuv[c] = cb >= 0.0 ? normalized_sigmoid(2.0 * yuv[c], cb) / 2.0 : normalized_inverse_sigmoid(yuv[c], -cb);
    rgb = yuv_to_rgb(yuv);
  }
  // Exposure is applied in stops whether or not the developer part runs: exposure 1 doubles each
  // channel before the clamp; alpha passes through.
  const double factor = std::exp2(a.exposure);
  return {std::clamp(rgb[0] * factor, 0.0, 1.0), std::clamp(rgb[1] * factor, 0.0, 1.0),
          std::clamp(rgb[2] * factor, 0.0, 1.0), in[3]};
}

Rgb white_balance_unclamped(double temperature, double tint, const Rgb& rgb) {
  static constexpr double kToLms[3][3] = {{0.390405, 0.549941, 0.00892632},
                                          {0.0708416, 0.963172, 0.00135775},
                                          {0.0231082, 0.128021, 0.936245}};
  static constexpr double kFromLms[3][3] = {{2.85847, -1.62879, -0.024891},
                                            {-0.210182, 1.1582, 0.000324281},
                                            {-0.041812, -0.118169, 1.06867}};
  static constexpr double kTarget[3] = {0.949237, 1.03542, 1.08728};
  // Temperature moves the chromaticity x from 0.31271, twice as fast per unit below zero; at
  // temperature and tint 0, y = 0.89748 - 0.29336 - 0.27510 = 0.32902, about the D65 white point.
  const double x = 0.31271 - temperature * (temperature < 0.0 ? 0.1 : 0.05);
  const double y = 2.87 * x - 3.0 * x * x - 0.27509507 + 0.05 * tint;
  const double X = x / y;
  const double Z = (1.0 - x - y) / y;
  // A fixed matrix applied to the white's (X, 1, Z) gives its LMS response.
  const Rgb source_white{0.7328 * X + 0.4296 - 0.1624 * Z, -0.7036 * X + 1.6975 + 0.0061 * Z,
                         0.0030 * X + 0.0136 + 0.9834 * Z};
  Rgb lms = mat3(kToLms, rgb);
  // Each cone channel is scaled by target white over source white, then brought back to RGB
  // without any clamp.
  for (int c = 0; c < 3; ++c) lms[c] *= kTarget[c] / source_white[c];
  return mat3(kFromLms, lms);
}

Rgba white_balance(double temperature, double tint, const Rgba& in) {
  const Rgb r = white_balance_unclamped(temperature, tint, {in[0], in[1], in[2]});
  return {std::clamp(r[0], 0.0, 1.0), std::clamp(r[1], 0.0, 1.0), std::clamp(r[2], 0.0, 1.0), in[3]};
}

Rgba output_blend(const Rgba& processed, const Rgba& source, double opacity) {
  // The ends take one picture whole, so its infinities pass as they are.
  if (opacity == 1.0) return {processed[0], processed[1], processed[2], source[3]};
  if (opacity == 0.0) return source;
  Rgba r{};
  for (int c = 0; c < 3; ++c) r[c] = source[c] + (processed[c] - source[c]) * opacity;
  r[3] = source[3];
  return r;
}

Rgba film_expand(double black_point, double white_point, double impact, const Rgba& raw) {
  const Rgba in = finite(raw);
  // Equal points would divide by zero, so the finite input is returned unchanged.
  if (white_point == black_point) return in;
  Rgba e{};
  // Black point maps to 0 and white point to 1, alpha included, e.g. black 0.1, white 0.9: 0.3
  // becomes 0.25; impact then serves as the blend opacity and the alpha is put back.
  for (int c = 0; c < 4; ++c) e[c] = std::clamp((in[c] - black_point) / (white_point - black_point), 0.0, 1.0);
  Rgba r = blend_normal(in, e, impact);
  r[3] = in[3];
  return r;
}

Rgba film_normalize(bool direction, const Rgba& in) {
  Rgba r = in;
  for (int c = 0; c < 3; ++c)
    // The kernel keeps the linear value in a float: beyond float range
    // (codes above about 1e17) it is infinite.
    r[c] = direction ? srgb_decode(static_cast<float>(rec709_encode(in[c])))
                     : srgb_encode(static_cast<float>(rec709_decode(in[c])));
  return r;
}


// ---- film compression ---------------------------------------------------------

namespace {

using Pixel = Rgba;


double smoothstep01(double x) {
  const double t = std::clamp(x, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

struct CompressionArguments {
  double tone, threshold, white_point, preserve_saturation;
};

Pixel compression(const CompressionArguments& a, const Pixel& raw) {
  const Pixel in = finite(raw);
  const Rgb rgb = rgb_of(in);
  const double l1 = yuv_luma({std::clamp(1.0 - rgb[0], 0.0, 1.0), std::clamp(1.0 - rgb[1], 0.0, 1.0),
                              std::clamp(1.0 - rgb[2], 0.0, 1.0)});
  const double l2 = yuv_luma(rgb);
  const double th2 = a.threshold * a.threshold;
  // l1 is the luma of the inverted colour; since the threshold squared stays below 0.6, d is
  // negative and grows in magnitude as l1 grows, so the weight o falls for darker colours. With
  // threshold 0.27 and white input (l1 = 0), d is -1.115, the Gaussian 0.537 and o about 0.555.
  const double d = (1.0 - 1.5 * l1 * l1 - (1.6 - th2)) / (0.4 + th2);
  const double o = smoothstep01(std::exp(-0.5 * d * d));
  // A white point of 0 is replaced by 1e-6 so the division below stays finite.
  const double wp = a.white_point == 0.0 ? 0.000001 : a.white_point;
  Pixel h{0, 0, 0, 1};
  for (int c = 0; c < 3; ++c)
    h[c] = std::clamp(std::clamp(rgb[c] * npow(rgb[c], 3.5 * a.tone), 0.0, 1.0) / wp, 0.0, 1.0);
  // Both blends use the colour's own luma as opacity; preserve_saturation then mixes from the
  // luminosity result (0) to the normal one (1), and o sets how far the output moves from the
  // input.
  const Pixel pa = blend(in, h, kLuminosity, l2);
  const Pixel pb = blend(in, h, kNormal, l2);
  Pixel out{0, 0, 0, 1};
  for (int c = 0; c < 3; ++c) {
    const double hc = pa[c] + (pb[c] - pa[c]) * a.preserve_saturation;
    // Output alpha is always 1.
    out[c] = rgb[c] + (hc - rgb[c]) * std::clamp(o, 0.0, 1.0);
  }
  return out;
}


}  // namespace

Rgba film_compression(const FilmCompressionArguments& a, const Rgba& in) {
  return compression({a.tone, a.threshold, a.white_point, a.preserve_saturation}, in);
}

// ---- CIELAB ---------------------------------------------------------------------

namespace {

// The D65 white in XYZ, scaled so that Y is 100.
constexpr double kWhite[3] = {95.047, 100.0, 108.883};
// The CIELAB cube root above the threshold (taken as a float, as the kernels hold it), the linear
// segment below; lab_f_inverse splits at the same threshold on the cube.
double lab_f(double t) { return t > double{0.008856f} ? npow(t, 1.0 / 3.0) : 7.787 * t + 16.0 / 116.0; }
double lab_f_inverse(double f) {
  const double cube = f * f * f;
  return cube > double{0.008856f} ? cube : (f - 16.0 / 116.0) / 7.787;
}

}  // namespace

Rgb rgb_to_lab(const Rgb& rgb) {
  const Rgb c{srgb_decode(rgb[0]), srgb_decode(rgb[1]), srgb_decode(rgb[2])};
  // Linear sRGB to XYZ with the matrix scaled by 100, matching kWhite's scale.
  const Rgb xyz{c[0] * 41.24 + c[1] * 35.76 + c[2] * 18.05, c[0] * 21.26 + c[1] * 71.52 + c[2] * 7.22,
                c[0] * 1.93 + c[1] * 11.92 + c[2] * 95.05};
  const double fx = lab_f(xyz[0] / kWhite[0]);
  const double fy = lab_f(xyz[1] / kWhite[1]);
  const double fz = lab_f(xyz[2] / kWhite[2]);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Rgb lab_to_rgb(const Rgb& lab) {
  const double fy = (lab[0] + 16.0) / 116.0;
  const double fx = lab[1] / 500.0 + fy;
  const double fz = fy - lab[2] / 200.0;
  // Dividing by 100 brings XYZ back to unit scale before the XYZ-to-linear-sRGB matrix.
  const Rgb v{lab_f_inverse(fx) * kWhite[0] / 100.0, lab_f_inverse(fy) * kWhite[1] / 100.0,
              lab_f_inverse(fz) * kWhite[2] / 100.0};
  const Rgb c{v[0] * 3.2406 + v[1] * -1.5372 + v[2] * -0.4986, v[0] * -0.9689 + v[1] * 1.8758 + v[2] * 0.0415,
              v[0] * 0.0557 + v[1] * -0.2040 + v[2] * 1.0570};
  return {std::clamp(srgb_encode(c[0]), 0.0, 1.0), std::clamp(srgb_encode(c[1]), 0.0, 1.0),
          std::clamp(srgb_encode(c[2]), 0.0, 1.0)};
}

// ---- cube read --------------------------------------------------------------------

Rgb cube_read(const std::function<Rgb(const Rgb&)>& lattice, int size, const Rgb& colour) {
  // n is the number of cells per axis, so a lattice point k sits at k / n.
  const double n = size - 1;
  std::array<int, 3> base{};
  Rgb frac{};
  for (int k = 0; k < 3; ++k) {
    const double p = std::clamp(colour[k], 0.0, 1.0) * n;
    // Capping the base at size - 2 keeps colour 1.0 in the last cell with fraction 1; e.g. size
    // 65: p = 64 gives base 63, fraction 1.
    base[k] = std::min(static_cast<int>(std::floor(p)), size - 2);
    frac[k] = p - base[k];
  }
  Rgb out{};
  // Each of the 8 corners takes one bit per axis from its index; its weight is the product of
  // fraction or 1 - fraction per axis, so the weights sum to 1 and the lattice is called once per
  // corner.
  for (int corner = 0; corner < 8; ++corner) {
    Rgb at{};
    double weight = 1.0;
    for (int k = 0; k < 3; ++k) {
      const int bit = (corner >> k) & 1;
      at[k] = (base[k] + bit) / n;
      weight *= bit ? frac[k] : 1.0 - frac[k];
    }
    const Rgb v = lattice(at);
    for (int k = 0; k < 3; ++k) out[k] += weight * v[k];
  }
  return out;
}

// ---- print ----------------------------------------------------------------------

namespace {


// Rows (a, b, c) by model and emulation, exposure -3 .. +3.
constexpr double kContrastModel[7][3] = {{0.6838, 3.058, 0.02276},  {0.8579, 2.281, 0.02686},
                                         {0.9322, 1.593, 0.02472},  {0.9869, 1.0, 0.004725},
                                         {1.027, 0.6384, -0.03297}, {1.066, 0.4477, -0.07084},
                                         {1.22, 0.2479, -0.2258}};
constexpr double kNormalModel[7][3] = {{0.9647, 2.609, 0.02078},    {0.9676, 2.007, 0.01665},
                                       {0.9751, 1.532, 0.01114},    {1.0, 1.0, 0.0},
                                       {0.9958, 0.7448, -0.002207}, {1.024, 0.485, -0.03509},
                                       {1.169, 0.2702, -0.174}};
constexpr double kContrastFull[7][3] = {{0.6503, 2.619, 0}, {0.8853, 2.148, 0}, {0.9461, 1.489, 0}, {1.0, 1.0, 0},
                                        {0.999, 0.6845, 0}, {1.004, 0.5129, 0}, {1.012, 0.3574, 0}};
constexpr double kNormalFull[7][3] = {{0.9832, 2.505, 0}, {0.9814, 1.934, 0}, {0.9838, 1.489, 0}, {1.0, 1.0, 0},
                                      {0.9939, 0.7486, 0}, {0.9923, 0.5206, 0}, {1.008, 0.365, 0}};

double print_exposure(const PrintArguments& a, double v) {
  // Model 100 selects the contrast tables, any other value the normal ones.
  const auto& table = a.emulation ? (a.model == 100 ? kContrastModel : kNormalModel)
                                  : (a.model == 100 ? kContrastFull : kNormalFull);
  const double e = a.exposure;
  const int i = static_cast<int>(std::trunc(e)) + 3;
  const int j = std::clamp(e >= 0.0 ? i + 1 : i - 1, 0, 6);
  const double f = 1.0 - (std::abs(e) - std::floor(std::abs(e)));
  const auto curve = [&](int row) { return table[row][0] * npow(v, table[row][1]) + table[row][2]; };
  const double result = curve(j) + (curve(i) - curve(j)) * f;
  // Emulation rescales the curve to span 0.0516 upwards over 0.88597 of the range.
  return a.emulation ? result * (1.0 - 0.11403) + 0.0516 : result;
}

double print_contrast(double s, double k, double p) {
  // Positive contrast counts double; a contrast of 0 returns s unchanged.
  const double kk = k > 0.0 ? 2.0 * k : k;
  double result;
  if (kk >= 0.0) {
    const double t = (s - 0.5) * (kk + 1.0) + 0.5;
    result = s + (t - s) * npow(t < 0.5 ? s : 1.0 - s, 1.0 / p);
  } else {
    // Negative contrast mixes towards a compressed curve by |kk|; e.g. density 1, contrast -0.5: s
    // = 0 gives r = 0.25 and a result of 0.125.
    const double r = (npow(s, 1.0 / p) - kk) / ((1.0 - kk) - kk);
    result = s + (r - s) * std::abs(kk);
  }
  return std::clamp(result, 0.0, 1.0);
}

}  // namespace

// The print correction of one colour in [0, 1], as the cube holds it.
Rgb print_correction(const PrintArguments& a, const Rgb& c) {
  Rgb s{};
  for (int k = 0; k < 3; ++k)
    s[k] = print_contrast(std::clamp(print_exposure(a, c[k]), 0.0, 1.0), a.contrast, a.density);
  const double m = std::max({s[0], s[1], s[2]});
  const double l = ycbcr_luma(s);
  // The channel at the maximum never moves; with positive color_density and a maximum above luma,
  // the lower channels drop further from it.
  for (double& v : s) v = std::clamp(v + (m - v) * (m - l) * -a.color_density, 0.0, 1.0);
  return s;
}

// The correction as the 65-point cube gives it: the solvers at the lattice
// points around the colour, interpolated trilinearly. (Near 0 the contrast
// solver's s^(1 / density) is steeper than any lattice can follow, so the
// solvers themselves are matched only between the lattice points.)
Rgb print_cube(const PrintArguments& a, const Rgb& c) {
  // Each read evaluates the solvers at 8 lattice points of a 65-point cube.
  return cube_read([&a](const Rgb& at) { return print_correction(a, at); }, 65, c);
}

// ---- colour head ----------------------------------------------------------------

namespace {

Rgb preserve_exposure(const Rgb& r, double reference_l, double preserve) {
  Rgb lab = rgb_to_lab(r);
  // preserve 1 restores the reference lightness whole, 0 keeps the new one; lab_to_rgb clamps to
  // [0, 1].
  lab[0] += (reference_l - lab[0]) * preserve;
  return lab_to_rgb(lab);  // compensation 1: the round trip whole
}

Rgb blend3(const Rgb& base, const Rgb& overlay, int mode, double opacity) {
  const Rgba r = blend({base[0], base[1], base[2], 1.0}, {overlay[0], overlay[1], overlay[2], 1.0}, mode, opacity);
  return {r[0], r[1], r[2]};
}

}  // namespace

Rgba color_head(const ColorHeadArguments& a, const Rgba& raw) {
  const Rgba in = finite(raw);
  const Rgb rgb = rgb_of(in);
  // The reference lightness is taken from the unaltered colour, before any shift.
  const double reference_l = rgb_to_lab(rgb)[0];
  const Rgb cyan{29, 203, 234}, magenta{227, 24, 227}, yellow{249, 227, 28};
  Rgb r{};
  // Each amount adds the complement of its dye colour over 255, divided by 3; e.g. cyan 1 adds
  // 0.295 to red, 0.068 to green and 0.027 to blue.
  for (int k = 0; k < 3; ++k)
    r[k] = rgb[k] + ((1.0 - cyan[k] / 255.0) * a.cyan + (1.0 - magenta[k] / 255.0) * a.magenta +
                     (1.0 - yellow[k] / 255.0) * a.yellow) /
                        3.0;
  r = blend3(rgb, preserve_exposure(r, reference_l, a.preserve), a.mode, 1.0);
  const double l = yuv_luma(r);
  // Gaussian weights over the luma of r, which is computed once before the tonal shifts.
  const auto weight = [l](double centre, double width) {
    const double d = (l - centre) / width;
    return std::exp(-0.5 * d * d);
  };
  const auto shift = [&](double tone) {
    // Every tone's white balance shift starts from r, not from the running result t.
    const Rgb w = white_balance_unclamped(tone, 0.0, r);
    return Rgb{std::clamp(w[0], 0.0, 1.0), std::clamp(w[1], 0.0, 1.0), std::clamp(w[2], 0.0, 1.0)};
  };
  Rgb t = r;
  const std::array<std::pair<double, double>, 3> tones = {
      {{a.midtones, weight(0.5, 0.2)}, {a.shadows, weight(-0.05, 0.3)}, {a.highlights, weight(1.0, 0.2)}}};
  for (const auto& [tone, w] : tones) {
    const Rgb s = shift(tone);
    for (int k = 0; k < 3; ++k) t[k] = std::clamp(t[k] + (s[k] - t[k]) * w, 0.0, 1.0);
  }
  t = preserve_exposure(t, reference_l, a.preserve);
  // The final blend is against the original colour at the user opacity; alpha comes from the
  // finite input.
  const Rgb out = blend3(rgb, t, a.mode, a.opacity);
  return {out[0], out[1], out[2], in[3]};
}

// ---- print saturation -----------------------------------------------------------

Rgba film_saturation(double saturation, const Rgba& raw) {
  const Rgba in = finite(raw);
  const double g = ycbcr_luma(rgb_of(in));
  // The grey of the colour is the base and the colour the overlay, with the saturation as opacity;
  // output alpha is always 1.
  const Rgba out = blend({g, g, g, 1.0}, in, kNormal, saturation);
  return {out[0], out[1], out[2], 1.0};
}

// ---- film profile -----------------------------------------------------------------

Rgba film_profile(const FilmProfileArguments& f, const Rgba& raw, const ChannelCube& under, const ChannelCube& normal,
                  const ChannelCube& over) {
  // The host computes the mixing weight in float.
  const float m = 2.0f * f.iso_index;
  // iso_index 0 gives weight 0 and the normal cube alone; 0.5 gives m = 1 and w = 1 - e^-0.5 =
  // 0.393.
  const double w = 1.0 - static_cast<double>(std::exp(-0.5f * m * m));
  const Rgba in = finite(raw);
  Rgba out{0, 0, 0, in[3]};
  for (int c = 0; c < 3; ++c) {
    const double x = in[c];
    // Compression first moves the value towards 0.9 x + 0.1 by its impact.
    double v = f.compression_enabled ? x + (0.9 * x + 0.1 - x) * f.compression_impact : x;
    v = std::clamp(v, 0.0, 1.0);
    double result = normal(c, v);
    // Zero or negative indices mix in the under cube, positive ones the over cube.
    if (w > 0.0) result += ((f.iso_index <= 0.0f ? under(c, v) : over(c, v)) - result) * w;
    if (f.compensate_paper)
      result = 1.004 * result * result * result - 1.52 * result * result + 1.506 * result - 0.0004737;
    double color = towards(x, result, f.opacity);
    if (f.compensate_paper) color = std::clamp(color, 0.0, 1.0);
    if (f.compression_enabled) {
      const double k = color;
      // After the opacity mix, compression moves the colour towards a fixed cubic of itself by the
      // same impact.
      color = towards(color, -0.4416 * k * k * k + 0.9426 * k * k + 0.4978 * k - 0.0003523, f.compression_impact);
    }
    out[c] = color;
  }
  return out;
}

}  // namespace velmarin::reference
