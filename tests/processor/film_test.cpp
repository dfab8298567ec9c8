// The whole frame processor on the GPU (OpenCL) as the render driver uses it,
// against a chain of the stages' double-precision models.

#include "velmarin/processor/film.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "opencl_test_support.h"
#include "product_state.h"
#include "stage_reference.h"
#include "stream_transform_reference.h"
#include "velmarin/ofx/feature_bits.h"
#include "velmarin/states/constants.h"

namespace velmarin::processor {
namespace {

using Pixel = std::array<double, 4>;
using testing::product_state;
using testing::product_stream;
using testing::shared_queue;

constexpr std::size_t kWidth = 64;
constexpr std::size_t kHeight = 36;

// The upper half a grey ramp from below black to above white, the lower half
// colours; some pixels half transparent.
std::vector<Pixel> test_frame() {
  std::vector<Pixel> pixels;
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      const double alpha = x % 5 == 0 ? 0.5 : 1.0;
      if (y < kHeight / 2) {
        const double v = -0.05 + 1.1 * x / (kWidth - 1);
        pixels.push_back({v, v, v, alpha});
      } else {
        pixels.push_back({static_cast<double>(x) / (kWidth - 1), static_cast<double>(y - kHeight / 2) / (kHeight / 2 - 1),
                          ((x * 7 + y * 13) % 17) / 16.0, alpha});
      }
    }
  for (Pixel& p : pixels)
    for (double& c : p) c = static_cast<float>(c);
  return pixels;
}

// The frame through a Film exactly as the render driver runs it.
std::vector<Pixel> render(const State& state, const std::vector<Pixel>& frame) {
  std::vector<float> floats;
  for (const Pixel& p : frame)
    for (const double c : p) floats.push_back(static_cast<float>(c));
  const auto source = testing::make_texture(shared_queue(), kWidth, kHeight, floats);
  auto film = std::make_shared<Film>(shared_queue(), state, false, nullptr, nullptr, nullptr, "",
                                     kDefaultWaitUntilCompleted, "");
  film->set_source(source);
  film->set_destination(TextureHolder::Make(shared_queue(), source->get_desc()));
  film->process(false);
  const std::vector<float> out = testing::read_floats(film->get_destination());
  // The source is left as it was.
  EXPECT_EQ(testing::read_floats(source), floats);
  std::vector<Pixel> pixels(frame.size());
  for (std::size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) pixels[i][c] = out[i * 4 + c];
  return pixels;
}

// ---- the model of the product chain -----------------------------------------

// Where the model's luminance lies this close to a zone or threshold edge, the
// GPU's single precision may fall on either side: both outcomes are accepted.
constexpr double kEdge = 2e-3;

Pixel zone_colour(int zone, const Pixel& in) {
  const math::float3& c = false_color_palette[static_cast<std::size_t>(zone)];
  return {c[0], c[1], c[2], in[3]};
}

// The possible false-colour outputs of a working-space pixel.
std::vector<Pixel> false_colours(const Pixel& in) {
  const double luminance = 0.2125 * in[0] + 0.7154 * in[1] + 0.0721 * in[2];
  auto zone = [](double l) { return std::clamp(static_cast<int>(std::trunc(l * 15.0)), 0, 15); };
  std::vector<Pixel> outcomes{zone_colour(zone(luminance), in)};
  for (const double shifted : {luminance - kEdge, luminance + kEdge})
    if (zone(shifted) != zone(luminance)) outcomes.push_back(zone_colour(zone(shifted), in));
  return outcomes;
}

std::vector<Pixel> clipping_colours(const Pixel& in, double low, double high) {
  const double luminance = 0.299 * in[0] + 0.587 * in[1] + 0.114 * in[2];
  auto mark = [&](double l) -> Pixel {
    if (l <= low) return {0.0, 0.0, 1.0, in[3]};
    if (l >= high) return {1.0, 0.0, 0.0, in[3]};
    return in;
  };
  std::vector<Pixel> outcomes{mark(luminance)};
  for (const double shifted : {luminance - kEdge, luminance + kEdge})
    if (mark(shifted) != mark(luminance)) outcomes.push_back(mark(shifted));
  return outcomes;
}

// Every output the product chain may give for one pixel of the frame.
std::vector<Pixel> model_chain(const State& state, const Pixel& in) {
  using reference::kForward;
  using reference::kInverse;
  const StreamSpace& space = state.input.space;
  const bool look = Base::look_active(state);
  Pixel c = in;
  if (look && state.input.space_active) c = reference::stream_transform(space, kInverse, 1.0, c);
  if (state.input.enabled) {
    const states::Developer& d = state.input.developer;
    c = velmarin::reference::source_boost({state.input.camera.exposure.compensation, d.contrast.scaled(),
                                           d.midtone_point.scaled(), d.color_contrast.scaled(),
                                           d.color_boost.scaled(), d.enabled},
                                          c);
    c = velmarin::reference::white_balance(state.input.wb.temperature.scaled(), state.input.wb.tint.scaled(), c);
  }
  if (look && state.output.space_active) c = reference::stream_transform(space, kForward, 1.0, c);

  const states::Output& output = state.output;
  if (!output.false_colors.enabled && !output.clipping_colors.enabled) return {c};
  std::vector<Pixel> working{reference::stream_transform(space, kInverse, 1.0, c)};
  if (output.false_colors.enabled) {
    std::vector<Pixel> coloured;
    for (const Pixel& p : working)
      for (const Pixel& q : false_colours(p)) coloured.push_back(q);
    working = coloured;
  }
  if (output.clipping_colors.enabled) {
    std::vector<Pixel> marked;
    for (const Pixel& p : working)
      for (const Pixel& q : clipping_colours(p, output.clipping_colors.low, output.clipping_colors.high))
        marked.push_back(q);
    working = marked;
  }
  std::vector<Pixel> outcomes;
  for (const Pixel& p : working) outcomes.push_back(reference::stream_transform(space, kForward, 1.0, p));
  return outcomes;
}

double distance(const Pixel& a, const Pixel& b) {
  double worst = 0.0;
  for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
  return worst;
}

struct Monitors {
  const char* name;
  bool false_colors;
  bool clipping;
};

constexpr Monitors kMonitors[] = {
    {"neither", false, false}, {"false colours", true, false}, {"clipping", false, true}, {"both", true, true}};

// The product State with the Input group's settings of a user: a stream,
// some compensation and white balance.
State user_state(const char* stream, const Monitors& monitors) {
  State state = product_state();
  state.input.space = product_stream(stream);
  state.input.camera.exposure.compensation = 0.25f;
  state.input.wb.temperature.value = 20.0f;
  state.input.wb.tint.value = -10.0f;
  state.output.false_colors.enabled = monitors.false_colors;
  state.output.false_colors.scale_enabled = false;
  state.output.clipping_colors.enabled = monitors.clipping;
  if (monitors.false_colors && monitors.clipping) {
    // Thresholds that some zone colours cross, so clipping shows on the
    // false-colour picture.
    state.output.clipping_colors.low = 0.25f;
    state.output.clipping_colors.high = 0.9f;
  }
  return state;
}

TEST(Film, ProductChainMatchesTheModelOfItsStages) {
  const std::vector<Pixel> frame = test_frame();
  for (const char* stream : {"rec_709_g22", "apple_gamma", "aces_cct_ap1"})
    for (const Monitors& monitors : kMonitors) {
      SCOPED_TRACE(::testing::Message() << stream << ", " << monitors.name);
      const State state = user_state(stream, monitors);
      const std::vector<Pixel> gpu = render(state, frame);
      std::size_t zones_seen = 0;
      for (std::size_t i = 0; i < frame.size(); ++i) {
        const std::vector<Pixel> outcomes = model_chain(state, frame[i]);
        double nearest = 1e9;
        for (const Pixel& outcome : outcomes) nearest = std::min(nearest, distance(gpu[i], outcome));
        ASSERT_LE(nearest, 1e-5) << "pixel " << i % kWidth << "," << i / kWidth << " gpu " << gpu[i][0] << " "
                                 << gpu[i][1] << " " << gpu[i][2] << " " << gpu[i][3] << " model "
                                 << outcomes[0][0] << " " << outcomes[0][1] << " " << outcomes[0][2];
        zones_seen += outcomes.size();
      }
      EXPECT_GE(zones_seen, frame.size());
    }
}

// With the legend, the monitor lays it over the frame's left edge and the
// picture beyond it keeps its zones, made opaque.
TEST(Film, FalseColourLegendLeavesThePictureBesideIt) {
  const std::vector<Pixel> frame = test_frame();
  State state = user_state("aces_cct_ap1", kMonitors[1]);
  state.output.false_colors.scale_enabled = true;
  const std::vector<Pixel> with_legend = render(state, frame);
  state.output.false_colors.scale_enabled = false;
  const std::vector<Pixel> without = render(state, frame);
  bool legend_drawn = false;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::size_t x = i % kWidth;
    if (x < 5) {
      legend_drawn = legend_drawn || distance(with_legend[i], without[i]) > 1e-3;
      continue;
    }
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(with_legend[i][c], without[i][c], 1e-5) << i;
    EXPECT_EQ(with_legend[i][3], 1.0) << i;
  }
  EXPECT_TRUE(legend_drawn);
}

