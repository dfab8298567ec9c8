// The film colour stages through the all-features test bundle, rendered by the
// ofx-host tool with every other tool off, against double models of the chain
// each runs in: into the working space, the stage(s), the neutral white
// balance (a clamp to [0, 1]), back into the stream.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "device_functions_model.h"
#include "filter_models.h"
#include "image_file.h"
#include "opencl_test_support.h"
#include "profile_fixture.h"
#include "stage_reference.h"
#include "stream_transform_reference.h"
#include "test_support.h"
#include "velmarin/gpu/convolution.h"
#include "velmarin/gpu/fast_blur.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/states/state.h"

namespace velmarin::ofx {
namespace {

using namespace ofxhost::testing;
namespace model = velmarin::reference;
using Texel = std::array<double, 4>;
using Rgb = model::Rgb;

const std::filesystem::path kAllFeatures = VELMARIN_ALL_FEATURES_BUNDLE;
constexpr int kW = 64;
constexpr int kH = 36;

struct Rendered {
  RunResult run;
  ofxhost::Frame frame;  // empty unless the tool succeeded
};

// One render with every tool off but what `actions` switch on; `environment`
// (NAME=VALUE) is added to the tool's.
Rendered render_run(const ofxhost::Frame& input, const std::vector<std::string>& actions,
                    const std::vector<std::string>& environment = {}) {
  const std::filesystem::path in = scratch("film_bundle_input.exr");
  const std::filesystem::path out = scratch("film_bundle_output.exr");
  ofxhost::write_image(in, input, 32);
  std::vector<std::string> args = environment;
  args.insert(args.end(), {kOfxHostTool.string(), "render", kAllFeatures.string(), "--opencl", "--input", in.string(),
                           "--output", out.string(), "--set", "precisionComputation=normal", "--press",
                           "allDisableButton"});
  args.insert(args.end(), actions.begin(), actions.end());
  Rendered rendered{run("/usr/bin/env", args), {}};
  if (rendered.run.exit_code == 0) rendered.frame = ofxhost::read_image(out);
  return rendered;
}

ofxhost::Frame render(const ofxhost::Frame& input, const std::vector<std::string>& actions,
                      const std::vector<std::string>& environment = {}) {
  Rendered rendered = render_run(input, actions, environment);
  EXPECT_EQ(rendered.run.exit_code, 0) << rendered.run.out << rendered.run.err;
  return std::move(rendered.frame);
}

// 64 x 36 colours over [-0.1, 1.2] on each axis, opaque.
ofxhost::Frame colour_grid() {
  ofxhost::Frame frame{kW, kH, true, {}};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float r = -0.1f + 1.3f * static_cast<float>(x) / (kW - 1);
      const float g = -0.1f + 1.3f * static_cast<float>(y) / (kH - 1);
      const float b = -0.1f + 1.3f * static_cast<float>((x + y) % 7) / 6.0f;
      frame.pixels.insert(frame.pixels.end(), {r, g, b, 1.0f});
    }
  return frame;
}

model::Picture to_picture(const ofxhost::Frame& frame) {
  model::Picture p{frame.width, frame.height, std::vector<Texel>(frame.pixels.size() / 4)};
  for (std::size_t i = 0; i < p.texels.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) p.texels[i][k] = frame.pixels[i * 4 + k];
  return p;
}

model::Picture map(const model::Picture& in, const std::function<Texel(const Texel&)>& f) {
  model::Picture out = in;
  for (Texel& t : out.texels) t = f(t);
  return out;
}

model::Picture halved(const model::Picture& in) {
  return map(in, [](Texel t) {
    for (double& v : t) v = model::to_half(v);
    return t;
  });
}

// The chain around `stages` for the default stream: the stream's inverse, the
// stages in the working space, the white balance at neutral, the stream.
model::Picture chain(const ofxhost::Frame& input,
                     const std::function<model::Picture(const model::Picture&)>& before_balance,
                     const std::function<Texel(const Texel&)>& after_balance) {
  const StreamSpace& space = State{}.input.space;
  model::Picture working = map(to_picture(input), [&](const Texel& t) {
    return processor::reference::stream_transform(space, processor::reference::kInverse, 1.0, t);
  });
  working = before_balance(working);
  return map(working, [&](const Texel& t) {
    const Texel balanced = after_balance(model::white_balance(0.0, 0.0, t));
    return processor::reference::stream_transform(space, processor::reference::kForward, 1.0, balanced);
  });
}

double worst_difference(const ofxhost::Frame& output, const model::Picture& expected) {
  double worst = 0.0;
  for (std::size_t i = 0; i < expected.texels.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k)
      worst = std::max(worst, std::abs(output.pixels[i * 4 + k] - expected.texels[i][k]));
  return worst;
}

// ---- the fringe reduction ---------------------------------------------------------

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

Rgb rgb_to_hsv(const Rgb& c) {
  const std::array<double, 4> k{0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0};
  const auto mix4 = [](const std::array<double, 4>& a, const std::array<double, 4>& b, double t) {
    return std::array<double, 4>{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t,
                                 a[3] + (b[3] - a[3]) * t};
  };
  const auto p = mix4({c[2], c[1], k[3], k[2]}, {c[1], c[2], k[0], k[1]}, c[1] < c[2] ? 0.0 : 1.0);
  const auto q = mix4({p[0], p[1], p[3], c[0]}, {c[0], p[1], p[2], p[0]}, c[0] < p[0] ? 0.0 : 1.0);
  const double d = q[0] - std::min(q[3], q[1]);
  return {std::abs(q[2] + (q[3] - q[1]) / (6.0 * d + 1e-10)), d / (q[0] + 1e-10), q[0]};
}

Rgb hsv_to_rgb(const Rgb& hsv) {
  const auto channel = [&](double phase) {
    const double f = hsv[0] + phase;
    const double p = std::abs((f - std::floor(f)) * 6.0 - 3.0);
    return hsv[2] * (1.0 + (std::clamp(p - 1.0, 0.0, 1.0) - 1.0) * hsv[1]);
  };
  return {channel(1.0), channel(2.0 / 3.0), channel(1.0 / 3.0)};
}

// The toolkit's fast blur on equal sizes: the horizontal pass into a 16-bit
// texture, the vertical one into the destination.
model::Picture fast_blur(const model::Picture& in, float radius, bool half_result) {
  FastBlur blur(testing::shared_queue(), nullptr, nullptr, radius);
  const auto contents = [](const std::shared_ptr<MemoryHolder>& buffer) {
    std::vector<float> values(buffer->get_length() / sizeof(float));
    EXPECT_FALSE(buffer->get_contents(values.data(), buffer->get_length()).is_error());
    return std::vector<double>(values.begin(), values.end());
  };
  const std::vector<double> w = contents(blur.get_options().weights);
  const std::vector<double> o = contents(blur.get_options().offsets);
  const model::Picture out = model::fast_blur_pass(halved(model::fast_blur_pass(in, w, o, 0)), w, o, 1);
  return half_result ? halved(out) : out;
}

// The Gaussian blur of the colour channels on planes of 2^(12.75 v - 1).
model::Picture highlights_blur(const model::Picture& in, double radius) {
  model::Picture out = in;
  std::vector<float> w;
  GaussianBlur::weights(0, w, GaussianBlurOptions{{float(radius), float(radius), float(radius), 0.0f}, 0.001f});
  const std::vector<double> weights(w.begin(), w.end());
  for (std::size_t c = 0; c < 3; ++c) {
    model::Plane plane{in.width, in.height, std::vector<double>(in.texels.size())};
    for (std::size_t i = 0; i < plane.values.size(); ++i)
      plane.values[i] = model::channel_transform(in.texels[i][c], 12.75, 1.0, 0, 0);
    plane = model::convolve(model::convolve(plane, weights, 0, model::clamp), weights, 1, model::clamp);
    for (std::size_t i = 0; i < plane.values.size(); ++i)
      out.texels[i][c] = model::channel_transform(plane.values[i], 12.75, 1.0, 1, 0);
  }
  return out;
}

// The line mean of CIELAB a and b along x (axis 0) or y under the centre's
// L*, taken back to RGB (clamped).
model::Picture lab_line_mean(const model::Picture& lab, int size, int axis) {
  model::Picture out = lab;
  for (int y = 0; y < lab.height; ++y)
    for (int x = 0; x < lab.width; ++x) {
      double a = 0.0;
      double b = 0.0;
      for (int j = -size; j <= size; ++j) {
        const Texel& t = axis == 0 ? lab.at(x + j, y) : lab.at(x, y + j);
        a += t[1];
        b += t[2];
      }
      const Texel& centre = lab.at(x, y);
      const Rgb rgb = model::lab_to_rgb({centre[0], a / (2 * size + 1), b / (2 * size + 1)});
      out.texels[static_cast<std::size_t>(y * lab.width + x)] = {rgb[0], rgb[1], rgb[2], centre[3]};
    }
  return out;
}

model::Picture to_lab(const model::Picture& rgb) {
  return map(rgb, [](const Texel& t) {
    const Rgb lab = model::rgb_to_lab({t[0], t[1], t[2]});
    return Texel{lab[0], lab[1], lab[2], t[3]};
  });
}

// The fringe reduction on a frame at most `basic_size` lines high (the
// reduced copy has the frame's size), step by step.
model::Picture fringe_reduction(const states::CAReduction& settings, const model::Picture& source) {
  const double details = settings.details.scaled();
  // The reduced copy: the resampler interpolates even at one size.
  model::Picture reduced = source;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      reduced.texels[static_cast<std::size_t>(y * source.width + x)] = model::shifted_bilinear(source, x, y);
  const model::Picture highlights = highlights_blur(reduced, details);
  // The edge detector: a radius-1 pre-blur, the derivative map in 16 bits,
  // its radius-2 blur in place, resampled into the path texture.
  model::Picture edges = halved(model::derivative_edges(fast_blur(reduced, 1.0f, false), 3.0, 4.0));
  edges = fast_blur(edges, 2.0f, true);
  model::Picture path = edges;
  for (int y = 0; y < edges.height; ++y)
    for (int x = 0; x < edges.width; ++x)
      path.texels[static_cast<std::size_t>(y * edges.width + x)] = model::shifted_bilinear(edges, x, y);
  // The overlay: the fringe's colour difference where the path runs next to
  // highlights.
  const double amount = settings.amount.scaled();
  for (std::size_t i = 0; i < path.texels.size(); ++i) {
    const Texel s = model::finite(reduced.texels[i]);
    const Texel p = model::finite(path.texels[i]);
    const Texel h = model::finite(highlights.texels[i]);
    const Rgb rgb{s[0], s[1], s[2]};
    const double l = model::ycbcr_luma({h[0], h[1], h[2]});
    const double threshold = smoothstep(0.5, 1.0, l);
    const double t_inv = threshold * (1.0 - (threshold - smoothstep(0.0, 0.2, 1.0 - l)));
    const double v = t_inv * smoothstep(0.2, 1.0, p[0] + p[1] + p[2]);
    Rgb hsv = rgb_to_hsv(rgb);
    const double hue = hsv[0];
    const double lx = std::clamp(4.0 * hue, 0.0, 1.0);
    hsv[0] = 0.0;
    const Rgb coloured = hsv_to_rgb(hsv);
    const double grey = model::ycbcr_luma(rgb);
    const double k = v * std::clamp(2.0 * amount * std::clamp(1.0 - 0.7 * hue * hue * hue, 0.0, 1.0), 0.0, 1.0);
    Texel out{0, 0, 0, s[3]};
    for (int c = 0; c < 3; ++c) {
      const double fringe = coloured[c] + (grey - coloured[c]) * lx;
      const double mixed = rgb[c] + (fringe - rgb[c]) * k;
      out[c] = smoothstep(0.0, 1.0, (rgb[c] - mixed) * details * 0.25 * 8.0);
    }
    path.texels[i] = out;
  }
  path = model::line_extreme(halved(model::line_extreme(path, 1, 0, true)), 1, 1, true);
  // The chroma averaged along lines, each texel converted once.
  const int size = static_cast<int>(std::ceil(details * 0.5) + 1.0);
  const model::Picture across = to_lab(lab_line_mean(to_lab(map(reduced, [](const Texel& t) { return model::finite(t); })), size, 0));
  const model::Picture averaged = lab_line_mean(across, size, 1);
  // The full-size pass.
  model::Picture out = source;
  for (std::size_t i = 0; i < out.texels.size(); ++i) {
    const Texel in = model::finite(source.texels[i]);
    const Texel p = model::finite(path.texels[i]);
    const double m = smoothstep(0.5, 1.0, 1.1 * p[0] + 0.8 * p[1] + 1.1 * p[2]);
    if (m <= 0.0) {
      out.texels[i] = in;
      continue;
    }
    Rgb lab = model::rgb_to_lab({in[0], in[1], in[2]});
    const Texel& a = averaged.texels[i];
    const Rgb average = model::rgb_to_lab({a[0], a[1], a[2]});
    lab[1] += (average[1] - lab[1]) * m;
    lab[2] += (average[2] - lab[2]) * m;
    const Rgb rgb = model::lab_to_rgb(lab);
    out.texels[i] = {rgb[0], rgb[1], rgb[2], in[3]};
  }
  return out;
}

// A white bar on black with a two-texel magenta fringe on its left and a green
// one on its right, over a dim colour gradient; in the lower rows the fringes
// are violet and orange.
ofxhost::Frame fringed_bar() {
  ofxhost::Frame frame{kW, kH, true, {}};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::array<float, 4> p{0.05f + 0.1f * x / kW, 0.05f, 0.02f + 0.08f * y / kH, 1.0f};
      const bool lower = y >= kH / 2;
      if (x >= 24 && x <= 39) p = {1.0f, 1.0f, 1.0f, 1.0f};
      if (x == 22 || x == 23) p = lower ? std::array{0.6f, 0.2f, 0.95f, 1.0f} : std::array{0.9f, 0.3f, 0.9f, 1.0f};
      if (x == 40 || x == 41) p = lower ? std::array{0.95f, 0.55f, 0.2f, 1.0f} : std::array{0.3f, 0.9f, 0.3f, 1.0f};
      frame.pixels.insert(frame.pixels.end(), p.begin(), p.end());
    }
  return frame;
}

