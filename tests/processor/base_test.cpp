// The Base chain: which stages a State builds, in which order, and how
// update_state switches them.

#include "velmarin/processor/base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opencl_test_support.h"
#include "product_state.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/kernels/bloom_kernels.h"
#include "velmarin/kernels/ca_reduction.h"
#include "velmarin/kernels/film_stages.h"
#include "velmarin/gpu/clut.h"
#include "velmarin/kernels/grain_kernels.h"
#include "velmarin/kernels/halation_kernel.h"
#include "velmarin/kernels/input_stages.h"
#include "velmarin/kernels/output_stages.h"
#include "velmarin/kernels/overscan_kernel.h"
#include "velmarin/kernels/stream_transform.h"
#include "velmarin/kernels/vignette_kernel.h"
#include "velmarin/processor/stream_input.h"

namespace velmarin::processor {
namespace {

using testing::product_state;
using testing::product_stream;
using testing::shared_queue;

std::shared_ptr<Base> make_base(const State& state) {
  auto base = std::make_shared<Base>(shared_queue(), state, false, nullptr, nullptr, false, "");
  base->update_state(state);
  return base;
}

// The chain as "name enabled" entries; stream transforms as "st_in" / "st_out"
// by their direction.
std::vector<std::string> chain(const Filter& filter) {
  std::vector<std::string> entries;
  for (const Filter::Item& item : filter.get_items()) {
    std::string entry = item.kernel->get_name();
    if (const auto* stream = dynamic_cast<const StreamTransform*>(item.kernel.get()))
      entry = (stream->get_direction() == VLMR_Inverse ? "st_in " : "st_out ") + stream->get_space().id;
    entries.push_back(entry + (item.enabled ? " on" : " off") + (item.emplace ? " in place" : ""));
  }
  return entries;
}

TEST(Base, ProductStateBuildsTheInputStagesBetweenTheStreamTransforms) {
  State state = product_state();
  state.input.space = product_stream("aces_cct_ap1");
  const auto base = make_base(state);
  EXPECT_EQ(base->get_name(), "Base Filter");
  EXPECT_EQ(chain(*base), (std::vector<std::string>{"st_in aces_cct_ap1 on in place",
                                                    "kernel_velmarin_source_boost on in place",
                                                    "kernel_velmarin_camera_profile off in place",
                                                    "kernel_white_balance on in place",
                                                    "st_out aces_cct_ap1 on in place"}));
}

TEST(Base, NothingIncludedBuildsNothing) {
  EXPECT_TRUE(make_base(testing::nothing_included())->get_items().empty());
}

// SourceBoost runs only together with the camera profile stage; white balance
// and the stream transforms do not need it.
TEST(Base, WithoutTheCameraTheDeveloperStageStaysOut) {
  State state = product_state();
  state.input.camera.include = false;
  const auto base = make_base(state);
  EXPECT_EQ(base->get_source_boost(), nullptr);
  EXPECT_EQ(base->get_camera_profile(), nullptr);
  EXPECT_EQ(chain(*base), (std::vector<std::string>{"st_in rec_709_g22 on in place",
                                                    "kernel_white_balance on in place",
                                                    "st_out rec_709_g22 on in place"}));
  // The camera alone still brings the stream transforms.
  State camera_only = testing::nothing_included();
  camera_only.input.camera.include = true;
  EXPECT_EQ(chain(*make_base(camera_only)),
            (std::vector<std::string>{"st_in rec_709_g22 on in place", "st_out rec_709_g22 on in place"}));
}

// Every State include gives the stages whose code exists, at their places.
TEST(Base, FullStateKeepsTheChainOrder) {
  State state;
  state.print_options.cineon_print_space = true;
  const auto base = make_base(state);
  EXPECT_EQ(chain(*base), (std::vector<std::string>{"st_in rec_709_g22 on in place",
                                                    "kernel_velmarin_source_boost off in place",
                                                    "kernel_velmarin_camera_profile off in place",
                                                    "kernel_ca_reduction off",
                                                    "kernel_white_balance off in place",
                                                    "kernel_velmarin_film_compression off in place",
                                                    "kernel_halation_bloom_mixer off",
                                                    "kernel_vignette off in place",
                                                    "kernel_velmarin_pass off in place",
                                                    "kernel_velmarin_pass on",
                                                    "kernel_scan_grain off",
                                                    "kernel_film_print on in place",
                                                    "kernel_velmarin_clut_normalize off in place",
                                                    "kernel_velmarin_film_profile on in place",
                                                    "kernel_velmarin_film_profile off in place",
                                                    "st_in cineon_print_log on in place",
                                                    "kernel_film_expand on in place",
                                                    "kernel_color_head off in place",
                                                    "kernel_velmarin_pass off in place",
                                                    "kernel_film_saturation on in place",
                                                    "st_out rec_709_g22 on in place"}));
}

// Each film sub-state alone builds its own stages, at their places.
TEST(Base, EachFilmSubStateAloneBuildsItsStages) {
  struct Case {
    const char* name;
    void (*include)(State&);
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {"fringe reduction",
       [](State& s) {
         s.input.include = true;
         s.input.ca_reduction.include = true;
         s.input.ca_reduction.enabled = true;
       },
       {"st_in rec_709_g22 on in place", "kernel_ca_reduction on", "kernel_white_balance off in place",
        "st_out rec_709_g22 on in place"}},
      {"compression",
       [](State& s) {
         s.film_compression.include = true;
         s.film_compression.enabled = true;
       },
       {"kernel_velmarin_film_compression on in place"}},
      {"print without its medium",
       [](State& s) {
         s.print_options.include = true;
         s.print_options.print_media.include = false;
       },
       {"kernel_film_print on in place", "kernel_film_saturation on in place"}},
      {"film profile, none named: nothing to normalize for",
       [](State& s) { s.film.include = true; },
       {"kernel_velmarin_clut_normalize off in place", "kernel_velmarin_film_profile on in place"}},
      {"colour head",
       [](State& s) {
         s.print_options.color_head.include = true;
         s.print_options.color_head.enabled = true;
       },
       {"kernel_color_head on in place"}},
      {"film breath brings the colour head and the saturation",
       [](State& s) {
         s.film_breath.include = true;
         s.film_breath.enabled = true;
       },
       {"kernel_color_head on in place", "kernel_film_saturation on in place"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = testing::nothing_included();
    c.include(state);
    EXPECT_EQ(chain(*make_base(state)), c.chain);
  }
}

// The enabled flag of a film stage by its switching row.
bool enabled_of(const Base& base, const Kernel* stage) {
  for (const Filter::Item& item : base.get_items())
    if (item.kernel.get() == stage) return item.enabled;
  ADD_FAILURE() << "stage not in the chain";
  return false;
}

// The overscan stage runs in place right after the vignette, switched by its
// enabled flag (the vignette then off: the stage draws it), and the stages
// that take its gate mask subscribe: the mixer (or halation and bloom), film
// grain and the colour head.
TEST(Base, OverscanFollowsTheVignetteAndHandsItsMaskOver) {
  State state = testing::nothing_included();
  state.overscan.include = true;
  state.vignette_options.include = true;
  state.vignette_options.enabled = true;
  state.grain_options.include = true;
  state.print_options.color_head.include = true;
  struct Case {
    const char* name;
    bool halation, bloom;
    std::size_t subscribers;
  };
  for (const Case& c : {Case{"mixer", true, true, 3}, Case{"halation alone", true, false, 3},
                        Case{"neither", false, false, 2}}) {
    SCOPED_TRACE(c.name);
    State s = state;
    s.halation_options.include = c.halation;
    s.bloom_options.include = c.bloom;
    const auto base = make_base(s);
    ASSERT_NE(base->get_overscan(), nullptr);
    EXPECT_EQ(base->get_overscan()->get_subscribers().size(), c.subscribers);
    const std::vector<Filter::Item> items = base->get_items();
    std::size_t at = 0;
    while (at < items.size() && items[at].kernel != base->get_vignette()) ++at;
    ASSERT_LT(at + 1, items.size());
    EXPECT_EQ(items[at + 1].kernel, base->get_overscan());
    EXPECT_TRUE(items[at + 1].emplace);
    EXPECT_FALSE(items[at + 1].enabled);
    EXPECT_TRUE(items[at].enabled);
    s.overscan.enabled = true;
    base->update_state(s);
    EXPECT_TRUE(enabled_of(*base, base->get_overscan().get()));
    EXPECT_FALSE(enabled_of(*base, base->get_vignette().get()));
    EXPECT_TRUE(base->get_overscan()->get_state().overscan.enabled);
  }
  state.overscan.include = false;
  EXPECT_EQ(make_base(state)->get_overscan(), nullptr);
}

TEST(Base, FilmStagesSwitchByTheirRows) {
  struct Case {
    const char* name;
    void (*change)(State&);
    bool normalize, film_profile, print_profile, print, color_head;
  };
  const Case cases[] = {
      {"film and print on, normalizing profile", [](State&) {}, true, true, false, true, false},
      {"film off, print on, no print profile: nothing to normalize for",
       [](State& s) { s.film.enabled = false; }, false, false, false, true, false},
      {"film off, print profile found",
       [](State& s) {
         s.film.enabled = false;
         s.print_options.print_media.profile.is_exist = true;
       },
       true, false, true, true, false},
      {"no normalization asked", [](State& s) { s.film.profile.normalize = false; }, false, true, false, true, false},
      {"linear medium: film alone decides",
       [](State& s) {
         s.print_options.print_media.profile.id = "linear";
         s.film.enabled = false;
       },
       false, false, false, true, false},
      {"linear medium, film on, no normalization asked",
       [](State& s) {
         s.print_options.print_media.profile.id = "linear";
         s.film.profile.normalize = false;
       },
       true, true, false, true, false},
      {"print profile found", [](State& s) { s.print_options.print_media.profile.is_exist = true; }, true, true,
       true, true, false},
      {"print profile found, print off",
       [](State& s) {
         s.print_options.print_media.profile.is_exist = true;
         s.print_options.enabled = false;
       },
       true, true, false, false, false},
      {"print off, film breath on",
       [](State& s) {
         s.print_options.enabled = false;
         s.film_breath.enabled = true;
       },
       true, true, false, true, true},
      {"colour head on", [](State& s) { s.print_options.color_head.enabled = true; }, true, true, false, true,
       true},
  };
  // Cubes for any profile asked for, so that the profile stages run.
  struct Cubes : FilmProfileSource {
    FilmProfileCubes cubes;
    FilmProfileCubes get(CommandQueue, const std::string&, const std::string&, std::span<const std::uint8_t>,
                         const StreamSpace&, std::int32_t) override {
      return cubes;
    }
  };
  auto source = std::make_shared<Cubes>();
  const auto identity = std::make_shared<CLut3DIdentity>(shared_queue(), 2, true);
  source->cubes = {identity, identity, identity};
  set_film_profile_source(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    state.film_breath.include = true;
    for (states::FilmProfile* film : {&state.film, &state.print_options.print_media}) {
      film->profile.storage_dir_path = "/profiles/";
      film->profile.local_path = "stock.mlut";
    }
    c.change(state);
    const auto base = make_base(state);
    EXPECT_EQ(enabled_of(*base, base->get_film_normalize().get()), c.normalize);
    EXPECT_EQ(enabled_of(*base, base->get_film_profile().get()), c.film_profile);
    EXPECT_EQ(enabled_of(*base, base->get_print_profile().get()), c.print_profile);
    EXPECT_EQ(enabled_of(*base, base->get_film_print().get()), c.print);
    EXPECT_EQ(enabled_of(*base, base->get_film_saturation().get()), c.print);
    EXPECT_EQ(enabled_of(*base, base->get_color_head().get()), c.color_head);
  }
  set_film_profile_source(nullptr);

  // With no profile to apply the encodings stay as they are.
  {
    State state;
    const auto base = make_base(state);
    EXPECT_TRUE(base->get_film_profile()->is_pass_through());
    EXPECT_FALSE(enabled_of(*base, base->get_film_normalize().get()));
  }

  // The stages read the State of the last update.
  State state;
  state.film_compression.impact.value = 20.0f;
  state.print_options.saturation.value = 30.0f;
  const auto base = make_base(state);
  EXPECT_EQ(base->get_film_compression()->get_state().film_compression.impact.value, 20.0f);
  EXPECT_EQ(base->get_film_saturation()->get_state().print_options.saturation.value, 30.0f);
}

struct Switching {
  const char* name;
  void (*change)(State&);
  // Enabled flags of st_in, source boost, camera profile, white balance, st_out.
  std::vector<bool> enabled;
};

State without_look_tools() {
  State state = product_state();
  for (bool* enabled : {&state.input.ca_reduction.enabled, &state.expand.enabled, &state.print_options.enabled,
                        &state.print_options.color_head.enabled, &state.film.enabled, &state.grain_options.enabled,
                        &state.bloom_options.enabled, &state.halation_options.enabled,
                        &state.vignette_options.enabled, &state.film_breath.enabled})
    *enabled = false;
  return state;
}

TEST(Base, UpdateStateSwitchesTheStagesByTheTable) {
  const Switching cases[] = {
      {"default stream, no look tool: nothing to convert", [](State&) {}, {false, true, false, true, false}},
      {"another stream converts", [](State& s) { s.input.space = product_stream("dvr_wg_intermediate"); },
       {true, true, false, true, true}},
      {"a look tool converts", [](State& s) { s.expand.enabled = true; }, {true, true, false, true, true}},
      {"conversions switched off",
       [](State& s) {
         s.expand.enabled = true;
         s.input.space_active = false;
         s.output.space_active = false;
       },
       {false, true, false, true, false}},
      {"input adjustments off", [](State& s) { s.input.enabled = false; }, {false, false, false, false, false}},
      {"camera stream with its profile on",
       [](State& s) {
         s.input.space = product_stream("camera");
         s.input.camera.profile.is_exist = true;
       },
       {true, true, true, true, true}},
      {"camera stream whose profile names no readable file",
       [](State& s) { s.input.space = product_stream("camera"); }, {true, true, false, true, true}},
      {"camera stream, profile off",
       [](State& s) {
         s.input.space = product_stream("camera");
         s.input.camera.enabled = false;
         s.input.camera.profile.is_exist = true;
       },
       {true, true, false, true, true}},
  };
  for (const Switching& c : cases) {
    SCOPED_TRACE(c.name);
    State state = without_look_tools();
    c.change(state);
    const auto base = make_base(state);
    std::vector<bool> enabled;
    for (const Filter::Item& item : base->get_items()) enabled.push_back(item.enabled);
    EXPECT_EQ(enabled, c.enabled);
  }
}

// The overscan stage draws the vignette itself while it is on.
TEST(Base, TheVignetteFollowsItsSwitchUnlessOverscanIsOn) {
  for (const bool vignette : {false, true})
    for (const bool overscan : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "vignette " << vignette << " overscan " << overscan);
      State state;
      state.vignette_options.enabled = vignette;
      state.overscan.enabled = overscan;
      const auto base = make_base(state);
      ASSERT_NE(base->get_vignette(), nullptr);
      bool enabled = false;
      for (const Filter::Item& item : base->get_items())
        if (item.kernel == base->get_vignette()) enabled = item.enabled;
      EXPECT_EQ(enabled, vignette && !overscan);
      EXPECT_EQ(base->get_vignette()->get_state().vignette_options.enabled, vignette);
    }
  State without = State{};
  without.vignette_options.include = false;
  EXPECT_EQ(make_base(without)->get_vignette(), nullptr);
}

// With both halation and bloom built, the mixer runs them, and only while
// one of them is on; each alone is its own stage.
TEST(Base, HalationAndBloomRunThroughTheMixerOrAlone) {
  for (const bool halation_included : {false, true})
    for (const bool bloom_included : {false, true})
      for (const bool halation_on : {false, true})
        for (const bool bloom_on : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "included " << halation_included << bloom_included << " on "
                                            << halation_on << bloom_on);
          State state;
          state.halation_options.include = halation_included;
          state.bloom_options.include = bloom_included;
          state.halation_options.enabled = halation_on;
          state.bloom_options.enabled = bloom_on;
          const auto base = make_base(state);
          const bool both = halation_included && bloom_included;
          EXPECT_EQ(base->get_halation_bloom_mixer() != nullptr, both);
          EXPECT_EQ(base->get_halation() != nullptr, halation_included && !both);
          EXPECT_EQ(base->get_bloom() != nullptr, bloom_included && !both);
          for (const Filter::Item& item : base->get_items()) {
            if (item.kernel == base->get_halation_bloom_mixer()) {
              EXPECT_EQ(item.enabled, halation_on || bloom_on);
            }
            if (item.kernel == base->get_halation()) {
              EXPECT_EQ(item.enabled, halation_on);
            }
            if (item.kernel == base->get_bloom()) {
              EXPECT_EQ(item.enabled, bloom_on);
            }
          }
        }
}

// Type 0 is film grain, 1 scanner noise, anything else neither.
TEST(Base, TheGrainTypeChoosesTheGrainStage) {
  for (const int type : {0, 1, 2})
    for (const bool on : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " enabled " << on);
      State state;
      state.grain_options.type = type;
      state.grain_options.enabled = on;
      const auto base = make_base(state);
      bool film = false;
      bool scan = false;
      for (const Filter::Item& item : base->get_items()) {
        if (item.kernel == base->get_film_grain()) film = item.enabled;
        if (item.kernel == base->get_scan_grain()) scan = item.enabled;
      }
      EXPECT_EQ(film, on && type == 0);
      EXPECT_EQ(scan, on && type == 1);
    }
}

// update_state hands the State over and switches, but never builds: a stage
// left out at construction stays out.
TEST(Base, UpdateStateNeverAddsOrRemovesStages) {
  State state = product_state();
  state.input.camera.include = false;
  const auto base = make_base(state);
  const std::size_t count = base->get_items().size();
  base->update_state(State{});
  EXPECT_EQ(base->get_items().size(), count);
  EXPECT_EQ(base->get_source_boost(), nullptr);
  // The stages read the new State at their next launch.
  State brighter = state;
  brighter.input.wb.temperature.value = 40.0f;
  base->update_state(brighter);
  EXPECT_EQ(base->get_white_balance()->get_state().input.wb.temperature.value, 40.0f);
}

TEST(Base, PrintDecodingFollowsTheCineonSwitchAndThePrint) {
  for (const bool cineon : {false, true})
    for (const bool print : {false, true}) {
      State state;
      state.print_options.cineon_print_space = cineon;
      state.print_options.enabled = print;
      const auto base = make_base(state);
      ASSERT_NE(base->get_print_decoding(), nullptr);
      for (const Filter::Item& item : base->get_items()) {
        if (item.kernel == base->get_print_decoding()) {
          EXPECT_EQ(item.enabled, cineon && print);
        }
      }
    }
  State state;
  state.print_options.print_media.include = false;
  EXPECT_EQ(make_base(state)->get_print_decoding(), nullptr);
}

}  // namespace
}  // namespace velmarin::processor
