// The whole film chain on the GPU (OpenCL): a State with every stage built
// and switched on renders a chart that holds out-of-range and non-finite
// values into finite values, and a reseeded render repeats bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "opencl_test_support.h"
#include "product_state.h"
#include "velmarin/common/random_source.h"
#include "velmarin/processor/base.h"
#include "velmarin/processor/film.h"

namespace velmarin::processor {
namespace {

using testing::shared_queue;

constexpr std::size_t kWidth = 256;
constexpr std::size_t kHeight = 144;

// The chart: grey and colour ramps from well below black to far above white,
// then bands where one channel, all colour channels or alpha hold NaN, an
// infinity or a huge value; alpha varies along the rows.
std::vector<float> chart() {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float specials[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, -4.0f, 64.0f};
  std::vector<float> pixels;
  pixels.reserve(kWidth * kHeight * 4);
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      const float u = static_cast<float>(x) / (kWidth - 1);
      const float v = static_cast<float>(y) / (kHeight - 1);
      const float ramp = -0.5f + 3.0f * u;
      float pixel[4] = {ramp, ramp, ramp, x % 7 == 0 ? 0.5f : 1.0f};
      const std::size_t band = y * 8 / kHeight;
      if (band == 1 || band == 2) {
        pixel[0] = ramp;
        pixel[1] = 1.5f - 2.0f * v;
        pixel[2] = -0.25f + u * v * 2.0f;
      } else if (band >= 4) {
        // Every eighth column a special value: in one channel (band 4), in the
        // colour channels (5), in alpha (6), in all four (7).
        if (x % 8 == 0) {
          const float special = specials[(x / 8 + y) % std::size(specials)];
          if (band == 4) pixel[(x / 8) % 3] = special;
          if (band == 5) pixel[0] = pixel[1] = pixel[2] = special;
          if (band == 6) pixel[3] = special;
          if (band == 7) pixel[0] = pixel[1] = pixel[2] = pixel[3] = special;
        }
      }
      pixels.insert(pixels.end(), pixel, pixel + 4);
    }
  return pixels;
}

// Every Base stage built and on (grain of `grain_type`; overscan, which then
// draws the vignette, as asked); film damage draws its whole amount. The Post's output
// blend stays out: it mixes in the frame's source as the host gave it. The
// grain canvas is the frame's double, not a film's 5K: the same passes at a
// test's cost.
State everything_on(int grain_type, bool overscan = true, bool vignette = true) {
  State state;
  state.film_breath.include = true;
  state.print_options.cineon_print_space = true;
  for (bool* enabled : {&state.input.enabled, &state.input.ca_reduction.enabled, &state.film_compression.enabled,
                        &state.halation_options.enabled, &state.bloom_options.enabled,
                        &state.vignette_options.enabled, &state.grain_options.enabled, &state.print_options.enabled,
                        &state.film.enabled, &state.expand.enabled, &state.print_options.color_head.enabled,
                        &state.film_breath.enabled, &state.film_damage.enabled})
    *enabled = true;
  state.grain_options.type = grain_type;
  state.overscan.enabled = overscan;
  state.vignette_options.enabled = vignette;
  state.film_damage.amount_jitter = false;
  // Sprites at the size they have on a frame of their reference extent, and
  // many of them: damage covers a good part of the chart.
  for (states::PatchState type : state.film_damage.get_damage_types()) {
    type.amount.value = 40.0f;
    type.base_extent = kWidth;
    state.film_damage.set_damage_type(type);
  }
  state.input.space = testing::product_stream("aces_cct_ap1");
  state.output.include = false;
  state.grain_options.canvas_size = {2.0f * kWidth, 2.0f * kHeight};
  return state;
}

std::vector<float> render(const State& state, const std::vector<float>& pixels) {
  const auto source = testing::make_texture(shared_queue(), kWidth, kHeight, pixels);
  Film film(shared_queue(), state, false, nullptr, nullptr, nullptr, "", kDefaultWaitUntilCompleted, "");
  film.set_source(source);
  film.set_destination(TextureHolder::Make(shared_queue(), source->get_desc()));
  film.process(false);
  return testing::read_floats(film.get_destination());
}

TEST(FullChain, OutOfRangeAndNonFiniteInputsRenderFinite) {
  const std::vector<float> input = chart();
  struct Case {
    int grain_type;
    bool overscan, vignette;
  };
  for (const Case& c : {Case{0, true, true}, Case{1, true, false}, Case{0, false, true}}) {
    SCOPED_TRACE(::testing::Message() << "grain type " << c.grain_type << ", overscan " << c.overscan
                                      << ", vignette " << c.vignette);
    const State state = everything_on(c.grain_type, c.overscan, c.vignette);
    const std::vector<float> out = render(state, input);
    ASSERT_EQ(out.size(), input.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (std::isfinite(out[i])) continue;
      if (++bad <= 5)
        ADD_FAILURE() << "pixel " << (i / 4) % kWidth << "," << i / 4 / kWidth << " channel " << i % 4 << " is "
                      << out[i] << " for input " << input[i];
    }
    EXPECT_EQ(bad, 0u);
  }
}

// The grain timer, the damage sprites and records and the gate frames all
// come from the random source: seeded alike, two renders are the same bits.
TEST(FullChain, ReseededRendersAreBitIdentical) {
  const std::vector<float> input = chart();
  const State state = everything_on(0);
  reseed_random_sources(20261212);
  const std::vector<float> first = render(state, input);
  reseed_random_sources(20261212);
  const std::vector<float> second = render(state, input);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
  // Unseeded, the grain differs: the comparison above can tell.
  reseed_random_sources(7);
  const std::vector<float> other = render(state, input);
  EXPECT_NE(std::memcmp(first.data(), other.data(), first.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace velmarin::processor
