// The film colour stages on the GPU (OpenCL), against double-precision models
// of their kernels; the profile stages with cubes put behind the profile
// source.

#include "velmarin/kernels/film_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "opencl_test_support.h"
#include "stage_harness.h"
#include "velmarin/gpu/clut.h"

namespace velmarin {
namespace {

using testing::expect_stage_matches;
using testing::Pixel;
using testing::probe_image;
using testing::run_stage;
using testing::shared_queue;

using Rgb = std::array<double, 3>;

// ---- double models of the device code ---------------------------------------

double finite(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -65504.0, 65504.0); }
Pixel finite(const Pixel& p) { return {finite(p[0]), finite(p[1]), finite(p[2]), finite(p[3])}; }

double yuv_luma(const Rgb& c) { return 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2]; }
double ycbcr_luma(const Rgb& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }
double towards(double a, double b, double t) { return t <= 0.0 ? a : (t >= 1.0 ? b : a + (b - a) * t); }
double npow(double x, double y) { return std::pow(std::max(x, double{FLT_MIN}), y); }
Rgb rgb_of(const Pixel& p) { return {p[0], p[1], p[2]}; }

Rgb clipcolor(const Rgb& c) {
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

Rgb setlum(const Rgb& c, double l) {
  const double d = l - ycbcr_luma(c);
  return clipcolor({c[0] + d, c[1] + d, c[2] + d});
}

enum Mode { kNormal = 0, kLuminosity = 1, kColor = 2 };

// blend(base, overlay, mode, opacity) of the kernels, uniform opacity.
Pixel blend(const Pixel& b, const Pixel& overlay, int mode, double opacity) {
  const double ow = opacity;
  Pixel r{};
  if (mode == kNormal) {
    const double a = ow + b[3] * (1.0 - ow);
    const double d = a <= 0.0 ? a + 1.0 : a;
    const double keep = b[3] * (1.0 - ow);
    for (int c = 0; c < 3; ++c) r[c] = std::clamp((overlay[c] * ow + (keep == 0.0 ? 0.0 : b[c] * keep)) / d, 0.0, 1.0);
    r[3] = std::clamp(a, 0.0, 1.0);
  } else {
    const Rgb brgb = rgb_of(b);
    const Rgb orgb = rgb_of(overlay);
    const Rgb s = mode == kLuminosity ? setlum(brgb, ycbcr_luma(orgb)) : setlum(orgb, ycbcr_luma(brgb));
    for (int c = 0; c < 3; ++c) r[c] = brgb[c] * (1.0 - ow) + s[c] * ow;
    r[3] = b[3];
  }
  const double t = std::clamp(opacity, 0.0, 1.0);
  for (int c = 0; c < 3; ++c) r[c] = towards(b[c], r[c], t);
  return r;
}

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
  const double d = (1.0 - 1.5 * l1 * l1 - (1.6 - th2)) / (0.4 + th2);
  const double o = smoothstep01(std::exp(-0.5 * d * d));
  const double wp = a.white_point == 0.0 ? 0.000001 : a.white_point;
  Pixel h{0, 0, 0, 1};
  for (int c = 0; c < 3; ++c)
    h[c] = std::clamp(std::clamp(rgb[c] * npow(rgb[c], 3.5 * a.tone), 0.0, 1.0) / wp, 0.0, 1.0);
  const Pixel pa = blend(in, h, kLuminosity, l2);
  const Pixel pb = blend(in, h, kNormal, l2);
  Pixel out{0, 0, 0, 1};
  for (int c = 0; c < 3; ++c) {
    const double hc = pa[c] + (pb[c] - pa[c]) * a.preserve_saturation;
    out[c] = rgb[c] + (hc - rgb[c]) * std::clamp(o, 0.0, 1.0);
  }
  return out;
}

// ---- cubes behind the profile source ----------------------------------------

