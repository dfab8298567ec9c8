// The overscan and film damage stages through the all-features test bundle,
// rendered by the ofx-host tool under a test seed: a seeded render repeats
// bit for bit, the stage changes the picture, non-finite inputs render
// finite, and the gate equals a model of the chain fed the same gate pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "damage_reference.h"
#include "gate_reference.h"
#include "image_file.h"
#include "opencl_test_support.h"
#include "stream_transform_reference.h"
#include "test_plugins.h"
#include "test_support.h"
#include "velmarin/assets/gate_cache.h"
#include "velmarin/assets/gate_catalogue.h"
#include "velmarin/common/random_source.h"
#include "velmarin/kernels/film_damage_kernel.h"
#include "velmarin/kernels/gate_assembly.h"
#include "velmarin/states/state.h"

namespace velmarin::ofx {
namespace {

using namespace ofxhost::testing;

const std::filesystem::path kAllFeatures = VELMARIN_ALL_FEATURES_BUNDLE;
constexpr int kW = 64;
constexpr int kH = 36;
constexpr const char* kSeed = "20261212";
constexpr std::uint32_t kSeedValue = 20261212;

// The bundle reseeds while it loads, before its first State builds the damage
// catalogue and shuffles the sprite groups; the model process seeds alike
// before any State, so its groups are in the bundle's order.
[[maybe_unused]] const bool kCatalogueSeeded = (reseed_random_sources(kSeedValue), true);

// One render in a new ofx-host process, the bundle seeded with `seed`.
ofxhost::Frame render(const ofxhost::Frame& input, const std::vector<std::string>& settings,
                      const char* seed = kSeed) {
  const std::filesystem::path in = scratch("gate_damage_input.exr");
  const std::filesystem::path out = scratch("gate_damage_output.exr");
  ofxhost::write_image(in, input, 32);
  std::vector<std::string> args = {std::string("VELMARIN_TEST_SEED=") + seed,
                                   kOfxHostTool.string(),
                                   "render",
                                   kAllFeatures.string(),
                                   "--opencl",
                                   "--input",
                                   in.string(),
                                   "--output",
                                   out.string(),
                                   "--set",
                                   "falseColorEnabled=0",
                                   "--set",
                                   "grainEnabled=0",
                                   "--set",
                                   "precisionComputation=normal"};
  args.insert(args.end(), settings.begin(), settings.end());
  const RunResult result = run("/usr/bin/env", args);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  return ofxhost::read_image(out);
}

bool same_bits(const ofxhost::Frame& a, const ofxhost::Frame& b) {
  return a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0;
}

struct Stage {
  const char* name;
  std::vector<std::string> settings;
};

const Stage kStages[] = {
    {"overscan", {"--set", "overscanEnabled=1"}},
    {"overscan with the vignette", {"--set", "overscanEnabled=1", "--set", "vignetteEnabled=1"}},
    {"film damage", {"--set", "filmDamageEnabled=1"}},
    {"overscan and film damage", {"--set", "overscanEnabled=1", "--set", "filmDamageEnabled=1"}},
};

// The gate frames and the damage draws come from the seeded random source:
// two processes with the same seed render the same bits, and each stage
// changes the picture it is given.
TEST(AllFeaturesBundle, GateAndDamageRendersRepeatUnderASeed) {
  const ofxhost::Frame input = testing::ramp_frame(kW, kH, false);
  const ofxhost::Frame plain = render(input, {});
  for (const Stage& stage : kStages) {
    SCOPED_TRACE(stage.name);
    const ofxhost::Frame first = render(input, stage.settings);
    const ofxhost::Frame second = render(input, stage.settings);
    ASSERT_EQ(first.pixels.size(), input.pixels.size());
    EXPECT_TRUE(same_bits(first, second));
    EXPECT_FALSE(same_bits(first, plain));
  }
}

// A host without keyframe functions refuses every key deletion. Deleting
// keys is only ever a clean-up, so such a host keeps its instance, loads
// presets and renders what a host that deletes keys renders.
TEST(AllFeaturesBundle, AHostThatDeletesNoKeysRendersAsOneThatDeletesThem) {
  const ofxhost::Frame input = testing::ramp_frame(kW, kH, false);
  const auto edits = [](std::initializer_list<const char*> list) {
    std::vector<std::string> args;
    for (const char* edit : list) args.insert(args.end(), {"--edit", edit});
    return args;
  };
  const Stage cases[] = {
      {"a new instance", {}},
      {"presets chosen and lists refilled",
       edits({"grainProfileSelector=coarse", "halationProfileSelector=strong", "bloomProfileSelector=dreamy",
              "filmDamageGlobalPresetSelector=worn", "gateWeaveProfileSelector=worn",
              "filmBreathProfileSelector=unstable", "grainProfileSelector=custom", "filmBreathEnabled=1",
              "profileList=update_profiles", "overscanEnabled=1", "overscanGateSelector=film_gates_super_16mm_166"})},
  };
  for (const Stage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> refused = c.settings;
    refused.push_back("--no-keyframe-functions");
    EXPECT_TRUE(same_bits(render(input, refused), render(input, c.settings)));
  }
}

TEST(AllFeaturesBundle, GateAndDamageRenderNonFiniteInputsFinite) {
  const ofxhost::Frame input = testing::ramp_frame(kW, kH, true);
  for (const Stage& stage : kStages) {
    SCOPED_TRACE(stage.name);
    const ofxhost::Frame output = render(input, stage.settings);
    ASSERT_EQ(output.pixels.size(), input.pixels.size());
    for (const float value : output.pixels) ASSERT_TRUE(std::isfinite(value)) << value;
  }
}

reference::Picture read_back(const std::shared_ptr<TextureHolder>& texture) {
  const std::vector<float> floats = velmarin::testing::read_floats(texture);
  reference::Picture p{static_cast<int>(texture->get_width()), static_cast<int>(texture->get_height()), {}};
  for (std::size_t i = 0; i < floats.size(); i += 4)
    p.texels.push_back({floats[i], floats[i + 1], floats[i + 2], floats[i + 3]});
  return p;
}

// The gate pieces and strips a process seeded with `seed` draws first for a
// frame of kW x kH, read back: the frame, then the left strip, then the right.
reference::GatePieces drawn_pieces(std::uint32_t seed, const OverscanBundleDefinition& bundle,
                                   const states::Overscan& overscan) {
  reseed_random_sources(seed);
  const CommandQueue queue = velmarin::testing::shared_queue();
  const auto frame = velmarin::testing::make_texture(queue, kW, kH, std::vector<float>(kW * kH * 4, 0.0f));
  const std::shared_ptr<GateSource> gates = process_gate_source();
  const std::shared_ptr<OverscanSplit> gate = gates->get_gate(queue, frame->get_desc(), bundle, overscan);
  if (!gate) return {};
  const auto left = gates->get_perforation(queue, gate->left->get_desc(), bundle, overscan);
  const auto right = gates->get_perforation(queue, gate->right->get_desc(), bundle, overscan);
  if (!left || !right) return {};
  return {static_cast<int>(gate->desc.width), static_cast<int>(gate->desc.height), read_back(gate->left),
          read_back(gate->right), read_back(gate->top), read_back(gate->bottom), read_back(left->texture),
          read_back(right->texture)};
}

// The picture the film stages receive: into the working space, then the
// neutral white balance (a clamp to [0, 1]).
reference::Picture working(const ofxhost::Frame& input) {
  const StreamSpace& space = State{}.input.space;
  reference::Picture p{input.width, input.height, {}};
  for (std::size_t i = 0; i < input.pixels.size(); i += 4) {
    processor::reference::Color c{input.pixels[i], input.pixels[i + 1], input.pixels[i + 2], input.pixels[i + 3]};
    c = processor::reference::stream_transform(space, processor::reference::kInverse, 1.0, c);
    for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k], 0.0, 1.0);
    p.texels.push_back(c);
  }
  return p;
}

