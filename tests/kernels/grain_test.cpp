// The grain stages on the GPU (OpenCL). The noise hashes positions through
// sin(), so one ulp changes a grain texel completely: the shipped generators
// are checked by seeds and statistics, the composite pass against a model
// given the grain texture read back, and the generators texel by texel
// against a model in a test build of their kernels with smooth hashes.

#include "velmarin/kernels/grain_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

#include "opencl_test_support.h"
#include "velmarin/common/random_source.h"
#include "velmarin/gpu/pass_kernel.h"

namespace velmarin {
namespace {

using testing::shared_queue;

std::vector<float> picture(std::size_t width, std::size_t height) {
  std::vector<float> rgba(width * height * 4);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      float* t = &rgba[(y * width + x) * 4];
      t[0] = -0.1f + 1.2f * static_cast<float>(x) / static_cast<float>(width);
      t[1] = -0.1f + 1.2f * static_cast<float>(y) / static_cast<float>(height);
      t[2] = static_cast<float>((x * 7 + y * 3) % 11) / 10.0f;
      t[3] = (x + y) % 2 == 0 ? 1.0f : 0.3f;
    }
  return rgba;
}

std::vector<float> uniform(std::size_t width, std::size_t height, float value, float alpha) {
  std::vector<float> rgba(width * height * 4, value);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = alpha;
  return rgba;
}

std::vector<float> run(Kernel& stage, std::size_t width, std::size_t height, const std::vector<float>& rgba) {
  const auto source = testing::make_texture(shared_queue(), width, height, rgba);
  const auto destination = TextureHolder::Make(shared_queue(), source->get_desc());
  stage.process(source, destination);
  return testing::read_floats(destination);
}

// A half-float texture's values as floats (the widening is exact).
std::vector<float> floats_of(const std::shared_ptr<TextureHolder>& texture) {
  TextureDesc desc = texture->get_desc();
  desc.pixel_format = TextureDesc::rgba32float;
  const auto wide = TextureHolder::Make(shared_queue(), desc);
  PassKernel(shared_queue(), texture, wide, true).process();
  return testing::read_floats(wide);
}

// No softening: the composite reads the source itself.
State unsoftened() {
  State state;
  state.grain_options.resolution_factor = {75.0f, 100.0f, 0.0f, 0.0f, 0.0f};
  return state;
}

double overlay(double base, double b) {
  return std::clamp(base <= 0.5 ? 2.0 * base * b : 1.0 - 2.0 * (1.0 - base) * (1.0 - b), 0.0, 1.0);
}

double bell(double l, double mu) { return std::exp(-0.5 * std::pow((l - mu) / 0.2, 2.0)); }

// The three tonal overlays of grain g over the finite texel p, then the
// normal blend of (rgb, 0.5) over it.
std::array<double, 4> grained(const float* p, const double* g, double amount, double shadows, double midtones,
                              double highlights) {
  double rgb[3] = {p[0], p[1], p[2]};
  const auto luma = [](const double* c) { return 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2]; };
  const auto step = [&](auto base_of, double weight) {
    double next[3];
    for (int c = 0; c < 3; ++c) next[c] = rgb[c] + (overlay(base_of(rgb[c]), g[c]) - rgb[c]) * weight;
    std::copy(next, next + 3, rgb);
  };
  const double l = luma(rgb);
  step([](double v) { return std::pow(std::max(v, 1.17549435e-38), 0.8); }, shadows * amount * bell(l, 0.0) * 2.0);
  step([](double v) { return v; }, midtones * amount * bell(l, 0.5));
  step([](double v) { return v - 0.2; }, highlights * amount * bell(l, 1.0) * 2.0);
  // Normal blend of (rgb, 0.5) over the input.
  const double a = 0.5 + p[3] * 0.5;
  std::array<double, 4> r{};
  for (int c = 0; c < 3; ++c) r[c] = std::clamp((rgb[c] * 0.5 + p[c] * p[3] * 0.5) / a, 0.0, 1.0);
  r[3] = std::clamp(a, 0.0, 1.0);
  return r;
}