// A cube of `size` points whose every entry is f(r, g, b).
template <class F>
std::shared_ptr<CLut> cube(F f, std::size_t size = 17) {
  std::vector<float> data;
  for (std::size_t b = 0; b < size; ++b)
    for (std::size_t g = 0; g < size; ++g)
      for (std::size_t r = 0; r < size; ++r) {
        const double d = static_cast<double>(size - 1);
        const Rgb v = f(Rgb{r / d, g / d, b / d});
        data.insert(data.end(), {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), 1.0f});
      }
  auto lut = std::make_shared<CLutCubeInput>(shared_queue());
  EXPECT_FALSE(lut->load_from_lut(data, size).is_error());
  return lut;
}

std::shared_ptr<CLut> constant_cube(double v) {
  return cube([v](const Rgb&) { return Rgb{v, v, v}; }, 2);
}

class FixedSource : public FilmProfileSource {
 public:
  explicit FixedSource(FilmProfileCubes cubes) : cubes_(std::move(cubes)) {}
  FilmProfileCubes get(CommandQueue, const std::string& path, const std::string&, std::span<const std::uint8_t>,
                       const StreamSpace&, std::int32_t) override {
    ++lookups;
    last_path = path;
    return cubes_;
  }
  int lookups = 0;
  std::string last_path;

 private:
  FilmProfileCubes cubes_;
};

// Puts cubes behind the profile source for one test.
struct InjectedCubes {
  explicit InjectedCubes(FilmProfileCubes cubes) : source(std::make_shared<FixedSource>(std::move(cubes))) {
    set_film_profile_source(source);
  }
  ~InjectedCubes() { set_film_profile_source(nullptr); }
  std::shared_ptr<FixedSource> source;
};

void name_profile(states::FilmProfile& film) {
  film.profile.storage_dir_path = "/profiles/";
  film.profile.local_path = "stock.mlut";
}

State film_state(double opacity, double iso, bool compression, double impact, bool paper) {
  State state;
  name_profile(state.film);
  state.film.opacity.value = static_cast<float>(opacity * 100.0);
  state.film.iso_index = static_cast<float>(iso);
  state.film.compression_enabled = compression;
  state.film.compression_impact.value = static_cast<float>(impact * 100.0);
  state.film.compensate_paper = paper;
  return state;
}

// The stage's model with U, N, O given as functions of the (clamped) colour.
template <class U, class N, class O>
Pixel film_profile_model(const State& state, const Pixel& raw, U under, N normal, O over) {
  const states::FilmProfile& f = state.film;
  const double opacity = f.opacity.scaled();
  const double impact = f.compression_impact.scaled();
  const float m = 2.0f * f.iso_index;
  const double w = 1.0 - static_cast<double>(std::exp(-0.5f * m * m));
  const Pixel in = finite(raw);
  Pixel out{0, 0, 0, in[3]};
  for (int c = 0; c < 3; ++c) {
    const double x = in[c];
    double v = f.compression_enabled ? x + (0.9 * x + 0.1 - x) * impact : x;
    v = std::clamp(v, 0.0, 1.0);
    double result = normal(v);
    if (w > 0.0) result += ((f.iso_index <= 0.0f ? under(v) : over(v)) - result) * w;
    if (f.compensate_paper) result = 1.004 * result * result * result - 1.52 * result * result + 1.506 * result - 0.0004737;
    double color = towards(x, result, opacity);
    if (f.compensate_paper) color = std::clamp(color, 0.0, 1.0);
    if (f.compression_enabled) {
      const double k = color;
      color = towards(color, -0.4416 * k * k * k + 0.9426 * k * k + 0.4978 * k - 0.0003523, impact);
    }
    out[c] = color;
  }
  return out;
}

std::vector<Pixel> grey_row(std::initializer_list<double> values) {
  std::vector<Pixel> pixels;
  for (double v : values) pixels.push_back({v, v, v, 0.5});
  return pixels;
}

// ---- FilmProfileKernel ------------------------------------------------------

TEST(FilmProfileKernel, IdentityCubesKeepThePictureAndClampOutside) {
  const auto identity = std::make_shared<CLut3DIdentity>(shared_queue(), 65, true);
  const InjectedCubes injected({identity, identity, identity});
  FilmProfileKernel stage(shared_queue(), film_state(1.0, 0.0, false, 0.0, false));
  EXPECT_FALSE(stage.is_pass_through());
  const std::vector<Pixel> probe = probe_image({.low = 0.0, .high = 1.0, .extremes = false});
  expect_stage_matches(stage, probe, [](const Pixel& in) { return in; },
                       {1e-5, "the sampler's weights between lattice points"});
  const std::vector<Pixel> out = run_stage(stage, grey_row({-0.2, 1.2}));
  EXPECT_NEAR(out[0][0], 0.0, 1e-6);
  EXPECT_NEAR(out[1][0], 1.0, 1e-6);
  EXPECT_EQ(injected.source->last_path, "/profiles/stock.mlut");
}