// Nothing included: both chains are empty and the frame is copied once.
TEST(Film, NothingIncludedCopiesTheFrame) {
  const State state = testing::nothing_included();
  Film film(shared_queue(), state, false, nullptr, nullptr, nullptr, "", kDefaultWaitUntilCompleted, "");
  EXPECT_TRUE(film.get_base()->get_items().empty());
  EXPECT_TRUE(film.get_post()->get_items().empty());
  const std::vector<Pixel> frame = test_frame();
  EXPECT_EQ(render(state, frame), frame);
}

// The output blend mixes the look with the frame the driver set as source.
TEST(Film, OutputBlendMixesWithTheFramesSource) {
  const std::vector<Pixel> frame = test_frame();
  // The product with the Output group.
  State state = testing::masked_state(ofx::kProductFeatureMask | ofx::feature::kOutput);
  state.input.space = product_stream("aces_cct_ap1");
  state.input.camera.exposure.compensation = 1.0f;
  for (const float opacity : {0.0f, 100.0f}) {
    state.output.opacity.value = opacity;
    const std::vector<Pixel> gpu = render(state, frame);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      const Pixel look = model_chain(state, frame[i]).front();
      const Pixel expected = opacity == 0.0f ? frame[i] : Pixel{look[0], look[1], look[2], frame[i][3]};
      ASSERT_LE(distance(gpu[i], expected), opacity == 0.0f ? 0.0 : 1e-5) << opacity << " pixel " << i;
    }
  }
}

}  // namespace
}  // namespace velmarin::processor