// kernel_film_grain_resampler at (x, y) of a W x H frame, no mask.
std::array<double, 4> composite(const std::vector<float>& in, const std::vector<float>& grain, std::size_t w,
                                std::size_t h, std::size_t gw, std::size_t gh, float scale, double amount,
                                double shadows, double midtones, double highlights, std::size_t x, std::size_t y) {
  // The grain texel's index is computed in float, as the kernel does.
  const float qx = w > 1 ? static_cast<float>(x) / static_cast<float>(w - 1) : 0.0f;
  const float qy = h > 1 ? static_cast<float>(y) / static_cast<float>(h - 1) : 0.0f;
  const int cx = static_cast<int>(qx * (static_cast<float>(gw) / scale));
  const int cy = static_cast<int>(qy * (static_cast<float>(gh) / scale));
  double g[3] = {0, 0, 0};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const std::size_t gx = static_cast<std::size_t>(std::clamp(cx + dx, 0, static_cast<int>(gw) - 1));
      const std::size_t gy = static_cast<std::size_t>(std::clamp(cy + dy, 0, static_cast<int>(gh) - 1));
      for (int c = 0; c < 3; ++c) g[c] += grain[(gy * gw + gx) * 4 + c] / 9.0;
    }
  return grained(&in[(y * w + x) * 4], g, amount, shadows, midtones, highlights);
}

TEST(FilmGrainKernel, CompositeMatchesTheModelGivenTheGrainTexture) {
  constexpr std::size_t kW = 48;
  constexpr std::size_t kH = 27;
  for (const float amount : {20.0f, 80.0f}) {
    SCOPED_TRACE(amount);
    State state = unsoftened();
    state.grain_options.amount.value = amount;
    state.grain_options.canvas_size = {96.0f, 54.0f};
    FilmGrainKernel stage(shared_queue(), state);
    stage.keep_grain_texture(true);
    const std::vector<float> in = picture(kW, kH);
    const std::vector<float> gpu = run(stage, kW, kH, in);
    ASSERT_NE(stage.get_grain_texture(), nullptr);
    const TextureDesc gd = stage.get_grain_texture()->get_desc();
    EXPECT_EQ(gd.width, 96u);
    EXPECT_EQ(gd.height, 54u);
    EXPECT_EQ(gd.pixel_format, TextureDesc::rgba16float);
    const std::vector<float> grain = floats_of(stage.get_grain_texture());
    const states::Grain& g = state.grain_options;
    for (std::size_t y = 0; y < kH; ++y)
      for (std::size_t x = 0; x < kW; ++x) {
        const auto expected = composite(in, grain, kW, kH, gd.width, gd.height, g.scale.scaled(),
                                        grain::curve(g.amount), grain::curve(g.shadows), grain::curve(g.midtones),
                                        grain::curve(g.highlights), x, y);
        for (int c = 0; c < 4; ++c)
          ASSERT_NEAR(gpu[(y * kW + x) * 4 + c], expected[c], 1e-5) << "texel " << x << "," << y << " channel " << c;
      }
  }
}