// A stage's model output, and the texels where it does not decide: float
// and double may land on different sides of an edge there.
struct Modelled {
  reference::Picture picture;
  std::vector<bool> undecided;
};

// The overscan stage on `picture`: moved into the gate window, the gate
// assembled from the pieces and strips the gate cache gives under `seed`,
// laid over it. Also the hole mask the stage publishes (the mask laid over
// itself: opaque, the overlay alone). Texels whose picture read falls within
// a hair of the picture's edge are undecided.
struct Framed {
  Modelled framed;
  reference::Picture mask;
};
std::optional<Framed> framed_by_gate(const reference::Picture& picture, const states::Overscan& overscan,
                                     std::uint32_t seed) {
  const auto bundle = GateRepository::find(overscan.id);
  if (!bundle) return std::nullopt;
  const reference::GatePieces pieces = drawn_pieces(seed, *bundle, overscan);
  if (pieces.width == 0) return std::nullopt;
  const OverscanLayerDefinition& layout = bundle->perforations[0];
  reference::StripLayout strips{layout.show_left, layout.show_right, overscan.exposure + bundle->exposure_offset};
  if (overscan.perforation_mode == 2) strips.left = strips.right = false;
  if (overscan.flip && strips.left != strips.right) std::swap(strips.left, strips.right);
  const reference::GateLayer layer = reference::assemble_gate(pieces, strips);
  const reference::Picture gate = reference::fitted_to_frame(layer.overlay, picture.width, picture.height);

  // The moved picture twice, its undecided texels 0 in one and 1 in the
  // other: where the two framings differ the model does not decide.
  const reference::GatePlacement p = reference::place_gate(*bundle, overscan, picture.width, picture.height);
  reference::Picture low = picture, high = picture;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const std::optional<reference::GateRgba> moved = reference::repositioned(picture, p.x, p.y, p.lens_zoom, x, y);
      const std::size_t at = static_cast<std::size_t>(y * picture.width + x);
      low.texels[at] = moved.value_or(reference::GateRgba{0, 0, 0, 0});
      high.texels[at] = moved.value_or(reference::GateRgba{1, 1, 1, 1});
    }
  Framed result{{reference::overlay_gate(low, gate), {}},
                reference::overlay_gate(low, reference::fitted_to_frame(layer.mask, picture.width, picture.height))};
  const reference::Picture check = reference::overlay_gate(high, gate);
  for (std::size_t i = 0; i < check.texels.size(); ++i)
    result.framed.undecided.push_back(result.framed.picture.texels[i] != check.texels[i]);
  return result;
}

