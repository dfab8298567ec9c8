// The film colour stages on the GPU (OpenCL), against double-precision models
// of their kernels; the profile stages with cubes put behind the profile
// source.

#include "velmarin/kernels/film_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <limits>

#include "opencl_test_support.h"
#include "profile_fixture.h"
#include "stage_harness.h"
#include "device_functions_model.h"
#include "stage_reference.h"
#include "velmarin/gpu/clut.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/states/profile_lut_key.h"

namespace velmarin {
namespace {

using testing::expect_stage_matches;
using testing::Pixel;
using testing::probe_image;
using testing::run_stage;
using testing::shared_queue;

using Rgb = std::array<double, 3>;
using reference::blend;
using reference::finite;
using reference::kColor;
using reference::kLuminosity;
using reference::kNormal;
using reference::npow;
using reference::rgb_of;
using reference::towards;
using reference::ycbcr_luma;
using reference::yuv_luma;

// ---- double models of the device code ---------------------------------------


// ---- cubes behind the profile source ----------------------------------------

// A cube of `size` points whose every entry is f(r, g, b).
template <class F>
std::shared_ptr<CLut> cube(F f, std::size_t size = 17) {
  // Entries are laid out with red varying fastest, then green, then blue. Each lattice point i
  // maps to i / (size - 1): with 17 points the step is 1/16.
  std::vector<float> data;
  for (std::size_t b = 0; b < size; ++b)
    for (std::size_t g = 0; g < size; ++g)
      for (std::size_t r = 0; r < size; ++r) {
        const double d = static_cast<double>(size - 1);
        const Rgb v = f(Rgb{r / d, g / d, b / d});
        // Each entry stores f's three channels as floats plus an alpha of 1.
        data.insert(data.end(), {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), 1.0f});
      }
  auto lut = std::make_shared<CLutCubeInput>(shared_queue());
  // A failed load shows up as a test failure here; the cube is returned either way.
  EXPECT_FALSE(lut->load_from_lut(data, size).is_error());
  return lut;
}

// Two-point cube whose eight entries all equal v, so any read returns v.
std::shared_ptr<CLut> constant_cube(double v) {
  return cube([v](const Rgb&) { return Rgb{v, v, v}; }, 2);
}

// Profile source that ignores every argument except the path. It counts lookups, records the last
// path, and returns the same cubes each time.
class FixedSource : public FilmProfileSource {
 public:
  explicit FixedSource(FilmProfileCubes cubes) : cubes_(std::move(cubes)) {}
  Expected<FilmProfileCubes> get(CommandQueue, const std::string& path, const std::string&,
                                 std::span<const std::uint8_t>, const StreamSpace&, std::int32_t) override {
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
  // Installs the fixed source on construction and clears it with nullptr on destruction, so the
  // cubes stay behind the profile source only for this object's scope.
  explicit InjectedCubes(FilmProfileCubes cubes) : source(std::make_shared<FixedSource>(std::move(cubes))) {
    set_film_profile_source(source);
  }
  ~InjectedCubes() { set_film_profile_source(nullptr); }
  std::shared_ptr<FixedSource> source;
};

// Gives the film profile a storage folder and a file name; the source receives them joined into
// one path.
void name_profile(states::FilmProfile& film) {
  film.profile.storage_dir_path = "/profiles/";
  film.profile.local_path = "stock.mlut";
}

// Opacity and impact are fractions here and are stored as percentages: 0.5 becomes 50. The ISO
// index is stored as given.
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

// The stage's model with U, N, O given as functions of the (clamped) channel
// value.
Pixel film_profile_model(const State& state, const Pixel& raw, double (*under)(double), double (*normal)(double),
                         double (*over)(double)) {
  // Passes the settings to the reference in their scaled form. The lambdas ignore the channel
  // index and apply the same function to every channel.
  const states::FilmProfile& f = state.film;
  return reference::film_profile(
      {f.opacity.scaled(), f.iso_index, f.compression_enabled, f.compression_impact.scaled(), f.compensate_paper}, raw,
      [&](int, double v) { return under(v); }, [&](int, double v) { return normal(v); },
      [&](int, double v) { return over(v); });
}

std::vector<Pixel> grey_row(std::initializer_list<double> values) {
  std::vector<Pixel> pixels;
  // Grey pixels with alpha 0.5.
  for (double v : values) pixels.push_back({v, v, v, 0.5});
  return pixels;
}

// ---- FilmProfileKernel ------------------------------------------------------

TEST(FilmProfileKernel, IdentityCubesKeepThePictureAndClampOutside) {
  // 65-point identity cube used as the under, normal and over cube.
  const auto identity = std::make_shared<CLut3DIdentity>(shared_queue(), 65, true);
  const InjectedCubes injected({identity, identity, identity});
  FilmProfileKernel stage(shared_queue(), film_state(1.0, 0.0, false, 0.0, false));
  // All three cubes are present, so the stage must not be a pass-through.
  EXPECT_FALSE(stage.is_pass_through());
  const std::vector<Pixel> probe = probe_image({.low = 0.0, .high = 1.0, .extremes = false});
  expect_stage_matches(stage, probe, [](const Pixel& in) { return in; },
                       {1e-5, "the sampler's weights between lattice points"});
  // -0.2 and 1.2 must clamp to the cube's range, giving 0 and 1.
  const std::vector<Pixel> out = run_stage(stage, grey_row({-0.2, 1.2}));
  EXPECT_NEAR(out[0][0], 0.0, 1e-6);
  EXPECT_NEAR(out[1][0], 1.0, 1e-6);
  // The source must have been asked for the storage folder and local file name joined together.
  EXPECT_EQ(injected.source->last_path, "/profiles/stock.mlut");
}

TEST(FilmProfileKernel, ExposureIndexMixesTowardsTheUnderOrOverCube) {
  // Constant under, normal and over cubes: every output channel is the ISO-weighted mix of 0.2,
  // 0.5 and 0.8, whatever the input.
  const InjectedCubes injected({constant_cube(0.2), constant_cube(0.5), constant_cube(0.8)});
  for (const double iso : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
    SCOPED_TRACE(iso);
    FilmProfileKernel stage(shared_queue(), film_state(1.0, iso, false, 0.0, false));
    const double side = iso < 0.0 ? 0.2 : 0.8;
    // The weight is 1 - exp(-2 iso^2) towards the side cube. At iso -0.5 that is 1 - exp(-0.5) ≈
    // 0.393, so 0.5 - 0.3 * 0.393 ≈ 0.382. At iso 0 the result is exactly 0.5; at iso 1 it is ≈
    // 0.759.
    const double expected = 0.5 + (side - 0.5) * (1.0 - std::exp(-2.0 * iso * iso));
    for (const Pixel& p : run_stage(stage, grey_row({0.0, 0.3, 0.9})))
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected, 1e-5);
  }
}

TEST(FilmProfileKernel, OpacityCompressionAndPaperMatchTheModel) {
  // Constant under and over cubes around an identity normal cube, matching the three functions the
  // model lambdas below apply.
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
    // The probe runs from -0.1 to 1.1, so the clamp to the cube's range is covered too.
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
  // Compression is stored as on in the print media, but the stage's film record must report it
  // off.
  name_profile(state.print_options.print_media);
  state.print_options.print_media.compression_enabled = true;
  state.print_options.print_media.opacity.value = 80.0f;
  FilmPrintProfileKernel stage(shared_queue(), state);
  EXPECT_FALSE(stage.film_record().compression_enabled);
  // The model treats the print media as the film settings with compression forced off.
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
  // Three ways to end in a pass-through: no profile named, a source that returns no cubes, and a
  // source where one of the three cubes is null.
  for (const Case& c : {Case{"no profile named", {identity, identity, identity}, false},
                        Case{"the source has none", {}, true},
                        Case{"two cubes", {identity, identity, nullptr}, true}}) {
    SCOPED_TRACE(c.name);
    const InjectedCubes injected(c.cubes);
    State state = film_state(1.0, 0.5, true, 1.0, true);
    // Clearing the profile leaves no path to look up, even though the source holds cubes.
    if (!c.named) state.film.profile = {};
    FilmProfileKernel stage(shared_queue(), state);
    EXPECT_TRUE(stage.is_pass_through());
    const std::vector<Pixel> out = run_stage(stage, probe);
    ASSERT_EQ(out.size(), probe.size());
    for (std::size_t i = 0; i < probe.size(); ++i)
      for (int k = 0; k < 4; ++k) {
        const float a = static_cast<float>(out[i][k]);
        const float b = static_cast<float>(probe[i][k]);
        // The comparison is bitwise, except that any NaN matches any NaN, since a copy may keep a
        // NaN with a different bit pattern.
        EXPECT_TRUE(std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b))) << i << " " << k;
      }
  }
}