TEST(FilmGrainKernel, AReseedRepeatsTheGrainAndEveryLaunchChangesIt) {
  constexpr std::size_t kW = 64;
  constexpr std::size_t kH = 36;
  const std::vector<float> in = uniform(kW, kH, 0.45f, 1.0f);
  for (const int type : {0, 1}) {
    SCOPED_TRACE(type);
    State state;
    state.grain_options.type = type;
    state.grain_options.canvas_size = {128.0f, 72.0f};
    std::shared_ptr<Kernel> stage = type == 0 ? std::shared_ptr<Kernel>(std::make_shared<FilmGrainKernel>(shared_queue(), state))
                                              : std::make_shared<ScanGrainKernel>(shared_queue(), state);
    reseed_random_sources(11);
    const std::vector<float> first = run(*stage, kW, kH, in);
    const std::vector<float> next = run(*stage, kW, kH, in);
    reseed_random_sources(11);
    EXPECT_EQ(run(*stage, kW, kH, in), first);
    reseed_random_sources(12);
    const std::vector<float> other = run(*stage, kW, kH, in);
    std::size_t changed = 0;
    std::size_t relaunched = 0;
    for (std::size_t i = 0; i < first.size(); i += 4) {
      changed += other[i] != first[i] ? 1 : 0;
      relaunched += next[i] != first[i] ? 1 : 0;
    }
    EXPECT_GE(changed, first.size() / 4 * 9 / 10);
    EXPECT_GT(relaunched, 0u);
  }
}

TEST(FilmGrainKernel, MidGreyKeepsItsMeanAndTheDefaultSofteningKeepsAlpha) {
  constexpr std::size_t kN = 512;
  for (const int type : {0, 1}) {
    SCOPED_TRACE(type);
    State state;
    state.grain_options.type = type;
    // Twice the frame: the default canvas would make a 5200 x 5200 grain texture.
    state.grain_options.canvas_size = {1024.0f, 1024.0f};
    reseed_random_sources(3);
    std::shared_ptr<Kernel> stage = type == 0 ? std::shared_ptr<Kernel>(std::make_shared<FilmGrainKernel>(shared_queue(), state))
                                              : std::make_shared<ScanGrainKernel>(shared_queue(), state);
    const std::vector<float> out = run(*stage, kN, kN, uniform(kN, kN, 0.5f, 0.3f));
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t i = 0; i < out.size(); i += 4) {
      sum += out[i + 1];
      squares += out[i + 1] * out[i + 1];
      // The film grain blends (rgb, 0.5) over alpha 0.3; the scan grain is opaque.
      ASSERT_NEAR(out[i + 3], type == 0 ? 0.65f : 1.0f, 1e-6) << i / 4;
    }
    const double count = static_cast<double>(kN * kN);
    const double mean = sum / count;
    EXPECT_NEAR(mean, 0.5, 0.01);
    EXPECT_GT(std::sqrt(squares / count - mean * mean), 1e-3) << "grain shows";
  }
}

TEST(GrainKernels, NonFiniteAndOutOfRangeInputsComeOutFinite) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float odd[] = {kInf, -kInf, std::numeric_limits<float>::quiet_NaN(), 1e30f, -5.0f, 5.0f};
  std::vector<float> in = picture(32, 18);
  for (std::size_t i = 0; i < in.size(); ++i)
    if (i % 3 == 0) in[i] = odd[(i / 3) % 6];
  for (const int type : {0, 1})
    for (const int resolution : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " softening " << resolution);
      State state;
      state.grain_options.type = type;
      state.grain_options.resolution_type = resolution;
      state.grain_options.canvas_size = {64.0f, 36.0f};
      std::shared_ptr<Kernel> stage =
          type == 0 ? std::shared_ptr<Kernel>(std::make_shared<FilmGrainKernel>(shared_queue(), state))
                    : std::make_shared<ScanGrainKernel>(shared_queue(), state);
      for (const float value : run(*stage, 32, 18, in)) ASSERT_TRUE(std::isfinite(value)) << value;
    }
}

// A radius that is not positive copies the source first: the in-place grain
// pass never reads an unwritten destination.
TEST(FilmGrainKernel, WithoutSofteningTheGrainLiesOverTheSource) {
  State state = unsoftened();
  state.grain_options.amount.value = 0.0f;
  state.grain_options.canvas_size = {32.0f, 18.0f};
  EXPECT_EQ(grain::deresolution_radius(state.grain_options, 32, 18, true), 0.0f);
  ScanGrainKernel scan(shared_queue(), state);
  FilmGrainKernel film(shared_queue(), state);
  const std::vector<float> in = uniform(32, 18, 0.7f, 1.0f);
  for (Kernel* stage : {static_cast<Kernel*>(&film), static_cast<Kernel*>(&scan)}) {
    const std::vector<float> out = run(*stage, 32, 18, in);
    double sum = 0.0;
    for (std::size_t i = 0; i < out.size(); i += 4) sum += out[i];
    EXPECT_NEAR(sum / (out.size() / 4), 0.7, 0.05);
  }
}