TEST(FilmBundle, TheFringeReductionRendersTheChainsModel) {
  const ofxhost::Frame input = fringed_bar();
  const ofxhost::Frame output =
      render(input, {"--edit", "inputEnabled=1", "--set", "cameraCAReductionAmount=100"});
  ASSERT_EQ(output.pixels.size(), input.pixels.size());
  states::CAReduction settings;
  settings.amount.value = 100.0f;
  const model::Picture expected =
      chain(input, [&](const model::Picture& working) { return fringe_reduction(settings, working); },
            [](const Texel& t) { return t; });
  EXPECT_LE(worst_difference(output, expected), 2e-3);
  // The model is not the identity: the fringes lost colour.
  const model::Picture untouched =
      chain(input, [](const model::Picture& working) { return working; }, [](const Texel& t) { return t; });
  double moved = 0.0;
  for (std::size_t i = 0; i < expected.texels.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      moved = std::max(moved, std::abs(expected.texels[i][k] - untouched.texels[i][k]));
  EXPECT_GT(moved, 0.05);
}

// ---- the print and the colour head through their groups ---------------------------

// The print correction through the cube at full strength (any of these
// settings is far enough from neutral), then the print saturation at 100.
TEST(FilmBundle, ThePrintRendersTheChainsModelThroughItsGroup) {
  const ofxhost::Frame input = colour_grid();
  struct Case {
    const char* exposure;
    const char* contrast;
    const char* color_density;
    bool emulation;
  };
  for (const Case& c : {Case{"1", "20", "0", false}, Case{"-1.5", "-30", "40", true}, Case{"2.7", "0", "-60", false}}) {
    SCOPED_TRACE(::testing::Message() << "exposure " << c.exposure << " contrast " << c.contrast
                                      << " colour density " << c.color_density << " emulation " << c.emulation);
    const ofxhost::Frame output = render(
        input, {"--edit", "printCorrectionEnabled=1", "--set", std::string("printCorrectionExposure=") + c.exposure,
                "--set", std::string("printCorrectionContrast=") + c.contrast, "--set",
                std::string("printCorrectionColorDensity=") + c.color_density, "--set",
                std::string("printCorrectionFilmEmulation=") + (c.emulation ? "1" : "0")});
    ASSERT_EQ(output.pixels.size(), input.pixels.size());
    states::Print print;
    print.tonal_contrast.value = std::stof(c.contrast);
    print.color_density.value = std::stof(c.color_density);
    const model::PrintArguments arguments{std::stod(c.exposure), c.emulation, print.print_model,
                                          print.tonal_contrast.scaled(), print.print_density,
                                          print.color_density.scaled()};
    const model::Picture expected =
        chain(input, [](const model::Picture& working) { return working; },
              [&](const Texel& t) { 
                const Rgb r = model::print_cube(arguments, {t[0], t[1], t[2]});
                return model::film_saturation(1.0, {r[0], r[1], r[2], t[3]});
              });
    EXPECT_LE(worst_difference(output, expected), 2e-3);
  }
}

// The colour head with its toning (its switch drives both) in the normal blend.
TEST(FilmBundle, TheColourHeadRendersTheChainsModelThroughItsGroup) {
  const ofxhost::Frame input = colour_grid();
  struct Case {
    float yellow, magenta, cyan, shadows, midtones, highlights, preserve, impact;
  };
  for (const Case& c : {Case{15, -10, 20, 40, -30, 60, 80, 70}, Case{-40, 0, 0, 0, 0, 0, 0, 100},
                        Case{0, 35, -25, -70, 50, -20, 100, 100}}) {
    SCOPED_TRACE(::testing::Message() << "slides " << c.yellow << " " << c.magenta << " " << c.cyan << " tones "
                                      << c.shadows << " " << c.midtones << " " << c.highlights << " preserve "
                                      << c.preserve << " impact " << c.impact);
    const auto set = [](const char* name, float v) {
      return std::vector<std::string>{"--set", std::string(name) + "=" + std::to_string(v)};
    };
    std::vector<std::string> actions = {"--edit", "colorHeadEnabled=1"};
    for (const auto& more : {set("slideColorHeadYellow", c.yellow), set("slideColorHeadMagenta", c.magenta),
                             set("slideColorHeadCyan", c.cyan), set("colorHeadShadowsHue", c.shadows),
                             set("colorHeadMidtonesHue", c.midtones), set("colorHeadHighlightsHue", c.highlights),
                             set("colorHeadPreserveExposure", c.preserve), set("colorHeadImpact", c.impact)})
      actions.insert(actions.end(), more.begin(), more.end());
    const ofxhost::Frame output = render(input, actions);
    ASSERT_EQ(output.pixels.size(), input.pixels.size());
    states::Print print;
    print.color_head.yellow.value = c.yellow;
    print.color_head.magenta.value = c.magenta;
    print.color_head.cyan.value = c.cyan;
    print.toning.shadows.value = c.shadows;
    print.toning.midtones.value = c.midtones;
    print.toning.highlights.value = c.highlights;
    print.color_head.preserve_exposure.value = c.preserve;
    print.color_head.blending.opacity.value = c.impact;
    const model::ColorHeadArguments arguments{print.color_head.yellow.scaled(),
                                              print.color_head.magenta.scaled(),
                                              print.color_head.cyan.scaled(),
                                              print.color_head.preserve_exposure.scaled(),
                                              print.toning.shadows.scaled(),
                                              print.toning.midtones.scaled(),
                                              print.toning.highlights.scaled(),
                                              print.color_head.blending.opacity.scaled(),
                                              0};
    const model::Picture expected = chain(input, [](const model::Picture& working) { return working; },
                                          [&](const Texel& t) { return model::color_head(arguments, t); });
    EXPECT_LE(worst_difference(output, expected), 1e-4);
  }
}

// ---- the film profile through its group ----------------------------------------------

using profile_fixture::LutPattern;
constexpr std::size_t kLevel = 4;

// The fixture's constant under and over cubes around an inverting normal one.
std::vector<profile_fixture::Bytes> film_images() {
  return {profile_fixture::lut_png(LutPattern::constant, kLevel), profile_fixture::lut_png(LutPattern::invert, kLevel),
          profile_fixture::lut_png(LutPattern::constant, kLevel)};
}

// A user folder whose film catalogue holds one profile, "test-film": an .mlut
// of `images` enciphered under a key of its own (damaged as `damage` says).
struct FilmUser {
  std::filesystem::path root;
  std::filesystem::path container;  // the test bundle's own, named by its identifier
  std::filesystem::path profile;
  profile_fixture::Key key;

  FilmUser(const std::vector<profile_fixture::Bytes>& images, profile_fixture::Damage damage)
      : root(scratch("film_bundle_user")),
        container(root / "velmarin" / "org.velmarin.test.all-features.v7"),
        profile(container / "LUTs" / "film" / "test.mlut"),
        key(profile_fixture::random_key()) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(profile.parent_path());
    std::ofstream(profile, std::ios::binary) << profile_fixture::profile_document(true, key, images, {.damage = damage});
    catalogue_fixture::write_catalogues(
        container.string(), {{.id = "test-film", .caption = "Test Film", .local_path = "/LUTs/film/test.mlut"}});
  }

  // The tool's environment: this folder, and `given` as the profile key.
  std::vector<std::string> environment(const profile_fixture::Key& given) const {
    std::string hex;
    for (const std::uint8_t byte : given) hex += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    return {"-u", "VELMARIN_PROFILE_LUT_KEY", "VELMARIN_USER_LOCAL=" + root.string(), "VELMARIN_PROFILE_LUT_KEY=" + hex};
  }
  std::vector<std::string> environment() const { return environment(key); }
};