TEST(FilmProfileKernel, ExposureIndexMixesTowardsTheUnderOrOverCube) {
  const InjectedCubes injected({constant_cube(0.2), constant_cube(0.5), constant_cube(0.8)});
  for (const double iso : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
    SCOPED_TRACE(iso);
    FilmProfileKernel stage(shared_queue(), film_state(1.0, iso, false, 0.0, false));
    const double side = iso < 0.0 ? 0.2 : 0.8;
    const double expected = 0.5 + (side - 0.5) * (1.0 - std::exp(-2.0 * iso * iso));
    for (const Pixel& p : run_stage(stage, grey_row({0.0, 0.3, 0.9})))
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected, 1e-5);
  }
}

TEST(FilmProfileKernel, OpacityCompressionAndPaperMatchTheModel) {
  const InjectedCubes injected({constant_cube(0.2), cube([](const Rgb& c) { return c; }), constant_cube(0.8)});
  struct Case {
    double opacity, iso;
    bool compression;
    double impact;
    bool paper;
  };
  for (const Case& c : {Case{1.0, 0.0, true, 1.0, false}, Case{0.5, 0.3, true, 0.4, true},
                        Case{0.0, -0.7, true, 0.8, false}, Case{0.7, -0.2, false, 0.0, true},
                        Case{0.25, 1.0, true, 0.5, true}}) {
    SCOPED_TRACE(::testing::Message() << "opacity " << c.opacity << " iso " << c.iso << " compression "
                                      << c.compression << " impact " << c.impact << " paper " << c.paper);
    const State state = film_state(c.opacity, c.iso, c.compression, c.impact, c.paper);
    FilmProfileKernel stage(shared_queue(), state);
    expect_stage_matches(
        stage, probe_image({.low = -0.1, .high = 1.1, .extremes = false}),
        [&](const Pixel& in) {
          return film_profile_model(
              state, in, [](double) { return 0.2; }, [](double v) { return v; }, [](double) { return 0.8; });
        },
        {1e-5, "the sampler's weights between lattice points, single-precision cubics"});
  }
}

TEST(FilmPrintProfileKernel, StoredCompressionActsAsOff) {
  const InjectedCubes injected({constant_cube(0.2), cube([](const Rgb& c) { return c; }), constant_cube(0.8)});
  State state;
  name_profile(state.print_options.print_media);
  state.print_options.print_media.compression_enabled = true;
  state.print_options.print_media.opacity.value = 80.0f;
  FilmPrintProfileKernel stage(shared_queue(), state);
  EXPECT_FALSE(stage.film_record().compression_enabled);
  State model_state = state;
  model_state.film = state.print_options.print_media;
  model_state.film.compression_enabled = false;
  expect_stage_matches(
      stage, probe_image({.extremes = false}),
      [&](const Pixel& in) {
        return film_profile_model(
            model_state, in, [](double) { return 0.2; }, [](double v) { return v; }, [](double) { return 0.8; });
      },
      {1e-5, "the sampler's weights between lattice points"});
  // Updates keep it off.
  stage.update(state);
  EXPECT_FALSE(stage.film_record().compression_enabled);
}