// ---- a model of the generators ----------------------------------------------

double fract(double x) { return x - std::floor(x); }

using Rgba = std::array<double, 4>;

// The kernels' two hashes: the hash value of a sine s with factor k, and
// snoise. The shipped ones amplify one-ulp differences, so only statistics
// compare with them; the smooth stand-ins of the test build of the kernels
// let the model follow the noise texel by texel.
struct Hashes {
  double (*sine)(double s, double k);
  Rgba (*snoise)(double t, const Rgba& v);
};

double hashed(float v) {
  std::uint32_t x = std::bit_cast<std::uint32_t>(v);
  x += x << 10u;
  x ^= x >> 6u;
  x += x << 3u;
  x ^= x >> 11u;
  x += x << 15u;
  return std::bit_cast<float>((x & 0x007FFFFFu) | 0x3F800000u) - 1.0;
}

// The hash on floats as the kernel rounds them; grad4(0.5, ip).
Rgba shipped_snoise(double t, const Rgba& v) {
  Rgba ip{};
  for (int i = 0; i < 4; ++i) {
    const float vf = static_cast<float>(v[i]);
    const double r = hashed(vf);
    ip[i] = hashed(static_cast<float>(r + (t - r) * (t * vf)));
  }
  Rgba g{};
  for (int i = 0; i < 3; ++i) g[i] = std::floor(fract(0.5 * ip[i]) * 7) * ip[2] - 1;
  g[3] = 1.5 - (std::abs(g[0]) + std::abs(g[1]) + std::abs(g[2]));
  return g;
}

constexpr Hashes kShipped = {[](double s, double k) { return fract(k * (s * 43758.5453)) * 2 - 1; },
                             shipped_snoise};
constexpr Hashes kSmooth = {[](double s, double k) { return std::sin(s * 2 * k) * 0.5; },
                            [](double t, const Rgba& v) {
                              return Rgba{std::sin(v[0] * 1.3 + t), std::sin(v[1] * 1.3 + t),
                                          std::sin(v[2] * 1.3 + t), std::sin(v[3] * 1.3 + t)};
                            }};

Rgba rnm(const Hashes& hashes, double x, double y, double timer) {
  const double s = std::sin((x + timer) * 12.9898 + (y + timer) * 78.233);
  return {hashes.sine(s, 1.0), hashes.sine(s, 1.2154), hashes.sine(s, 1.3453), hashes.sine(s, 1.3647)};
}

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double mix(double a, double b, double t) { return a + (b - a) * t; }

double pnoise(const Hashes& hashes, double px, double py, double pz, double timer, double unit) {
  const double ix = std::floor(px) * unit + unit / 2;
  const double iy = std::floor(py) * unit + unit / 2;
  const double iz = std::floor(pz) * unit + unit / 2;
  const double f[3] = {fract(px), fract(py), fract(pz)};
  // Corner c = a + 2b at (ix + a unit, iy + b unit).
  const double perm[4] = {rnm(hashes, ix, iy, timer)[3], rnm(hashes, ix + unit, iy, timer)[3],
                          rnm(hashes, ix, iy + unit, timer)[3], rnm(hashes, ix + unit, iy + unit, timer)[3]};
  double n[8];
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 4; ++c) {
      const double a = c & 1;
      const double b = c >> 1;
      const auto g = rnm(hashes, perm[c], iz + k * unit, timer);
      n[k * 4 + c] = (g[0] * 4 - 1) * (f[0] - a) + (g[1] * 4 - 1) * (f[1] - b) + (g[2] * 4 - 1) * (f[2] - k);
    }
  const double fx = fade(f[0]), fy = fade(f[1]), fz = fade(f[2]);
  return mix(mix(mix(n[0], n[1], fx), mix(n[2], n[3], fx), fy), mix(mix(n[4], n[5], fx), mix(n[6], n[7], fx), fy),
             fz);
}