// ---- the deep colour transform (launched only here) ------------------------

// One cube read at the clamped colour, mixed with the input by the impact. A
// curved cube on a coarse lattice shows a read off its lattice points; at
// impact 0 the input comes out as it is, beyond [0, 1] too; alpha passes.
TEST(ColorDeepTransform, MixesTheCubeAtTheClampedColourByTheImpact) {
  constexpr int kSize = 5;
  // Curved in every channel, so an interpolated read between the coarse 5-point lattice points
  // differs from f at the same colour.
  const auto curved = [](const Rgb& c) { return Rgb{c[1] * c[1], 0.25 + 0.5 * c[2] * c[0], 1.0 - c[0] * c[2]}; };
  const std::shared_ptr<CLut> lut = cube(curved, std::size_t{kSize});
  for (const float impact : {0.0f, 0.4f, 1.0f}) {
    SCOPED_TRACE(impact);
    // Launches the deep transform kernel by name. The functor binds the cube texture and the
    // impact after the common arguments and returns a default size.
    Kernel kernel(shared_queue(), kernel_names::color_deep_transform);
    kernel.encode_functor = [&](CommandEncoder& encoder) {
      encoder.set_arguments(CommandEncoder::kFirstOwnArgument, lut->get_texture(), impact);
      return CommandEncoder::Size{};
    };
    expect_stage_matches(
        kernel, probe_image(),
        [&](const Pixel& raw) {
          // The model reads the cube at the sanitised colour (reference::cube_read clamps to [0,
          // 1]) and moves each channel towards it by the impact; alpha is copied from the input.
          const Pixel in = finite(raw);
          const Rgb r = reference::cube_read(curved, kSize, {in[0], in[1], in[2]});
          Pixel out = in;
          for (int c = 0; c < 3; ++c) out[c] = reference::towards(in[c], r[c], impact);
          return out;
        },
        {impact == 0.0f ? 0.0 : 1e-5, "the sampler's weights between lattice points"});
  }
}