// Out-of-range frames render finite through the profile.
TEST(FilmBundle, TheFilmProfileRendersTheChainsModelThroughItsGroup) {
  const FilmUser user(film_images(), profile_fixture::Damage::none);
  const std::vector<std::string> environment = user.environment();

  const ofxhost::Frame input = colour_grid();
  // The constant cube's nodes, per channel.
  const std::array<double, 3> constant = profile_fixture::lut_node(LutPattern::constant, kLevel, 0, 0, 0);
  const model::ChannelCube side = [&](int c, double) { return constant[static_cast<std::size_t>(c)]; };
  const model::ChannelCube inverted = [](int, double v) { return 1.0 - v; };
  for (const float iso : {0.0f, 0.5f, -1.25f}) {
    SCOPED_TRACE(iso);
    const ofxhost::Frame output = render(input,
                                         {"--edit", "profileEnabled=1", "--set", "profileList=test-film", "--set",
                                          "indexISO=" + std::to_string(iso)},
                                         environment);
    ASSERT_EQ(output.pixels.size(), input.pixels.size());
    // The stream is not a camera's: the film profile compresses.
    const states::FilmProfile film;
    const model::FilmProfileArguments arguments{film.opacity.scaled(), iso, true, film.compression_impact.scaled(),
                                                false};
    // With the linear print medium the encodings are converted first.
    const model::Picture expected =
        chain(input, [](const model::Picture& working) { return working; },
              [&](const Texel& t) {
                return model::film_profile(arguments, model::film_normalize(false, t), side, inverted, side);
              });
    EXPECT_LE(worst_difference(output, expected), 2e-3);
  }
  // Negatives, values above 1, NaN and infinities come out finite.
  ofxhost::Frame odd = input;
  const float specials[] = {-1.0f, 5.0f, 1e30f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (std::size_t i = 0; i < odd.pixels.size(); i += 4 * 5) odd.pixels[i] = specials[(i / 20) % 6];
  const ofxhost::Frame output =
      render(odd, {"--edit", "profileEnabled=1", "--set", "profileList=test-film", "--set", "indexISO=0.5"},
             environment);
  ASSERT_EQ(output.pixels.size(), odd.pixels.size());
  for (std::size_t i = 0; i < output.pixels.size(); ++i)
    ASSERT_TRUE(std::isfinite(output.pixels[i])) << "sample " << i / 4 << " channel " << i % 4;
}

// A LUT image whose data a decoder refuses: one byte of its first IDAT
// chunk changed, so the chunk's checksum no longer holds.
profile_fixture::Bytes undecodable(profile_fixture::Bytes png) {
  const auto idat = std::search(png.begin(), png.end(), std::begin("IDAT"), std::end("IDAT") - 1);
  if (idat == png.end() || png.end() - idat < 6) throw std::runtime_error("the image has no IDAT data");
  idat[5] ^= 0x5a;
  return png;
}

// A film profile that cannot be had, or whose catalogue cannot be read, is
// said once over several frames as a warning naming the file and the reason,
// in the plug-in's words; the frame renders as the chain without the stage.
TEST(FilmBundle, AFilmProfileThatCannotBeHadIsSaidOnceAndPassesThePicture) {
  enum class Fault { wrong_key, bad_padding, damaged_payload, undecodable_image, locked_catalogue };
  const struct {
    const char* name;
    Fault fault;
    const char* reason;
  } cases[] = {
      {"wrong key", Fault::wrong_key, "it cannot be deciphered (wrong key or damaged file)"},
      {"bad padding", Fault::bad_padding, "it cannot be deciphered (wrong key or damaged file)"},
      {"damaged payload", Fault::damaged_payload, "it cannot be deciphered (wrong key or damaged file)"},
      {"undecodable LUT image", Fault::undecodable_image, "its LUT image 2 could not be decoded"},
      {"locked catalogue", Fault::locked_catalogue,
       "another program holds it locked, such as the profile download tool while it writes"},
  };
  const ofxhost::Frame input = colour_grid();
  const model::Picture passed = chain(input, [](const model::Picture& working) { return working; },
                                      [](const Texel& t) { return t; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<profile_fixture::Bytes> images = film_images();
    if (c.fault == Fault::undecodable_image) images[1] = undecodable(images[1]);
    const profile_fixture::Damage damage = c.fault == Fault::bad_padding       ? profile_fixture::Damage::bad_padding
                                           : c.fault == Fault::damaged_payload ? profile_fixture::Damage::truncated_base64
                                                                               : profile_fixture::Damage::none;
    const FilmUser user(images, damage);
    profile_fixture::Key key = user.key;
    if (c.fault == Fault::wrong_key) key[0] ^= 0x5a;
    const std::filesystem::path named =
        c.fault == Fault::locked_catalogue ? user.container / "film_profiles_1_4.db" : user.profile;
    std::optional<catalogue_fixture::ExclusiveLock> lock;
    if (c.fault == Fault::locked_catalogue) lock.emplace(named.string());

    const Rendered rendered =
        render_run(input, {"--edit", "profileEnabled=1", "--set", "profileList=test-film", "--repeat", "2"},
                   user.environment(key));
    ASSERT_EQ(rendered.run.exit_code, 0) << rendered.run.out << rendered.run.err;
    const std::vector<std::string> messages = lines_of(rendered.run.out);
    const std::string said = (c.fault == Fault::locked_catalogue
                                  ? "The film profile catalogue " + named.string() + " could not be read: "
                                  : "The profile file " + named.string() + " is not applied: ") +
                             c.reason + ".";
    // The host prints a message's id and its text, here both the sentence.
    EXPECT_EQ(messages, std::vector<std::string>{"OfxMessageWarning|" + said + "|" + said});
    EXPECT_FALSE(contains(rendered.run.err, "libpng")) << rendered.run.err;
    EXPECT_LE(worst_difference(rendered.frame, passed), 1e-4);
  }
}

// A catalogue row whose file the resolution refuses is said once per
// instance, over several frames, in the resolution's one sentence: the stage
// is given no file, so neither a second, vaguer line about the file nor the
// missing key's reason follows. For each kind, a FIFO (which the stage would
// open), a missing file and a link to a file inside the container.
TEST(FilmBundle, ARefusedProfileRowIsSaidOncePerInstanceAndNothingMore) {
  const std::filesystem::path root = scratch("refused_rows_user");
  const std::filesystem::path container = root / "velmarin" / "org.velmarin.test.all-features.v7";
  struct Kind {
    const char* name;
    const char* catalogue;
    std::vector<std::string> choose;  // the actions that choose the id, which follows the last one
  };
  const Kind kinds[] = {
      {"camera", "camera_profile_1_4.db", {"--set", "inputSource=camera", "--set", "inputFormatId="}},
      {"film", "film_profiles_1_4.db", {"--edit", "profileEnabled=1", "--set", "profileList="}},
      {"print", "print_profiles_1_4.db", {"--edit", "printCorrectionEnabled=1", "--set", "printProfileList="}},
  };
  const struct {
    const char* id;
    const char* reason;
  } rows[] = {{"fifo", "is a named pipe (FIFO), not a profile file"},
              {"missing", "does not exist"},
              {"linked", "is a symbolic link, which the plug-in does not follow"}};
  for (const Kind& kind : kinds) {
    std::filesystem::remove_all(root);
    const std::filesystem::path folder = container / "LUTs" / kind.name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "good.lut") << "lut";
    ASSERT_EQ(::mkfifo((folder / "fifo.lut").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "good.lut", folder / "linked.lut");
    const auto local_path = [&kind](const char* id) {
      return "\\LUTs\\" + std::string(kind.name) + "\\" + id + ".lut";
    };
    std::vector<catalogue_fixture::Profile> catalogue;
    for (const auto& row : rows) catalogue.push_back({.id = row.id, .local_path = local_path(row.id)});
    const std::string db = (container / kind.catalogue).string();
    if (std::string(kind.name) == "camera") {
      catalogue_fixture::write_camera_catalogue(db, catalogue);
    } else {
      catalogue_fixture::write_film_catalogue(db, catalogue);
    }
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(kind.name) + " " + row.id);
      std::vector<std::string> actions = kind.choose;
      actions.back() += row.id;
      actions.insert(actions.end(), {"--repeat", "2"});
      const Rendered rendered = render_run(colour_grid(), actions,
                                           {"-u", "VELMARIN_PROFILE_LUT_KEY", "VELMARIN_USER_LOCAL=" + root.string()});
      ASSERT_EQ(rendered.run.exit_code, 0) << rendered.run.out << rendered.run.err;
      const std::string said = "The " + std::string(kind.name) + " profile \"" + row.id +
                               "\" is not applied: its file " + local_path(row.id) + " " + row.reason + ".";
      // The host prints a message's id and its text, here both the sentence.
      EXPECT_EQ(lines_of(rendered.run.out), std::vector<std::string>{"OfxMessageWarning|" + said + "|" + said});
    }
  }
}

}  // namespace
}  // namespace velmarin::ofx
