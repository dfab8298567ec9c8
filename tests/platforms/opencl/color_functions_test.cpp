// The shared colour functions of the kernel library, run through OpenCL and
// compared with a double-precision model of their definitions, with hand
// values and with OpenCV's conversions.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "opencl_test_support.h"
#include "velmarin/gpu/memory.h"

namespace {

using velmarin::CommandEncoder;
using Color = std::array<double, 3>;

// The functions of kernel_echo_color_function, by its index.
enum Function : int {
  // The values count up from 0 in this order and are passed to the kernel as its last argument, so
  // inserting or reordering an entry changes which function every case below selects.
  rgb_to_xyz = 0,
  xyz_to_rgb,
  xyz_to_lab,
  lab_to_xyz,
  rgb_to_lab,
  lab_to_rgb,
  lab_to_lch,
  lch_to_lab,
  rgb_to_lch,
  lch_to_rgb,
  rgb_to_hsv,
  hsv_to_rgb,
  rgb_to_yuv,
  yuv_to_rgb,
  rgb_to_yuv_n,
  yuv_n_to_rgb,
  rec709_encode,
  rec709_decode,
  rec2020_encode,
  rec2020_decode,
  srgb_decode,
  srgb_encode,
  matrix3x3,
  matrix2x2,
};

// Flattens the colours into one float array, runs the echo kernel over it with the colour count
// and function index, and rebuilds colours from the returned words.
std::vector<Color> run(Function function, const std::vector<Color>& colors) {
  const velmarin::CommandQueue queue = velmarin::testing::shared_queue();
  std::vector<float> in;
  // Inputs are narrowed to float here, so the double references differ from the device by float
  // rounding; tolerance_for allows for that.
  for (const Color& c : colors) in.insert(in.end(), {float(c[0]), float(c[1]), float(c[2])});
  const auto input = velmarin::MemoryHolder::Make(queue, in.data(), in.size() * sizeof(float), 1);
  // echo is asked for in.size() words, three per colour, and the kernel arguments are set from
  // index 1.
  const auto words = velmarin::testing::echo("kernel_echo_color_function", in.size(), [&](CommandEncoder& e) {
    e.set_arguments(1, input, static_cast<std::int32_t>(colors.size()), static_cast<std::int32_t>(function));
  });
  std::vector<Color> out(colors.size());
  // Word i * 3 + k is channel k of colour i; an empty list gives an empty result.
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t k = 0; k < 3; ++k) out[i][k] = velmarin::testing::as_float(words[i * 3 + k]);
  }
  return out;
}

// ---- the definitions, in double precision ----------------------------------

Color map(const Color& c, double (*f)(double)) { return {f(c[0]), f(c[1]), f(c[2])}; }

// Row-major matrix times column vector: row r of m gives channel r.
Color product(const double (&m)[3][3], const Color& c) {
  return {m[0][0] * c[0] + m[0][1] * c[1] + m[0][2] * c[2], m[1][0] * c[0] + m[1][1] * c[1] + m[1][2] * c[2],
          m[2][0] * c[0] + m[2][1] * c[1] + m[2][2] * c[2]};
}

// Example: the threshold 0.04045 takes the linear branch and gives 0.04045 / 12.92, about
// 0.0031308, which is the encoder's own threshold.
double srgb_to_linear(double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }
// Example: 0.5 gives 1.055 * 0.5^(1/2.4) - 0.055, about 0.73536, the hand value tested below.
double linear_to_srgb(double c) { return c > 0.0031308 ? 1.055 * std::pow(c, 1 / 2.4) - 0.055 : 12.92 * c; }
// Example: 0.01 is below 0.018 and gives 4.5 * 0.01 = 0.045.
double rec709_out(double x) { return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }
// The threshold 0.081 is 4.5 * 0.018, so 0.045 decodes back to 0.01.
double rec709_in(double x) { return x < 0.081 ? x / 4.5 : std::pow((x + 0.099) / 1.099, 1 / 0.45); }
// kCurve holds both 0.0181 and 0.0813 so each side of these thresholds is exercised.
double rec2020_out(double x) { return x < 0.0181 ? 4.5 * x : 1.0993 * std::pow(x, 0.45) - 0.0993; }
double rec2020_in(double x) { return x < 0.0813 ? x / 4.5 : std::pow((x + 0.0993) / 1.0993, 1 / 0.45); }