std::array<double, 2> coord_rot(double tx, double ty, double angle, double w, double h) {
  const double a = w / h;
  const double x = (2 * tx - 1) * a * std::cos(angle) - (2 * ty - 1) * std::sin(angle);
  const double y = (2 * ty - 1) * std::cos(angle) + (2 * tx - 1) * a * std::sin(angle);
  return {x / a * 0.5 + 0.5, y * 0.5 + 0.5};
}

// kernel_film_grain_generator's texel (x, y) of an sx x sy grain texture over
// a picture of luma l.
std::array<double, 3> model_generator(const Hashes& hashes, const grain::GeneratorOptions& o, double sx, double sy,
                                      double x, double y, double l, double timer) {
  const double w = sx * o.scale;
  const double h = sy * o.scale;
  const double px = x / w;
  const double py = y / h;
  Rgba rot = {1.425 * o.scale, 3.892 * o.scale, 5.835 * o.scale, 0.0};
  if (o.is_clustered != 0) rot = hashes.snoise(timer, {px, timer, py, timer});
  for (double& r : rot) r *= o.rotation;
  const double mx = w / o.cluster_size / o.scale;
  const double my = h / o.cluster_size / o.scale;
  const double unit = 1.0 / 256.0 / o.cluster_size;
  const auto noise = [&](double angle, double z, double t) {
    const auto p = coord_rot(px, py, angle, w, h);
    return pnoise(hashes, p[0] * mx, p[1] * my, z, t, unit);
  };
  const double g = mix(noise(rot[0], 0, timer), noise(rot[0], 1, timer / 2), l);
  std::array<double, 3> r = {g, g, g};
  if (o.colored != 0) {
    r[1] = mix(g, noise(rot[1], 1, timer), o.color);
    r[2] = mix(g, noise(rot[2], 2, timer), o.color);
  }
  for (double& c : r) c += 0.5;
  return r;
}

// kernel_scan_grain's arguments from index 2, as the stage binds them.
struct ScanArguments {
  double scale, amount, shadows, midtones, highlights, cluster_size;
  bool colored;
  double color, timer;
};

// kernel_scan_grain at (x, y) of a W x H frame.
Rgba model_scan_grain(const Hashes& hashes, const ScanArguments& a, const std::vector<float>& in, std::size_t w,
                      std::size_t h, std::size_t x, std::size_t y) {
  const float* p = &in[(y * w + x) * 4];
  const Rgba s = hashes.snoise(a.timer, {p[0], p[1], p[2], p[3]});
  const double t = 0.01 * a.timer + 0.99 * ((s[0] + s[1] + s[2] + s[3]) * 0.25);
  const double qx = w > 1 ? static_cast<double>(x) / static_cast<double>(w - 1) : 0.0;
  const double qy = h > 1 ? static_cast<double>(y) / static_cast<double>(h - 1) : 0.0;
  const double unit = a.cluster_size / 256.0;
  const double W = static_cast<double>(w), H = static_cast<double>(h);
  const auto noise = [&](double angle, double z) {
    const auto q = coord_rot(qx, qy, angle, W, H);
    return pnoise(hashes, q[0] * W / a.scale, q[1] * H / a.scale, z, t, unit);
  };
  const double n = noise(t + 1.425, 0);
  double g[3] = {n, n, n};
  if (a.colored) {
    g[1] = mix(n, noise(t + 3.892, 1), a.color);
    g[2] = mix(n, noise(t + 5.835, 2), a.color);
  }
  for (double& c : g) c += 0.5;
  Rgba r = grained(p, g, a.amount, a.shadows, a.midtones, a.highlights);
  r[3] = 1.0;
  return r;
}