// The film damage stage on `in`: the catalogue's sprites drawn where the
// stage's draws, replayed from random sources seeded with `seed`, put them.
Modelled damaged(const Modelled& in, const states::FilmDamage& settings, std::uint32_t seed,
                 const reference::Picture* mask = nullptr) {
  const CommandQueue queue = velmarin::testing::shared_queue();
  const std::shared_ptr<damage::SpriteSource> sprites = damage::catalogue_sprites();
  reseed_random_sources(seed);
  const std::vector<reference::DamageLaunch> launches = reference::replay_damage(
      settings, in.picture.width, in.picture.height, [&](std::uint64_t key) { return sprites->groups(key); },
      [&](std::uint64_t key, std::size_t group, std::uint64_t index) -> std::shared_ptr<const reference::Picture> {
        const std::shared_ptr<TextureHolder> texture = sprites->texture(queue, key, group, index);
        if (!texture) return nullptr;
        return std::make_shared<const reference::Picture>(read_back(texture));
      });
  Modelled out;
  out.picture = reference::draw_damage(in.picture, launches, &out.undecided, mask);
  for (std::size_t i = 0; i < in.undecided.size(); ++i)
    if (in.undecided[i]) out.undecided[i] = true;
  return out;
}

struct Comparison {
  double worst = 0.0;
  std::size_t compared = 0;
  std::size_t changed = 0;  // decided texels the model changed from `before`
};

// The largest difference of the output from the model brought back into the
// stream, over the decided texels; the output keeps the source's alpha.
Comparison compare(const ofxhost::Frame& input, const ofxhost::Frame& output, const Modelled& model,
                   const reference::Picture& before) {
  const StreamSpace& space = State{}.input.space;
  Comparison c;
  for (std::size_t i = 0; i < model.picture.texels.size(); ++i) {
    if (!model.undecided.empty() && model.undecided[i]) continue;
    ++c.compared;
    if (model.picture.texels[i] != before.texels[i]) ++c.changed;
    processor::reference::Color expected =
        processor::reference::stream_transform(space, processor::reference::kForward, 1.0, model.picture.texels[i]);
    expected[3] = input.pixels[i * 4 + 3];
    for (std::size_t k = 0; k < 4; ++k) c.worst = std::max(c.worst, std::fabs(output.pixels[i * 4 + k] - expected[k]));
  }
  return c;
}

// The overscan stage alone, under the seed, against the chain's model: the
// working picture framed by the seeded gate, back into the stream.
TEST(AllFeaturesBundle, OverscanRendersTheModelOfTheSeededGate) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    void (*change)(states::Overscan&);
  };
  const Case cases[] = {
      {"defaults", {}, [](states::Overscan&) {}},
      {"moved, flipped, positive strips, darker",
       {"--set", "overscanLensZoom=60", "--set", "overscanLensOffsetX=20", "--set", "overscanLensOffsetY=-10",
        "--set", "overscanFlip=1", "--set", "overscanPerforationType=1", "--set", "overscanExposure=-0.5"},
       [](states::Overscan& o) {
         o.lens_zoom.value = 60;
         o.offset_x.value = 20;
         o.offset_y.value = -10;
         o.flip = true;
         o.perforation_mode = 1;
         o.exposure = -0.5f;
       }},
  };
  const ofxhost::Frame input = testing::ramp_frame(kW, kH, false);
  const reference::Picture picture = working(input);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> settings = {"--set", "overscanEnabled=1"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    const ofxhost::Frame output = render(input, settings);
    ASSERT_EQ(output.pixels.size(), input.pixels.size());

    states::Overscan overscan;
    overscan.enabled = true;
    c.change(overscan);
    const std::optional<Framed> model = framed_by_gate(picture, overscan, kSeedValue);
    ASSERT_TRUE(model) << "the built-in gate is drawn";
    const Comparison result = compare(input, output, model->framed, picture);
    EXPECT_GE(result.compared, picture.texels.size() * 9 / 10);
    EXPECT_LE(result.worst, 1e-4);
  }
}