// XYZ of the reference white with Y = 100; dividing by it maps this white to lab_f(1) = 1, so L =
// 100 and a = b = 0.
constexpr double kWhite[3] = {95.047, 100.0, 108.883};
constexpr double kPi = 3.1415926535;

// Linearises each channel, then applies a matrix scaled by 100: white (1, 1, 1) gives the row sums
// 95.05, 100.00 and 108.90.
Color reference_rgb_to_xyz(const Color& rgb) {
  static constexpr double m[3][3] = {{41.24, 35.76, 18.05}, {21.26, 71.52, 7.22}, {1.93, 11.92, 95.05}};
  return product(m, map(rgb, srgb_to_linear));
}

// Divides by 100, applies the inverse matrix, encodes, then clamps each channel to [0, 1];
// negative linear values pass through the 12.92 branch and end at 0.
Color reference_xyz_to_rgb(const Color& xyz) {
  static constexpr double m[3][3] = {
      {3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};
  const Color c = map(product(m, {xyz[0] / 100, xyz[1] / 100, xyz[2] / 100}), linear_to_srgb);
  return map(c, [](double v) { return std::clamp(v, 0.0, 1.0); });
}

// Below 0.008856 the cube root is replaced by a line, so t = 0 gives 16/116 and hence L = 0.
double lab_f(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
// Chooses the branch by f cubed, matching lab_f's threshold on t.
double lab_f_inverse(double f) { return f * f * f > 0.008856 ? f * f * f : (f - 16.0 / 116.0) / 7.787; }

Color reference_xyz_to_lab(const Color& xyz) {
  const double fx = lab_f(xyz[0] / kWhite[0]), fy = lab_f(xyz[1] / kWhite[1]), fz = lab_f(xyz[2] / kWhite[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

Color reference_lab_to_xyz(const Color& lab) {
  const double fy = (lab[0] + 16) / 116, fx = lab[1] / 500 + fy, fz = fy - lab[2] / 200;
  return {lab_f_inverse(fx) * kWhite[0], lab_f_inverse(fy) * kWhite[1], lab_f_inverse(fz) * kWhite[2]};
}

// Hue in degrees; a negative angle becomes 360 - |h|, and an angle of exactly 0, as for a neutral
// colour, comes out as 360. Example: a = 0, b = -10 gives atan2 = -90 and hue 270.
Color reference_lab_to_lch(const Color& lab) {
  const double h = std::atan2(lab[2], lab[1]) / kPi * 180;
  return {lab[0], std::hypot(lab[1], lab[2]), h > 0 ? h : 360 - std::abs(h)};
}

Color reference_lch_to_lab(const Color& lch) {
  const double h = lch[2] * kPi / 180;
  return {lch[0], std::cos(h) * lch[1], std::sin(h) * lch[1]};
}

// HSV by its textbook definition, with hue as a fraction of a turn.
Color reference_rgb_to_hsv(const Color& c) {
  // Value is the largest channel and d the spread between largest and smallest.
  const double v = std::max({c[0], c[1], c[2]});
  const double d = v - std::min({c[0], c[1], c[2]});
  // Grey and black return here, so d / v never divides by zero.
  if (d == 0) return {0, 0, v};
  // Picks the sector of the largest channel; on ties red wins, then green.
  double h = v == c[0] ? (c[1] - c[2]) / d : v == c[1] ? 2 + (c[2] - c[0]) / d : 4 + (c[0] - c[1]) / d;
  h /= 6;
  // Example: (0.7, 0.1, 0.55) gives (0.1 - 0.55) / 0.6 = -0.75, divided by 6 is -0.125, wrapped to
  // 0.875.
  if (h < 0) h += 1;
  return {h, d / v, v};
}

// Each channel uses k = (n + 6h) mod 6. Example: h = 2/3 gives 6h = 4; red has k = 3, so it drops
// to v - v * s = 0, while blue has k = 5 and keeps v.
Color reference_hsv_to_rgb(const Color& hsv) {
  const double h = hsv[0] * 6, s = hsv[1], v = hsv[2];
  auto channel = [&](double n) {
    const double k = std::fmod(n + h, 6.0);
    return v - v * s * std::clamp(std::min(k, 4 - k), 0.0, 1.0);
  };
  return {channel(5), channel(3), channel(1)};
}

// Studio-range rows: the chroma rows sum to 0, so any grey gets chroma 128/255, and black gets
// luma 16/255.
Color reference_rgb_to_yuv(const Color& c) {
  static constexpr double m[3][3] = {{0.257, 0.504, 0.098}, {-0.148, -0.291, 0.439}, {0.439, -0.368, -0.071}};
  const Color p = product(m, c);
  return {p[0] + 16.0 / 255, p[1] + 128.0 / 255, p[2] + 128.0 / 255};
}

Color reference_yuv_to_rgb(const Color& c) {
  const double y = 1.164 * (c[0] - 16.0 / 255), u = c[1] - 128.0 / 255, v = c[2] - 128.0 / 255;
  return {y + 1.596 * v, y - 0.392 * u - 0.813 * v, y + 2.017 * u};
}

// The second row sums to 0.00001, so grey 0.5 gives U = 0.000005, the hand value below; the third
// row sums to 0.
Color reference_rgb_to_yuv_n(const Color& c) {
  static constexpr double m[3][3] = {
      {0.299, 0.587, 0.114}, {-0.14713, -0.28886, 0.436}, {0.615, -0.51499, -0.10001}};
  return product(m, c);
}

Color reference_yuv_n_to_rgb(const Color& c) {
  return {c[0] + 1.13983 * c[2], c[0] - 0.39465 * c[1] - 0.58060 * c[2], c[0] + 2.03211 * c[1]};
}

// ---- inputs ------------------------------------------------------------------

const std::vector<Color> kRgb = {{0, 0, 0},       {1, 1, 1},       {0.5, 0.5, 0.5}, {1, 0, 0},
                                 {0.2, 0.6, 0.9}, {0.9, 0.4, 0.1}, {0.03, 0.02, 0.01}, {0.7, 0.1, 0.55}};
// Includes the white itself, which converts to L = 100, and zero.
const std::vector<Color> kXyz = {{0, 0, 0}, {95.047, 100, 108.883}, {20, 30, 40}, {0.5, 0.4, 0.2}, {60, 40, 10}};
const std::vector<Color> kLab = {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {60, 30, -40}, {30, -20, 10}, {5, 2, -1}};
const std::vector<Color> kLch = {{50, 20, 45}, {70, 35, 200}, {30, 10, 330}, {90, 5, 100}};
// Saturated colours only: the hue of a near-grey is not defined to any precision.
const std::vector<Color> kSaturatedRgb = {{1, 0, 0}, {0.2, 0.6, 0.9}, {0.9, 0.4, 0.1}, {0.7, 0.1, 0.55}};
const std::vector<Color> kHsv = {{0, 1, 1}, {0.25, 0.5, 0.8}, {0.6, 0.3, 0.4}, {0.95, 0.9, 0.6}, {0.5, 0, 0.7}};
const std::vector<Color> kYuv = {{0.5, 0.5, 0.5}, {0.9, 0.45, 0.6}, {0.3, 0.6, 0.4}};
const std::vector<Color> kYuvN = {{0.5, 0, 0}, {0.7, 0.1, -0.2}, {0.2, -0.15, 0.3}};
// Holds -0.05 and every piecewise threshold of the curves, so each branch and each boundary is
// compared.
const std::vector<Color> kCurve = {{-0.05, 0, 0.001}, {0.018, 0.0181, 0.04045}, {0.081, 0.0813, 0.2}, {0.5, 0.9, 1}};

// Within 1e-5 of a value's scale: 1 for RGB, YUV, HSV and curve values, the
// white's 100 for XYZ and CIELAB (whose a and b differ cube roots near 1 and
// scale them by 500), 360 for hues in degrees.
double tolerance_for(double reference, double scale = 1.0) {
  // Example: an XYZ value of 30 at scale 100 allows 1e-3; a value of 0 at scale 1 allows 1e-5; a
  // value above the scale uses its own size.
  return 1e-5 * std::max(scale, std::abs(reference));
}

TEST(ColorFunctions, MatchTheirDefinitions) {
  struct Case {
    Function function;
    const std::vector<Color>* inputs;
    std::function<Color(const Color&)> reference;
    double scale = 1.0;
  };
  // Scale 100 for XYZ and CIELAB outputs, 360 for hues, 1 by default; compound functions are
  // compared with the composition of their references.
  const std::vector<Case> cases = {
      {rgb_to_xyz, &kRgb, reference_rgb_to_xyz, 100},
      {xyz_to_rgb, &kXyz, reference_xyz_to_rgb},
      {xyz_to_lab, &kXyz, reference_xyz_to_lab, 100},
      {lab_to_xyz, &kLab, reference_lab_to_xyz, 100},
      {rgb_to_lab, &kRgb, [](const Color& c) { return reference_xyz_to_lab(reference_rgb_to_xyz(c)); }, 100},
      {lab_to_rgb, &kLab, [](const Color& c) { return reference_xyz_to_rgb(reference_lab_to_xyz(c)); }},
      {lab_to_lch, &kLab, reference_lab_to_lch, 360},
      {lch_to_lab, &kLch, reference_lch_to_lab, 100},
      {rgb_to_lch, &kSaturatedRgb,
       [](const Color& c) { return reference_lab_to_lch(reference_xyz_to_lab(reference_rgb_to_xyz(c))); }, 360},
      {lch_to_rgb, &kLch,
       [](const Color& c) { return reference_xyz_to_rgb(reference_lab_to_xyz(reference_lch_to_lab(c))); }},
      {rgb_to_hsv, &kRgb, reference_rgb_to_hsv},
      {hsv_to_rgb, &kHsv, reference_hsv_to_rgb},
      {rgb_to_yuv, &kRgb, reference_rgb_to_yuv},
      {yuv_to_rgb, &kYuv, reference_yuv_to_rgb},
      {rgb_to_yuv_n, &kRgb, reference_rgb_to_yuv_n},
      {yuv_n_to_rgb, &kYuvN, reference_yuv_n_to_rgb},
      {rec709_encode, &kCurve, [](const Color& c) { return map(c, rec709_out); }},
      {rec709_decode, &kCurve, [](const Color& c) { return map(c, rec709_in); }},
      {rec2020_encode, &kCurve, [](const Color& c) { return map(c, rec2020_out); }},
      {rec2020_decode, &kCurve, [](const Color& c) { return map(c, rec2020_in); }},
      {srgb_decode, &kCurve, [](const Color& c) { return map(c, srgb_to_linear); }},
      {srgb_encode, &kCurve, [](const Color& c) { return map(c, linear_to_srgb); }},
      {matrix3x3, &kRgb,
       [](const Color& c) {
         // The kernel is expected to apply this fixed matrix; the 2x2 case uses only the first two
         // channels and expects 0 in the third.
         static constexpr double m[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
         return product(m, c);
       }},
      {matrix2x2, &kRgb, [](const Color& c) { return Color{c[0] + 2 * c[1], 3 * c[0] + 4 * c[1], 0}; }},
  };
  for (const Case& c : cases) {
    // Each case runs its whole input list in one dispatch.
    const std::vector<Color> got = run(c.function, *c.inputs);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Color expected = c.reference((*c.inputs)[i]);
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[i][k], expected[k], tolerance_for(expected[k], c.scale))
            << "function " << c.function << " input " << i << " channel " << k;
      }
    }
  }
}

TEST(ColorFunctions, GiveHandValues) {
  struct Case {
    Function function;
    Color in;
    Color out;
  };
  const double studio_white = 0.859 + 16.0 / 255;  // the forward weights sum to 0.859, not 219/255
  // Example: rec709_encode of 0.01 takes the linear branch to 0.045, and srgb_decode at exactly
  // 0.04045 takes the linear branch.
  const Case cases[] = {
      {srgb_encode, {0.5, 0, 1}, {0.7353569830524495, 0, 1}},
      {srgb_decode, {0.7353569830524495, 0.04045, 1}, {0.5, 0.04045 / 12.92, 1}},
      {rec709_encode, {0.5, 0.01, 1}, {0.7055150899221212, 0.045, 1}},
      {rec709_decode, {0.5, 0.045, 1}, {0.25958940050628576, 0.01, 1}},
      {rec2020_encode, {0.5, 0.01, 1}, {0.7054347027765129, 0.045, 1}},
      {rgb_to_hsv, {0, 1, 0}, {1.0 / 3, 1, 1}},
      {rgb_to_hsv, {0, 0, 1}, {2.0 / 3, 1, 1}},
      {hsv_to_rgb, {2.0 / 3, 1, 1}, {0, 0, 1}},
      {hsv_to_rgb, {0.5, 0, 0.25}, {0.25, 0.25, 0.25}},
      {rgb_to_yuv, {1, 1, 1}, {studio_white, 128.0 / 255, 128.0 / 255}},
      {rgb_to_yuv, {0, 0, 0}, {16.0 / 255, 128.0 / 255, 128.0 / 255}},
      {rgb_to_yuv_n, {0.5, 0.5, 0.5}, {0.5, 0.000005, 0}},
      {lab_to_rgb, {0, 0, 0}, {0, 0, 0}},
      {lab_to_lch, {50, 0, -10}, {50, 10, 270}},
  };
  for (const Case& c : cases) {
    // A one-colour list, so front() is its only result.
    const Color got = run(c.function, {c.in}).front();
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(got[k], c.out[k], tolerance_for(c.out[k])) << "function " << c.function << " channel " << k;
    }
  }
  // A neutral CIELAB lightness decodes to a neutral grey.
  const Color white = run(lab_to_rgb, {{100, 0, 0}}).front();
  // L = 50 gives fy = 66/116, Y about 18.42, linear grey 0.1842, encoded to about 0.466; the 1e-3
  // allows for the rounded matrices.
  const Color mid = run(lab_to_rgb, {{50, 0, 0}}).front();
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(white[k], 1.0, 1e-3);
    EXPECT_NEAR(mid[k], 0.466, 1e-3);
  }
}

// The inputs lie outside [0, 1]; the round trip must still land inside because the Lab-to-RGB
// reference clamps.
TEST(ColorFunctions, LabRoundTripStaysInTheUnitRange) {
  const std::vector<Color> outside = {{1.5, -0.2, 0.3}, {-1, -1, -1}, {3, 2, 4}, {0.2, 1.4, -0.6}};
  std::vector<Color> lab = run(rgb_to_lab, outside);
  for (const Color& c : run(lab_to_rgb, lab)) {
    for (double v : c) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
    }
  }
}