TEST(FilmProfileKernel, WithoutAllThreeCubesThePicturePassesBitExact) {
  const auto identity = std::make_shared<CLut3DIdentity>(shared_queue(), 9, true);
  struct Case {
    const char* name;
    FilmProfileCubes cubes;
    bool named;
  };
  const std::vector<Pixel> probe = probe_image();
  for (const Case& c : {Case{"no profile named", {identity, identity, identity}, false},
                        Case{"the source has none", {}, true},
                        Case{"two cubes", {identity, identity, nullptr}, true}}) {
    SCOPED_TRACE(c.name);
    const InjectedCubes injected(c.cubes);
    State state = film_state(1.0, 0.5, true, 1.0, true);
    if (!c.named) state.film.profile = {};
    FilmProfileKernel stage(shared_queue(), state);
    EXPECT_TRUE(stage.is_pass_through());
    const std::vector<Pixel> out = run_stage(stage, probe);
    ASSERT_EQ(out.size(), probe.size());
    for (std::size_t i = 0; i < probe.size(); ++i)
      for (int k = 0; k < 4; ++k) {
        const float a = static_cast<float>(out[i][k]);
        const float b = static_cast<float>(probe[i][k]);
        EXPECT_TRUE(std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b))) << i << " " << k;
      }
  }
}

// ---- FilmCompression --------------------------------------------------------

TEST(FilmCompression, MatchesTheModelOverItsSettings) {
  struct Case {
    float impact, white_point, range, color_density;
  };
  for (const Case& c : {Case{60, 100, 30, 50}, Case{0, 100, 0, 0}, Case{100, 50, 100, 100}, Case{35, 120, 70, 20},
                        Case{80, 0, 10, 100}}) {
    SCOPED_TRACE(::testing::Message() << "impact " << c.impact << " white " << c.white_point << " range "
                                      << c.range << " density " << c.color_density);
    State state;
    state.film_compression.impact.value = c.impact;
    state.film_compression.white_point.value = c.white_point;
    state.film_compression.range.value = c.range;
    state.film_compression.color_density.value = c.color_density;
    const CompressionArguments arguments{state.film_compression.impact.scaled(), state.film_compression.range.scaled(),
                                         c.white_point / 100.0, state.film_compression.color_density.scaled()};
    FilmCompression stage(shared_queue(), state);
    expect_stage_matches(
        stage, probe_image(),
        [&](const Pixel& in) {
          const Pixel model = compression(arguments, in);
          testing::Expected expected{model[0], model[1], model[2], 1.0};
          // A channel far out of range is the luma blend's opacity, which
          // extrapolates it: float rounding of that lever has no defined
          // colour. Alpha stays 1.
          const Pixel f = finite(in);
          if (std::max({std::abs(f[0]), std::abs(f[1]), std::abs(f[2])}) > 100.0)
            expected = {std::nullopt, std::nullopt, std::nullopt, 1.0};
          return expected;
        },
        {1e-5, "single-precision power, exponential and blends"});
  }
}

// ---- every stage: non-finite input, finite output ---------------------------

TEST(FilmStages, NonFiniteInputGivesFiniteOutput) {
  const auto identity = std::make_shared<CLut3DIdentity>(shared_queue(), 9, true);
  const InjectedCubes injected({identity, identity, identity});
  State state = film_state(1.0, 0.4, true, 0.5, true);
  name_profile(state.print_options.print_media);
  state.print_options.exposure = 1.5f;
  state.print_options.color_head.cyan.value = 30.0f;
  state.print_options.toning.enabled = true;
  state.print_options.toning.midtones.value = 40.0f;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Pixel> pixels;
  for (double v : {-1.0, -1e-3, 0.0, 5.0, 1e30, inf, -inf, std::nan("")}) {
    pixels.push_back({v, v, v, v});
    pixels.push_back({v, 0.5, 0.2, 1.0});
  }
  FilmProfileKernel film(shared_queue(), state);
  FilmPrintProfileKernel print_profile(shared_queue(), state);
  FilmCompression compression_stage(shared_queue(), state);
  FilmPrintKernel print(shared_queue(), state);
  ColorHeadKernel head(shared_queue(), state);
  FilmSaturationKernel saturation(shared_queue(), state);
  for (Kernel* stage : std::initializer_list<Kernel*>{&film, &print_profile, &compression_stage, &print, &head,
                                                       &saturation}) {
    SCOPED_TRACE(stage->get_name());
    const std::vector<Pixel> out = run_stage(*stage, pixels);
    for (std::size_t i = 0; i < out.size(); ++i)
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(out[i][k])) << "pixel " << i << " channel " << k;
  }
}

}  // namespace
}  // namespace velmarin