// ---- FilmProfileKernel with profile files ----------------------------------

// The process's profile key: the one in force when the variable is set (the
// key is read once per process), else a fixture key installed through it.
const profile_fixture::Key& film_key() {
  // Initialised once per process. An environment key that reads correctly is reused; otherwise a
  // random fixture key is made, exported and returned.
  static const profile_fixture::Key key = [] {
    const char* variable = std::getenv(kProfileLutKeyVariable);
    if (variable != nullptr) {
      const Expected<ProfileLutKey> in_force = read_profile_lut_key(variable, "");
      if (in_force) return profile_fixture::Key(*in_force);
    }
    const profile_fixture::Key made = profile_fixture::random_key();
    std::string hex;
    // Each key byte becomes two lowercase hexadecimal digits, high nibble first.
    for (const std::uint8_t byte : made) hex += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    ::setenv(kProfileLutKeyVariable, hex.c_str(), 1);
    return made;
  }();
  return key;
}

struct FilmFolder {
  std::string path;
  FilmFolder() {
    // mkdtemp replaces the trailing XXXXXX inside the pattern's own buffer. On failure it returns
    // null and the path is left empty.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmarin-film-XXXXXX").string();
    path = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~FilmFolder() {
    std::error_code ignored;
    // The error_code overload reports failure through ignored instead of throwing from the
    // destructor.
    std::filesystem::remove_all(path, ignored);
  }
  // A State whose film profile is `name` here, holding `document` (none when
  // empty).
  State state_with(const std::string& name, const std::string& document) const {
    // An empty document writes no file, which is how the missing-file case is made.
    if (!document.empty()) std::ofstream(path + "/" + name, std::ios::binary) << document;
    State state;
    state.film.profile.storage_dir_path = path + "/";
    state.film.profile.local_path = name;
    state.film.profile.cache_dir_path = path + "/cache";
    // Compression is off, so the stage's output is just the cube read.
    state.film.compression_enabled = false;
    return state;
  }
};

// The fixture lattice has kFixtureLevel squared points per axis, 16 here.
constexpr std::size_t kFixtureLevel = 4;

// An .mlut of three fixture images; at exposure index 0 only the middle one
// counts.
std::string film_document(profile_fixture::LutPattern normal) {
  using profile_fixture::LutPattern;
  // Three fixture cube images: constant, the given pattern, and constant again. The last argument
  // adds no extra options.
  return profile_fixture::profile_document(true, film_key(),
                                           {profile_fixture::lut_png(LutPattern::constant, kFixtureLevel),
                                            profile_fixture::lut_png(normal, kFixtureLevel),
                                            profile_fixture::lut_png(LutPattern::constant, kFixtureLevel)},
                                           {});
}

// The fixture cube read trilinearly at the clamped colour.
Pixel fixture_cube(profile_fixture::LutPattern pattern, const Pixel& in) {
  const std::size_t points = kFixtureLevel * kFixtureLevel;
  double position[3];
  std::size_t low[3];
  for (int c = 0; c < 3; ++c) {
    // The clamped colour is scaled to lattice units: 0.5 gives 7.5, so low 7 with fraction 0.5. At
    // 1.0 the position is 15, low is capped at 14 and the fraction becomes 1, so the top point is
    // still reached.
    position[c] = std::clamp(in[c], 0.0, 1.0) * static_cast<double>(points - 1);
    low[c] = std::min(static_cast<std::size_t>(position[c]), points - 2);
    position[c] -= static_cast<double>(low[c]);
  }
  Pixel out{0, 0, 0, in[3]};
  // Trilinear read over the cell's eight corners. Bit c of the corner picks the upper point on
  // axis c, and the corner's weight is the product of the fractions on its upper axes and their
  // complements on the others.
  for (int corner = 0; corner < 8; ++corner) {
    double weight = 1.0;
    std::size_t index[3];
    for (int c = 0; c < 3; ++c) {
      const bool up = (corner >> c) & 1;
      index[c] = low[c] + (up ? 1 : 0);
      weight *= up ? position[c] : 1.0 - position[c];
    }
    const std::array<double, 3> node = profile_fixture::lut_node(pattern, kFixtureLevel, index[0], index[1], index[2]);
    for (int c = 0; c < 3; ++c) out[c] += weight * node[c];
  }
  return out;
}

// The stage over the pixels on its own queue.
std::vector<Pixel> run_on(CommandQueue queue, Kernel& stage, const std::vector<Pixel>& pixels) {
  // Packs the pixels into a single-row texture on the given queue, runs the stage, and unpacks the
  // four floats per pixel in the same order.
  std::vector<float> floats;
  for (const Pixel& p : pixels)
    for (double v : p) floats.push_back(static_cast<float>(v));
  const auto source = testing::make_texture(queue, pixels.size(), 1, floats);
  const auto destination = TextureHolder::Make(queue, source->get_desc());
  stage.process(source, destination);
  const std::vector<float> out = testing::read_floats(destination);
  std::vector<Pixel> result(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) result[i][c] = out[i * 4 + c];
  return result;
}

TEST(FilmProfileKernel, TwoProfileFilesRenderWithTheirOwnCubesOnEachQueue) {
  using profile_fixture::LutPattern;
  const FilmFolder folder;
  const State invert = folder.state_with("invert.mlut", film_document(LutPattern::invert));
  const State swapped = folder.state_with("swapped.mlut", film_document(LutPattern::swap_rb));
  const std::vector<Pixel> probe = probe_image({.low = 0.0, .high = 1.0, .steps = 5, .extremes = false});
  // A second command queue, so each profile is also rendered on a queue other than the shared one.
  cl_command_queue second = testing::new_queue();
  for (const auto& [name, state, pattern] : {std::tuple{"invert", invert, LutPattern::invert},
                                             std::tuple{"swap_rb", swapped, LutPattern::swap_rb}}) {
    // A new stage is built for each queue from the same state; both must read their own cubes and
    // match the same trilinear model.
    for (const CommandQueue queue : {shared_queue(), CommandQueue(second)}) {
      SCOPED_TRACE(::testing::Message() << name << (queue == shared_queue() ? " first queue" : " second queue"));
      FilmProfileKernel stage(queue, state);
      ASSERT_FALSE(stage.is_pass_through());
      const std::vector<Pixel> out = run_on(queue, stage, probe);
      std::vector<testing::Expected> expected;
      for (const Pixel& in : probe) {
        const Pixel m = fixture_cube(pattern, in);
        expected.push_back({m[0], m[1], m[2], m[3]});
      }
      testing::expect_matches_model(probe, out, expected,
                                    {2e-4, "the sampler's weights between lattice points and the 16-bit nodes"});
    }
  }
  // The second queue is released once both profiles have run on it.
  clReleaseCommandQueue(second);
}

TEST(FilmProfileKernel, AMissingOrDamagedFilePassesThePicture) {
  const FilmFolder folder;
  // A single-image document damaged by bad padding; the missing case writes no file at all.
  const std::string damaged = profile_fixture::profile_document(
      true, film_key(), {profile_fixture::lut_png(profile_fixture::LutPattern::invert, 2)},
      {.damage = profile_fixture::Damage::bad_padding});
  for (const auto& [name, state] : {std::pair{"missing", folder.state_with("missing.mlut", "")},
                                    std::pair{"damaged", folder.state_with("damaged.mlut", damaged)}}) {
    SCOPED_TRACE(name);
    FilmProfileKernel stage(shared_queue(), state);
    EXPECT_TRUE(stage.is_pass_through());
    // Tolerance 0: when the file cannot be read, the stage must copy the picture exactly.
    expect_stage_matches(stage, probe_image(), [](const Pixel& in) { return in; }, {0.0, "a copy"});
  }
}

// ---- FilmCompression --------------------------------------------------------

TEST(FilmCompression, MatchesTheModelOverItsSettings) {
  // Each case's settings are percentages as the user enters them.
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
    // The white point goes in as value / 100 while the other three use scaled(), in the same order
    // as the model's arguments.
    const reference::FilmCompressionArguments arguments{
        state.film_compression.impact.scaled(), state.film_compression.range.scaled(), c.white_point / 100.0,
        state.film_compression.color_density.scaled()};
    FilmCompression stage(shared_queue(), state);
    expect_stage_matches(
        stage, probe_image(),
        [&](const Pixel& in) {
          const Pixel model = reference::film_compression(arguments, in);
          // Compression always writes an alpha of 1, whatever the input alpha.
          testing::Expected expected{model[0], model[1], model[2], 1.0};
          // A channel far out of range is the luma blend's opacity, which
          // extrapolates it: float rounding of that lever has no defined
          // colour. Alpha stays 1.
          const Pixel f = finite(in);
          // Past 100 in any channel, the colour channels may take any value; only alpha stays
          // checked.
          if (std::max({std::abs(f[0]), std::abs(f[1]), std::abs(f[2])}) > 100.0)
            expected = {std::nullopt, std::nullopt, std::nullopt, 1.0};
          return expected;
        },
        {1e-5, "single-precision power, exponential and blends"});
  }
}