// OpenCV's float conversions for the same inputs. Its Lab and YUV use other
// roundings of the same standards (white point 0.950456 / 1.088754, chroma
// weights 0.492 and 0.877) and its float RGB-to-Lab works from tables in steps
// of 1/64, so those agree only to that precision.
TEST(ColorFunctions, AgreeWithOpenCv) {
  // A one-row three-channel float image with one pixel per colour, the layout cvtColor takes.
  auto image_of = [](const std::vector<Color>& colors) {
    cv::Mat image(1, static_cast<int>(colors.size()), CV_32FC3);
    for (std::size_t i = 0; i < colors.size(); ++i) {
      image.at<cv::Vec3f>(0, static_cast<int>(i)) =
          cv::Vec3f(float(colors[i][0]), float(colors[i][1]), float(colors[i][2]));
    }
    return image;
  };
  struct Case {
    Function function;
    const std::vector<Color>* inputs;
    int code;
    Color opencv_scale;  // multiplies OpenCV's result into this library's units
    Color opencv_offset;
    double tolerance;
  };
  // OpenCV's float hue is in degrees, hence 1/360; its float YUV centres chroma on 0.5, hence the
  // -0.5 offsets.
  const Case cases[] = {
      {rgb_to_hsv, &kRgb, cv::COLOR_RGB2HSV, {1.0 / 360, 1, 1}, {0, 0, 0}, 1e-5},
      {hsv_to_rgb, &kHsv, cv::COLOR_HSV2RGB, {1, 1, 1}, {0, 0, 0}, 1e-5},
      {rgb_to_lab, &kRgb, cv::COLOR_RGB2Lab, {1, 1, 1}, {0, 0, 0}, 0.25},
      {lab_to_rgb, &kLab, cv::COLOR_Lab2RGB, {1, 1, 1}, {0, 0, 0}, 1e-3},
      {rgb_to_yuv_n, &kRgb, cv::COLOR_RGB2YUV, {1, 1, 1}, {0, -0.5, -0.5}, 5e-4},
  };
  for (const Case& c : cases) {
    cv::Mat input = image_of(*c.inputs);
    // kHsv stores hue as a fraction of a turn, so only OpenCV's input is scaled to degrees; the
    // library still receives the original values.
    if (c.function == hsv_to_rgb) input.forEach<cv::Vec3f>([](cv::Vec3f& p, const int*) { p[0] *= 360.0f; });
    cv::Mat converted;
    cv::cvtColor(input, converted, c.code);
    const std::vector<Color> got = run(c.function, *c.inputs);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const cv::Vec3f v = converted.at<cv::Vec3f>(0, static_cast<int>(i));
      for (std::size_t k = 0; k < 3; ++k) {
        // Brings OpenCV's channel into this library's units before comparing.
        const double expected = v[int(k)] * c.opencv_scale[k] + c.opencv_offset[k];
        EXPECT_NEAR(got[i][k], expected, c.tolerance) << "function " << c.function << " input " << i << " channel " << k;
      }
    }
  }
}

}  // namespace