// Mid grey's grain: its mean and deviation against the model's under the same
// timer (the hash amplifies one-ulp differences, so only statistics compare).
TEST(FilmGrainKernel, TheGrainsStatisticsFollowTheModel) {
  State state;
  state.grain_options.canvas_size = {1024.0f, 1024.0f};
  FilmGrainKernel stage(shared_queue(), state);
  stage.keep_grain_texture(true);
  reseed_random_sources(5);
  run(stage, 512, 512, uniform(512, 512, 0.5f, 1.0f));
  reseed_random_sources(5);
  const double timer = random_source(RandomUse::film_grain).unit();
  const std::vector<float> grain = floats_of(stage.get_grain_texture());
  const TextureDesc desc = stage.get_grain_texture()->get_desc();
  const grain::GeneratorOptions options = grain::generator_options(state.grain_options);
  double gpu_sum = 0, gpu_squares = 0, model_sum = 0, model_squares = 0, count = 0;
  for (std::size_t y = 0; y < desc.height; y += 4)
    for (std::size_t x = 0; x < desc.width; x += 4) {
      const double g = grain[(y * desc.width + x) * 4 + 1];
      const double m = model_generator(kShipped, options, double(desc.width), double(desc.height), double(x),
                                       double(y), 0.5, timer)[1];
      gpu_sum += g;
      gpu_squares += g * g;
      model_sum += m;
      model_squares += m * m;
      count += 1;
    }
  const double gpu_mean = gpu_sum / count;
  const double model_mean = model_sum / count;
  const double gpu_deviation = std::sqrt(gpu_squares / count - gpu_mean * gpu_mean);
  const double model_deviation = std::sqrt(model_squares / count - model_mean * model_mean);
  EXPECT_NEAR(gpu_mean, model_mean, 0.01);
  EXPECT_NEAR(gpu_deviation, model_deviation, 0.2 * model_deviation);
  EXPECT_GT(model_deviation, 0.01);
}