// A work item compresses four neighbouring texels: widths that four does not
// divide end in a short group whose columns must all be written.
TEST(FilmCompression, ShortGroupsAtTheRowEndAreWritten) {
  State state;
  const reference::FilmCompressionArguments arguments{
      state.film_compression.impact.scaled(), state.film_compression.range.scaled(),
      state.film_compression.white_point.value / 100.0, state.film_compression.color_density.scaled()};
  FilmCompression stage(shared_queue(), state);
  // Five different pixels, two of them with alpha below 1. Slicing them to widths 1, 2 and 3 gives
  // only a short group; width 5 gives one full group of four plus one column.
  const std::vector<Pixel> row = {{0.9, 0.2, 0.1, 1}, {0.1, 0.8, 0.95, 0.5}, {1.05, 1.0, 0.7, 1},
                                  {0.3, 0.3, 0.3, 0.2}, {0.99, 0.97, 0.98, 1}};
  for (const std::size_t width : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}}) {
    SCOPED_TRACE(::testing::Message() << "width " << width);
    const std::vector<Pixel> pixels(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(width));
    const std::vector<Pixel> out = run_on(shared_queue(), stage, pixels);
    for (std::size_t i = 0; i < width; ++i) {
      const Pixel model = reference::film_compression(arguments, pixels[i]);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[i][c], model[c], 1e-5) << "column " << i << " channel " << c;
      // Alpha must come out as 1 even for the 0.5 and 0.2 inputs.
      EXPECT_EQ(out[i][3], 1.0f) << "column " << i;
    }
  }
}

