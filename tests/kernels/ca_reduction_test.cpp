// The fringe reduction on the GPU (OpenCL): what it does to a fringed edge,
// what it leaves alone, and its reduced working size.

#include "velmarin/kernels/ca_reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "opencl_test_support.h"
#include "device_functions_model.h"
#include "pixel_rows.h"
#include "stage_harness.h"
#include "stage_reference.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/morphology.h"

namespace velmarin {
namespace {

using testing::Pixel;
using testing::shared_queue;

using Rgb = std::array<double, 3>;

struct Picture {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<Pixel> pixels;
  Pixel& at(std::size_t x, std::size_t y) { return pixels[y * width + x]; }
  const Pixel& at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
};

Picture run(CAReductionKernel& stage, const Picture& in) {
  std::vector<float> floats;
  for (const Pixel& p : in.pixels)
    for (double v : p) floats.push_back(static_cast<float>(v));
  const auto source = testing::make_texture(shared_queue(), in.width, in.height, floats);
  const auto destination = TextureHolder::Make(shared_queue(), source->get_desc());
  stage.process(source, destination);
  const std::vector<float> out = testing::read_floats(destination);
  Picture result{in.width, in.height, std::vector<Pixel>(in.pixels.size())};
  for (std::size_t i = 0; i < in.pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) result.pixels[i][c] = out[i * 4 + c];
  return result;
}

// Double CIELAB (D65, sRGB-encoded input), as the kernels convert.
double srgb_decode(double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }
double lab_f(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
Rgb lab(const Pixel& p) {
  const Rgb c{srgb_decode(p[0]), srgb_decode(p[1]), srgb_decode(p[2])};
  const double x = (c[0] * 41.24 + c[1] * 35.76 + c[2] * 18.05) / 95.047;
  const double y = (c[0] * 21.26 + c[1] * 71.52 + c[2] * 7.22) / 100.0;
  const double z = (c[0] * 1.93 + c[1] * 11.92 + c[2] * 95.05) / 108.883;
  return {116.0 * lab_f(y) - 16.0, 500.0 * (lab_f(x) - lab_f(y)), 200.0 * (lab_f(y) - lab_f(z))};
}
double chroma(const Pixel& p) {
  const Rgb l = lab(p);
  return std::hypot(l[1], l[2]);
}

bool same_bits(double a, double b) {
  const float fa = static_cast<float>(a);
  const float fb = static_cast<float>(b);
  return std::memcmp(&fa, &fb, sizeof fa) == 0;
}

// 64 x 32: black, a white bar over columns 24..39, a magenta fringe of two
// columns on its left and a green one on its right.
constexpr std::size_t kBarLeft = 24;
constexpr std::size_t kBarRight = 39;
Picture fringed_bar() {
  Picture p{64, 32, std::vector<Pixel>(64 * 32, Pixel{0, 0, 0, 1})};
  for (std::size_t y = 0; y < p.height; ++y) {
    for (std::size_t x = kBarLeft; x <= kBarRight; ++x) p.at(x, y) = {1, 1, 1, 1};
    p.at(kBarLeft - 2, y) = p.at(kBarLeft - 1, y) = {0.9, 0.3, 0.9, 1};
    p.at(kBarRight + 1, y) = p.at(kBarRight + 2, y) = {0.3, 0.9, 0.3, 1};
  }
  return p;
}

State fringe_state(float amount) {
  State state;
  state.input.ca_reduction.enabled = true;
  state.input.ca_reduction.amount.value = amount;
  return state;
}

TEST(CAReductionKernel, FringesLoseTheirColourAndTheRestIsKept) {
  const Picture in = fringed_bar();
  CAReductionKernel stage(shared_queue(), fringe_state(100.0f));
  const Picture out = run(stage, in);
  // The path mask weighs red and blue 1.1 and green 0.8, so a green fringe's
  // path reaches m = 0.65 where a magenta one reaches 1: green keeps more.
  const struct {
    std::size_t x;
    double kept;
  } columns[] = {{kBarLeft - 2, 0.5}, {kBarLeft - 1, 0.5}, {kBarRight + 1, 0.6}, {kBarRight + 2, 0.6}};
  for (const auto& [x, kept] : columns) {
    SCOPED_TRACE(x);
    for (std::size_t y = 0; y < in.height; ++y) {
      EXPECT_LE(chroma(out.at(x, y)), kept * chroma(in.at(x, y))) << "row " << y;
      EXPECT_LE(std::abs(lab(out.at(x, y))[0] - lab(in.at(x, y))[0]), 2.0) << "row " << y;
    }
  }
  // Far from any edge nothing changes, to the bit.
  for (std::size_t y = 0; y < in.height; ++y)
    for (std::size_t x = 0; x < in.width; ++x) {
      if (x + 12 >= kBarLeft - 2 && x <= kBarRight + 2 + 12) continue;
      for (int c = 0; c < 4; ++c) EXPECT_TRUE(same_bits(out.at(x, y)[c], in.at(x, y)[c])) << x << ", " << y;
    }
}

TEST(CAReductionKernel, PicturesWithoutFringesPassBitExact) {
  struct Case {
    const char* name;
    std::function<Pixel(std::size_t x, std::size_t y)> pixel;
  };
  const Case cases[] = {
      {"flat grey", [](std::size_t, std::size_t) { return Pixel{0.5, 0.5, 0.5, 1}; }},
      {"luminance ramp", [](std::size_t x, std::size_t) { double v = x / 63.0; return Pixel{v, v, v, 0.7}; }},
      {"below zero", [](std::size_t, std::size_t) { return Pixel{-0.5, -0.5, -0.5, 1}; }},
      {"above one", [](std::size_t, std::size_t) { return Pixel{3.0, 3.0, 3.0, 1}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture in{64, 32, {}};
    for (std::size_t y = 0; y < in.height; ++y)
      for (std::size_t x = 0; x < in.width; ++x) in.pixels.push_back(c.pixel(x, y));
    CAReductionKernel stage(shared_queue(), fringe_state(100.0f));
    const Picture out = run(stage, in);
    for (std::size_t i = 0; i < in.pixels.size(); ++i)
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(same_bits(out.pixels[i][k], in.pixels[i][k])) << i;
  }
}

// Details of any value, as a State made by code may hold them (NaN,
// infinities, far beyond the range), size the blur and the averaging line
// within bounds: the stage ends and its output is finite.
TEST(CAReductionKernel, AnyDetailsAndNonFiniteInputGiveFiniteOutput) {
  Picture in = fringed_bar();
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {-1.0, -1e-3, 0.0, 5.0, 1e30, inf, -inf, std::nan("")};
  for (std::size_t i = 0; i < std::size(values); ++i)
    for (std::size_t y = 0; y < 4; ++y) {
      in.at(kBarLeft - 3 + i, 10 + y) = {values[i], values[i], values[i], values[i]};
      in.at(kBarRight - 3 + i, 20 + y) = {values[i], 0.5, 0.2, 1};
    }
  for (const double details : {50.0, 0.0, -1000.0, std::nan(""), -inf, inf, 1e30}) {
    SCOPED_TRACE(details);
    State state = fringe_state(100.0f);
    state.input.ca_reduction.details.value = static_cast<float>(details);
    CAReductionKernel stage(shared_queue(), state);
    const Picture out = run(stage, in);
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(out.pixels[i][k])) << i << " " << k;
  }
}

TEST(CAReductionKernel, ReducedSizeKeepsAtMostBasicSizeLines) {
  struct Case {
    std::size_t width, height;
    float basic_size;
    CAReductionKernel::Size expected;
  };
  for (const Case& c : {Case{1920, 1080, 720, {1280, 720}}, Case{1280, 720, 720, {1280, 720}},
                        Case{640, 480, 720, {640, 480}}, Case{1, 1080, 720, {1, 720}},
                        Case{3840, 2160, 720, {1280, 720}}, Case{1920, 1080, 0, {1920, 1080}},
                        Case{1920, 1080, -5, {1920, 1080}}, Case{1920, 1080, std::nanf(""), {1920, 1080}},
                        Case{4, 1080, 1, {1, 1}}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.basic_size);
    EXPECT_EQ(CAReductionKernel::reduced_size(c.width, c.height, c.basic_size), c.expected);
  }
}

// The full-size pass over masks of a reduced size, as the stage launches it:
// every texel where the bilinear read of the path opens the mask takes the
// averaged chroma, at the picture's edges too, and every other texel comes out
// as it went in, to the bit. The path holds single-texel spots, full and weak,
// in the middle, at the corners and on the edges.
TEST(CAReductionKernel, TheFullSizePassFollowsThePathWhereverItsBilinearReadOpens) {
  constexpr int kWidth = 50, kHeight = 38, kReducedWidth = 16, kReducedHeight = 11;
  Picture in{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) in.pixels.push_back({x / (kWidth - 1.0), y / (kHeight - 1.0), 0.5, 1});
  std::vector<float> path(kReducedWidth * kReducedHeight * 4, 0.0f);
  const auto spot = [&](int x, int y, float v) {
    for (int c = 0; c < 3; ++c) path[(y * kReducedWidth + x) * 4 + c] = v;
  };
  spot(7, 5, 1.0f);
  spot(0, 0, 1.0f);
  spot(kReducedWidth - 1, kReducedHeight - 1, 1.0f);
  spot(kReducedWidth - 1, 3, 0.4f);     // weighted 1.2: opens only close to it
  spot(11, kReducedHeight - 1, 0.25f);  // 0.75: opens only over most of the weight
  const Pixel average_colour{0.2, 0.7, 0.3, 1};
  std::vector<float> average;
  for (int i = 0; i < kReducedWidth * kReducedHeight; ++i)
    for (double v : average_colour) average.push_back(static_cast<float>(v));

  const CommandQueue queue = shared_queue();
  std::vector<float> floats;
  for (const Pixel& p : in.pixels)
    for (double v : p) floats.push_back(static_cast<float>(v));
  const auto source = testing::make_texture(queue, kWidth, kHeight, floats);
  const auto destination = TextureHolder::Make(queue, source->get_desc());
  const auto ca_path = testing::make_texture(queue, kReducedWidth, kReducedHeight, path);
  const auto average_text = testing::make_texture(queue, kReducedWidth, kReducedHeight, average);
  const auto reach = TextureHolder::Make(queue, ca_path->get_desc());
  DilateKernel(queue, ca_path, reach, 1, 1, false).process();
  Kernel pass(queue, kernel_names::ca_reduction, source, destination);
  pass.encode_functor = [&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, ca_path, average_text, reach);
    return CommandEncoder::Size{};
  };
  pass.process();
  const std::vector<float> out = testing::read_floats(destination);

  // The path's weighted sum as the shared bilinear read gives it: the
  // position moved by -0.1 texel, the integer reads clamped to the edge.
  const auto weighted_path = [&](int x, int y) {
    const auto texel = [&](int i, int j) {
      i = std::clamp(i, 0, kReducedWidth - 1);
      j = std::clamp(j, 0, kReducedHeight - 1);
      const float* p = &path[(j * kReducedWidth + i) * 4];
      return 1.1 * p[0] + 0.8 * p[1] + 1.1 * p[2];
    };
    const double u = x / (kWidth - 1.0) * (kReducedWidth - 1) - 0.1;
    const double v = y / (kHeight - 1.0) * (kReducedHeight - 1) - 0.1;
    const int i = static_cast<int>(std::floor(u));
    const int j = static_cast<int>(std::floor(v));
    const double fx = u - i;
    const double fy = v - j;
    const double top = texel(i, j) + (texel(i + 1, j) - texel(i, j)) * fx;
    const double bottom = texel(i, j + 1) + (texel(i + 1, j + 1) - texel(i, j + 1)) * fx;
    return top + (bottom - top) * fy;
  };
  const Rgb average_lab = reference::rgb_to_lab(reference::rgb_of(average_colour));
  int opened = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      SCOPED_TRACE(::testing::Message() << x << ", " << y);
      const Pixel& p = in.at(x, y);
      const float* o = &out[(y * kWidth + x) * 4];
      const double t = std::clamp((weighted_path(x, y) - 0.5) / 0.5, 0.0, 1.0);
      const double m = t * t * (3.0 - 2.0 * t);
      if (weighted_path(x, y) < 0.49) {
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(same_bits(o[c], p[c])) << c;
        continue;
      }
      opened += m > 0.0 ? 1 : 0;
      Rgb lab = reference::rgb_to_lab(reference::rgb_of(p));
      lab[1] += (average_lab[1] - lab[1]) * m;
      lab[2] += (average_lab[2] - lab[2]) * m;
      const Rgb expected = reference::lab_to_rgb(lab);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(o[c], expected[c], 1e-4) << c;
      EXPECT_EQ(o[3], 1.0f);
    }
  EXPECT_GT(opened, 40);
}

// ---- the saturation mix (launched only here) --------------------------------

// The source's L* with the a and b of a second picture, back to RGB (which
// clamps), the source's alpha; both pictures are made finite first.
TEST(SaturationMix, TakesTheSecondPicturesChromaOnTheSourcesLightness) {
  const std::vector<Pixel> probe = testing::probe_image();
  std::vector<Pixel> second = probe;
  std::reverse(second.begin(), second.end());
  const auto average = testing::pixels_texture(second);
  Kernel kernel(shared_queue(), kernel_names::saturation_mix);
  kernel.encode_functor = [&](CommandEncoder& encoder) {
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, average);
    return CommandEncoder::Size{};
  };
  testing::expect_stage_matches(
      kernel, probe,
      [&](const Pixel& raw, std::size_t i) {
        const Pixel in = reference::finite(raw);
        const Rgb lightness = reference::rgb_to_lab(reference::rgb_of(in));
        const Rgb chroma = reference::rgb_to_lab(reference::rgb_of(reference::finite(second[i])));
        const Rgb out = reference::lab_to_rgb({lightness[0], chroma[1], chroma[2]});
        // A second colour near the half-float limit has its a and b as
        // differences of cube roots around 1e4, which float carries only to
        // a few units: there the colour may be anything.
        const Pixel s = reference::finite(second[i]);
        if (std::max({std::abs(s[0]), std::abs(s[1]), std::abs(s[2])}) > 16.0)
          return testing::Expected{std::nullopt, std::nullopt, std::nullopt, in[3]};
        return testing::Expected{out[0], out[1], out[2], in[3]};
      },
      {1e-4, "CIELAB there and back in single precision"});
}

}  // namespace
}  // namespace velmarin