// The test build of the grain kernels puts smooth functions in place of the
// hashes, so the generators follow the model texel by texel: a wrong lattice
// corner, rotation, offset or weight shows where statistics would not. The
// canvas is the frame, so the film generator reads each texel itself.
TEST(GrainKernels, GeneratorsWithSmoothHashesFollowTheModel) {
  constexpr const char* kLibrary = "tests/grain_model.cl";
  constexpr std::size_t kW = 40;
  constexpr std::size_t kH = 24;
  const std::vector<float> in = picture(kW, kH);
  struct Case {
    const char* name;
    void (*edit)(states::Grain&);
  };
  const Case cases[] = {
      {"defaults", [](states::Grain&) {}},
      {"turned, scaled and coarse",
       [](states::Grain& g) {
         g.rotation = 2.5f;
         g.scale.value = 12.0f;
         g.cluster_size = 2.7f;
       }},
      {"weights",
       [](states::Grain& g) {
         g.amount.value = 70.0f;
         g.shadows.value = 10.0f;
         g.midtones.value = 90.0f;
         g.highlights.value = 30.0f;
         g.color.value = 20.0f;
       }},
      {"not coloured", [](states::Grain& g) { g.is_colored = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = unsoftened();
    state.grain_options.canvas_size = {static_cast<float>(kW), static_cast<float>(kH)};
    c.edit(state.grain_options);
    const states::Grain& g = state.grain_options;
    const grain::GeneratorOptions options = grain::generator_options(g);
    {
      SCOPED_TRACE("film grain");
      FilmGrainKernel stage(shared_queue(), state, nullptr, nullptr, kDefaultWaitUntilCompleted, kLibrary);
      stage.keep_grain_texture(true);
      reseed_random_sources(7);
      run(stage, kW, kH, in);
      reseed_random_sources(7);
      const double timer = random_source(RandomUse::film_grain).unit();
      ASSERT_NE(stage.get_grain_texture(), nullptr);
      const std::vector<float> grain = floats_of(stage.get_grain_texture());
      ASSERT_EQ(grain.size(), in.size());
      for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x) {
          const float* t = &in[(y * kW + x) * 4];
          const double l = 0.2125 * t[0] + 0.7154 * t[1] + 0.0721 * t[2];
          const auto model = model_generator(kSmooth, options, kW, kH, double(x), double(y), l, timer);
          for (int ch = 0; ch < 3; ++ch) {
            // A half float rounds by up to |v| / 2048.
            ASSERT_NEAR(grain[(y * kW + x) * 4 + ch], model[ch], 5e-4 + std::abs(model[ch]) / 2048.0)
                << "texel " << x << "," << y << " channel " << ch;
          }
          ASSERT_EQ(grain[(y * kW + x) * 4 + 3], 1.0f);
        }
    }
    {
      SCOPED_TRACE("scan grain");
      ScanGrainKernel stage(shared_queue(), state, nullptr, nullptr, kDefaultWaitUntilCompleted, kLibrary);
      reseed_random_sources(7);
      const std::vector<float> gpu = run(stage, kW, kH, in);
      reseed_random_sources(7);
      const ScanArguments arguments{
          std::max(kW / 1920.0, kH / 1080.0) * grain::norm(g.scale) * 2.4,
          grain::curve(g.amount) * 0.5,
          grain::curve(g.shadows),
          grain::curve(g.midtones),
          grain::curve(g.highlights),
          options.cluster_size,
          true,
          options.color,
          random_source(RandomUse::scan_grain).unit()};
      // The lattice lies some 700 cells across the frame: the positions keep
      // about 1e-4 of a cell in single precision.
      for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x) {
          const Rgba model = model_scan_grain(kSmooth, arguments, in, kW, kH, x, y);
          for (int ch = 0; ch < 4; ++ch)
            ASSERT_NEAR(gpu[(y * kW + x) * 4 + ch], model[ch], 5e-4) << "texel " << x << "," << y << " channel " << ch;
        }
    }
  }
}

// ---- the host rules ---------------------------------------------------------

TEST(GrainRules, RadiusAndGrainTextureAtUhdAndOnDegenerateFrames) {
  states::Grain grain;
  EXPECT_NEAR(grain::canvas_ratio(grain, 3840, 2160), 1.435, 1e-3);
  EXPECT_NEAR(grain::deresolution_radius(grain, 3840, 2160, true), 0.918, 1e-3);
  grain.resolution_type = 1;
  EXPECT_NEAR(grain::deresolution_radius(grain, 3840, 2160, true), 0.918 * 1.2 / 1.6, 1e-3);
  grain.resolution_type = 2;
  EXPECT_NEAR(grain::deresolution_radius(grain, 3840, 2160, true), 0.918, 1e-3);

  const grain::Extent device = grain::texture_extent(grain, 3840, 2160, 4096, 4096, 0);
  EXPECT_EQ(device.width, 4096u);
  EXPECT_EQ(device.height, 3100u);

  // A canvas without area, a zero cluster size and empty ranges divide by nothing.
  states::Grain degenerate;
  degenerate.canvas_size = {0.0f, 0.0f};
  degenerate.cluster_size = 0.0f;
  degenerate.amount = {5.0f, 5.0f, 5.0f};
  degenerate.scale = {1.0f, 1.0f, 1.0f, 1.0f, 2.5f};
  EXPECT_TRUE(std::isfinite(grain::deresolution_radius(degenerate, 1920, 1080, true)));
  EXPECT_TRUE(std::isfinite(grain::deresolution_radius(degenerate, 1920, 1080, false)));
  EXPECT_GT(grain::generator_options(degenerate).cluster_size, 0.0f);
  EXPECT_EQ(grain::norm(degenerate.amount), 5.0f);
  const grain::Extent none = grain::texture_extent(degenerate, 1920, 1080, 16384, 16384, 0);
  EXPECT_EQ(none.width, 1920u);
  EXPECT_EQ(none.height, 1080u);

  // Not coloured sends independent channels, not grey grain.
  states::Grain grey;
  grey.is_colored = false;
  EXPECT_EQ(grain::generator_options(grey).color, 1.0f);
  grey.scale.value = 48.0f;
  EXPECT_EQ(grain::generator_options(grey).scale, 1.4f);
  EXPECT_EQ(grey.scale.scaled(), 2.5f);
}