// ---- FilmPrintKernel --------------------------------------------------------

using reference::PrintArguments;
using reference::print_cube;

TEST(FilmPrintKernel, TheCubeFollowsTheSolversForEachSetting) {
  struct Case {
    const char* name;
    float exposure;
    bool emulation;
    int model;
    float contrast;  // user values
    float density;
    float color_density;
  };
  for (const Case& c : {Case{"+3 uses row 6 alone", 3.0f, true, 200, 0, 4, 0},
                        Case{"+2.5 mixes rows 5 and 6", 2.5f, true, 100, 0, 4, 0},
                        Case{"-0.5 mixes rows 3 and 2", -0.5f, false, 200, 0, 4, 0},
                        Case{"+5 reads as +3", 5.0f, true, 200, 0, 4, 0},
                        Case{"-5 reads as -3", -5.0f, false, 100, 0, 4, 0},
                        Case{"contrast up, colour density", 1.2f, false, 200, 30, 4, 50},
                        Case{"contrast down, density 0", 0.0f, true, 100, -40, 0, -60},
                        Case{"negative density", -1.7f, false, 200, 10, -2, 20}}) {
    SCOPED_TRACE(c.name);
    State state;
    state.print_options.exposure = c.exposure;
    state.print_options.print_film_emulation = c.emulation;
    state.print_options.print_model = c.model;
    state.print_options.tonal_contrast.value = c.contrast;
    state.print_options.print_density = c.density;
    state.print_options.color_density.value = c.color_density;
    // The model clamps exposure to [-3, 3], so 5 reads as 3 and -5 as -3, and floors density at
    // 1e-3, so the cases with 0 and -2 both become 1e-3.
    const PrintArguments arguments{std::clamp(static_cast<double>(c.exposure), -3.0, 3.0),
                                   c.emulation,
                                   c.model,
                                   state.print_options.tonal_contrast.scaled(),
                                   std::max(static_cast<double>(c.density), 1e-3),
                                   state.print_options.color_density.scaled()};
    FilmPrintKernel stage(shared_queue(), state);
    const double opacity = stage.opacity();
    // With film emulation on, the stage's opacity must be exactly 1.
    if (c.emulation) {
      EXPECT_EQ(opacity, 1.0);
    }
    expect_stage_matches(
        // Beyond [0, 1] the cube's faces hold; 0 and 1 land on its corners.
        stage, probe_image({.low = -0.2, .high = 1.2, .steps = 6, .levels = {0.0, 1.0}, .extremes = false}),
        [&](const Pixel& in) {
          const Rgb r = print_cube(arguments, {in[0], in[1], in[2]});
          Pixel out{0, 0, 0, in[3]};
          // Each colour channel moves from the input towards the cube's value by the stage's own
          // opacity; alpha passes through.
          for (int k = 0; k < 3; ++k) out[k] = towards(in[k], r[k], opacity);
          return out;
        },
        {2e-4, "the sampler's weights between lattice points, single-precision solvers"});
  }
}