// The damage type named `name` in the State's list.
states::PatchState& damage_type(State& state, const std::string& name) {
  for (states::PatchState& type : state.film_damage.damage_types)
    if (type.name == name) return type;
  throw std::out_of_range(name);
}

// Many large sprites, half the dust negative, the count as set. The per-type
// controls act in the "Custom" profile.
const std::vector<std::string> kCrowdedDamage = {
    "--set", "filmDamageGlobalPresetSelector=custom", "--set", "filmDamageAmountJitter=0",
    "--set", "amountImpactDamageGroup=50",            "--set", "filmDamageGroupDust_amount=40",
    "--set", "filmDamageGroupDust_scale=100",         "--set", "filmDamageGroupDust_negative_balance=50",
    "--set", "filmDamageGroupHairs_amount=9",         "--set", "filmDamageGroupHairs_scale=100",
    "--set", "filmDamageGroupScratches_enabled=0"};

void crowd(State& s) {
  s.film_damage.amount_jitter = false;
  s.film_damage.total_amount.value = 50;
  damage_type(s, "Dust").amount.value = 40;
  damage_type(s, "Dust").scale.value = 100;
  damage_type(s, "Dust").negative_balance.value = 50;
  damage_type(s, "Hairs").amount.value = 9;
  damage_type(s, "Hairs").scale.value = 100;
  damage_type(s, "Scratches").enabled = false;
}

// Film damage alone, under the seed, against the chain's model: the working
// picture damaged as the replayed draws say, back into the stream (a negative
// sprite lowers the stage's alpha; the output keeps the source's). At 64 x 36
// a sprite of the 3840-texel reference covers a texel or two.
TEST(AllFeaturesBundle, FilmDamageRendersTheReplayedDraws) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    void (*change)(State&);
  };
  const Case cases[] = {
      {"defaults, amounts jittered", {}, [](State&) {}},
      {"crowded, large, half negative, no jitter", kCrowdedDamage, crowd},
  };
  const ofxhost::Frame input = testing::ramp_frame(kW, kH, false);
  const reference::Picture picture = working(input);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> settings = {"--set", "filmDamageEnabled=1"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    const ofxhost::Frame output = render(input, settings);
    ASSERT_EQ(output.pixels.size(), input.pixels.size());

    State state;
    state.film_damage.enabled = true;
    c.change(state);
    const Modelled model = damaged({picture, {}}, state.film_damage, kSeedValue);
    const Comparison result = compare(input, output, model, picture);
    EXPECT_GE(result.compared, picture.texels.size() * 9 / 10);
    EXPECT_GT(result.changed, 0u) << "the sprites show";
    EXPECT_LE(result.worst, 1e-4);
  }
}

// Both: the damage drawn over the framed picture, each sprite weighted by the
// gate's hole mask, which the overscan stage hands to the damage stage.
TEST(AllFeaturesBundle, OverscanAndFilmDamageRenderTheChainsModel) {
  const ofxhost::Frame input = testing::ramp_frame(kW, kH, false);
  std::vector<std::string> settings = {"--set", "overscanEnabled=1", "--set", "filmDamageEnabled=1"};
  settings.insert(settings.end(), kCrowdedDamage.begin(), kCrowdedDamage.end());
  const ofxhost::Frame output = render(input, settings);
  ASSERT_EQ(output.pixels.size(), input.pixels.size());

  State state;
  state.overscan.enabled = true;
  state.film_damage.enabled = true;
  crowd(state);
  const reference::Picture picture = working(input);
  const std::optional<Framed> framed = framed_by_gate(picture, state.overscan, kSeedValue);
  ASSERT_TRUE(framed);
  const Modelled model = damaged(framed->framed, state.film_damage, kSeedValue, &framed->mask);
  const Comparison result = compare(input, output, model, framed->framed.picture);
  EXPECT_GE(result.compared, picture.texels.size() * 9 / 10);
  EXPECT_GT(result.changed, 0u) << "the sprites show";
  EXPECT_LE(result.worst, 1e-4);
  // Without the mask the sprites under the strips' holes would differ.
  const Modelled unmasked = damaged(framed->framed, state.film_damage, kSeedValue);
  EXPECT_GT(compare(input, output, unmasked, framed->framed.picture).worst, 1e-3) << "the mask matters here";
}

}  // namespace
}  // namespace velmarin::ofx