// The frame at the canvas's resolution, (W r, H r) with r = max(5200 / W,
// 3100 / H), truncated and within the device's 16384: nothing else cuts it.
// 3 GiB is about the smallest device whose memory share holds the largest of
// these (5200 x 16384 half floats, some 680 MB).
TEST(GrainRules, TheDefaultCanvasGivesEveryFrameShapeItsWholeTexture) {
  constexpr std::size_t kDeviceMemory = std::size_t{3} << 30;
  struct Case {
    const char* shape;
    std::size_t width, height;
    std::size_t texture_width, texture_height;
  };
  const Case cases[] = {
      {"16:9 UHD", 3840, 2160, 5511, 3100},   {"16:9", 1920, 1080, 5511, 3100}, {"9:16", 1080, 1920, 5200, 9244},
      {"4:5", 1080, 1350, 5200, 6500},        {"1:1", 1080, 1080, 5200, 5200},  {"2.39:1", 4096, 1716, 7399, 3100},
      {"4:1", 8000, 2000, 12400, 3100},       {"1 x 64", 1, 64, 5200, 16384},   {"64 x 1", 64, 1, 16384, 3100},
  };
  const states::Grain grain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const grain::Extent extent = grain::texture_extent(grain, c.width, c.height, 16384, 16384, kDeviceMemory);
    EXPECT_EQ(extent.width, c.texture_width);
    EXPECT_EQ(extent.height, c.texture_height);
  }
}

// A canvas far beyond its presets' keeps within a quarter of the device's
// memory where the device says how much it has, shrunk alike on both sides;
// where it does not, only the device's largest texture bounds it.
TEST(GrainRules, AWildCanvasKeepsWithinAQuarterOfTheDevicesMemory) {
  states::Grain wild;
  wild.canvas_size = {52000.0f, 31000.0f};
  constexpr double kWhole[] = {1920.0 * 31000.0 / 1080.0, 31000.0};  // 55111 x 31000
  constexpr std::size_t kTexelBytes = 8;                               // rgba16float
  struct Case {
    const char* device;
    std::size_t limit;
    std::size_t memory;
  };
  const Case cases[] = {{"65536 texels, 8 GiB", 65536, std::size_t{8} << 30},
                        {"16384 texels, 1 GiB", 16384, std::size_t{1} << 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    const grain::Extent extent = grain::texture_extent(wild, 1920, 1080, c.limit, c.limit, c.memory);
    const double bytes = static_cast<double>(extent.width * extent.height * kTexelBytes);
    const double share = static_cast<double>(c.memory / grain::kGrainDeviceDivisor);
    EXPECT_LE(bytes, share);
    EXPECT_GE(bytes, 0.99 * share);
    const double limited[] = {std::min(kWhole[0], double(c.limit)), std::min(kWhole[1], double(c.limit))};
    EXPECT_NEAR(static_cast<double>(extent.width) / static_cast<double>(extent.height), limited[0] / limited[1],
                1e-3);
  }
  const grain::Extent unsaid = grain::texture_extent(wild, 1920, 1080, 65536, 65536, 0);
  EXPECT_EQ(unsaid.width, 55111u);
  EXPECT_EQ(unsaid.height, 31000u);
}

}  // namespace
}  // namespace velmarin