TEST(FilmPrintKernel, NeutralSettingsCopyAndAnyDepartureFadesIn) {
  State state;
  FilmPrintKernel neutral(shared_queue(), state);
  // Default settings give opacity 0 and a pass-through stage that must copy every channel exactly
  // at float precision.
  EXPECT_EQ(neutral.opacity(), 0.0f);
  EXPECT_TRUE(neutral.is_pass_through());
  const std::vector<Pixel> probe = probe_image({.extremes = false});
  const std::vector<Pixel> out = run_stage(neutral, probe);
  for (std::size_t i = 0; i < probe.size(); ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(static_cast<float>(out[i][k]), static_cast<float>(probe[i][k]));

  state.print_options.exposure = 0.003f;
  FilmPrintKernel slight(shared_queue(), state);
  // A small exposure of 0.003 gives a partial opacity; the test expects log(1 + 500 * 0.001) =
  // log(1.5) ≈ 0.405.
  EXPECT_NEAR(slight.opacity(), std::log(1.0 + 500.0 * 0.001), 1e-6);
  state.print_options.exposure = 0.5f;
  // Updating the same stage to exposure 0.5 raises the opacity to 1, and with exposure 0 plus
  // emulation on it stays 1 and is not a pass-through.
  slight.update(state);
  EXPECT_EQ(slight.opacity(), 1.0f);
  state.print_options.exposure = 0.0f;
  state.print_options.print_film_emulation = true;
  slight.update(state);
  EXPECT_EQ(slight.opacity(), 1.0f);
  EXPECT_FALSE(slight.is_pass_through());
}

// ---- ColorHeadKernel --------------------------------------------------------

using HeadArguments = reference::ColorHeadArguments;
using reference::color_head;

State head_state(float yellow, float magenta, float cyan, float preserve, bool toning, float shadows, float midtones,
                 float highlights, float opacity, bool preserve_density) {
  // The colour head sliders and the preserve-exposure and opacity settings take percentage values
  // as the user enters them.
  State state;
  states::ColorHead& head = state.print_options.color_head;
  head.yellow.value = yellow;
  head.magenta.value = magenta;
  head.cyan.value = cyan;
  head.preserve_exposure.value = preserve;
  head.blending.opacity.value = opacity;
  head.preserve_density = preserve_density;
  head.blending.mode = 7;  // carried, never read
  // Toning is enabled or not as a whole. The shadows and highlights entries carry ±0.8 as their
  // last pair, midtones ±0.65, each after a -100 to 100 range.
  state.print_options.toning = {toning, {shadows, -100, 100, -0.8f, 0.8f}, {midtones, -100, 100, -0.65f, 0.65f},
                                {highlights, -100, 100, -0.8f, 0.8f}};
  return state;
}

HeadArguments head_arguments(const State& state) {
  const states::Print& p = state.print_options;
  // When toning is off, the three toning values are multiplied by 0, so values stored with toning
  // off have no effect on the model.
  const double toning = p.toning.enabled ? 1.0 : 0.0;
  return {p.color_head.yellow.scaled(),         p.color_head.magenta.scaled(),
          p.color_head.cyan.scaled(),           p.color_head.preserve_exposure.scaled(),
          p.toning.shadows.scaled() * toning,   p.toning.midtones.scaled() * toning,
          p.toning.highlights.scaled() * toning, p.color_head.blending.opacity.scaled(),
          p.color_head.preserve_density ? kColor : kNormal};
}

// Colours far out of range mix channels of very different size (CIELAB's
// matrices, the luma blends), and the colour blend's clip towards a negative
// luma divides by the spread of an almost neutral colour: float rounding
// decides there, the output is only bound to stay finite.
testing::Expected open_far_out(const Pixel& raw, const Pixel& model, int mode) {
  const Pixel in = finite(raw);
  // The colour-blend case with a negative luma, and any channel beyond 100, leave the three colour
  // channels unchecked. Alpha is always taken from the model.
  const bool negative_luma = mode == kColor && ycbcr_luma(rgb_of(in)) < 0.0;
  if (negative_luma || std::max({std::abs(in[0]), std::abs(in[1]), std::abs(in[2])}) > 100.0)
    return {std::nullopt, std::nullopt, std::nullopt, model[3]};
  return {model[0], model[1], model[2], model[3]};
}

TEST(ColorHeadKernel, MatchesTheModelOverItsSettings) {
  struct Case {
    const char* name;
    State state;
  };
  // Percentages in order: yellow, magenta, cyan, preserve exposure, toning enabled, shadows,
  // midtones, highlights, opacity, preserve density.
  const Case cases[] = {
      {"neutral", head_state(0, 0, 0, 100, false, 0, 0, 0, 100, false)},
      {"cyan alone", head_state(0, 0, 40, 100, false, 0, 0, 0, 100, false)},
      {"magenta, no exposure kept", head_state(0, -30, 0, 0, false, 0, 0, 0, 100, false)},
      {"yellow, half opacity", head_state(25, 0, 0, 60, false, 0, 0, 0, 50, false)},
      {"toning", head_state(0, 0, 0, 100, true, 60, -40, 80, 100, false)},
      {"toning stored but off", head_state(0, 0, 0, 100, false, 60, -40, 80, 100, false)},
      {"colour blend", head_state(-20, 35, 10, 80, true, -50, 30, -70, 75, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadArguments arguments = head_arguments(c.state);
    ColorHeadKernel stage(shared_queue(), c.state);
    expect_stage_matches(
        stage, probe_image(),
        [&](const Pixel& in) { return open_far_out(in, color_head(arguments, in), arguments.mode); },
        {1e-5, "single precision through two CIELAB round trips and three white balances"});
  }
}

TEST(ColorHeadKernel, AZeroMaskKeepsThePictureAndA1x1MaskIsIgnored) {
  const State state = head_state(30, -20, 45, 70, true, 50, 20, -60, 100, false);
  const std::vector<Pixel> probe = probe_image({.low = 0.0, .high = 1.0, .extremes = false});
  ColorHeadKernel stage(shared_queue(), state);
  // An all-zero mask must hold back the whole effect, leaving the identity within 1e-6.
  stage.set_overscan_mask(testing::pixels_texture(std::vector<Pixel>(16, Pixel{0, 0, 0, 0})));
  expect_stage_matches(stage, probe, [](const Pixel& in) { return in; }, {1e-6, "the identity blend"});

  // A 1 x 1 mask is ignored, so the full head model must hold as if no mask were bound.
  stage.set_overscan_mask(testing::pixels_texture({Pixel{0, 0, 0, 0}}));
  const HeadArguments arguments = head_arguments(state);
  expect_stage_matches(stage, probe, [&](const Pixel& in) { return color_head(arguments, in); },
                       {1e-5, "single precision through two CIELAB round trips and three white balances"});
}

// ---- FilmSaturationKernel ---------------------------------------------------

TEST(FilmSaturationKernel, MatchesTheModelAndWritesAlphaOne) {
  for (const float saturation : {100.0f, 0.0f, 35.0f, 80.0f}) {
    SCOPED_TRACE(saturation);
    State state;
    state.print_options.saturation.value = saturation;
    // The model and the stage read the same scaled saturation.
    const double s = state.print_options.saturation.scaled();
    FilmSaturationKernel stage(shared_queue(), state);
    expect_stage_matches(
        stage, probe_image(),
        [&](const Pixel& raw) {
          const Pixel in = finite(raw);
          const Pixel out = reference::film_saturation(s, in);
          // Saturation writes an alpha of 1 whatever the input alpha.
          testing::Expected expected = {out[0], out[1], out[2], 1.0};
          // A luma made of channels far apart in size cancels differently
          // in float; the blend clamps, the result stays in [0, 1].
          if (std::max({std::abs(in[0]), std::abs(in[1]), std::abs(in[2])}) > 100.0)
            expected = {std::nullopt, std::nullopt, std::nullopt, 1.0};
          return expected;
        },
        {1e-5, "single-precision luma and blend"});
  }
}

// ---- every stage: non-finite input, finite output ---------------------------

TEST(FilmStages, NonFiniteInputGivesFiniteOutput) {
  // The same identity cubes serve the film profile and the print profile, which is named too, so
  // neither stage becomes a pass-through.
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
  // Each value appears twice: once in all four channels, alpha included, and once in red alone
  // beside fixed green, blue and an alpha of 1.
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
  // All six stages run on the same pixels, and every output channel, alpha included, must be
  // finite.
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
