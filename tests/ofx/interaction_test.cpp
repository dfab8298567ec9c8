// The effect instance: its groups, its States and its reaction to changes.

#include "velmarin/ofx/interaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "test_plugins.h"
#include "velmarin/ofx/film_damage_context.h"
#include "velmarin/ofx/film_profile_groups.h"
#include "velmarin/ofx/film_table_groups.h"
#include "velmarin/ofx/input_context.h"
#include "velmarin/ofx/monitor_colors_context.h"
#include "velmarin/ofx/overscan_context.h"
#include "velmarin/ofx/preset_groups.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

TEST(Interaction, ProductChainHoldsInputFirstAndMonitorColorsSixteenth) {
  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  const auto& chain = effect_of(*instance).get_tool_groups();
  ASSERT_EQ(chain.size(), 18u);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i == 0) {
      EXPECT_NE(dynamic_cast<InputContext*>(chain[i].get()), nullptr);
    } else if (i == 15) {
      EXPECT_NE(dynamic_cast<MonitorColorsContext*>(chain[i].get()), nullptr);
    } else {
      EXPECT_EQ(chain[i], nullptr) << i;
    }
  }
}

// With every feature bit, the eighteen groups describe their params in one
// fixed order and update the State in another (the overscan before the
// vignette, which turns its centre with the strip).
TEST(Interaction, EveryGroupDescribesAndUpdatesInItsFixedOrder) {
  struct Group {
    std::type_index type;
    const char* group_param;  // its first group param
    std::size_t chain;        // its place in the update chain, from 1
  };
  // In describing order.
  const Group groups[] = {
      {typeid(InputContext), "inputGroup", 1},
      {typeid(FilmProfileContext), "profilesGroup", 2},
      {typeid(FilmCompressionContext), "filmCompressionGroup", 3},
      {typeid(FilmExpandContext), "expandGroup", 4},
      {typeid(FilmPrintContext), "printCorrectionGroup", 5},
      {typeid(GrainContext), "grainGroup", 8},
      {typeid(HalationContext), "halationGroup", 6},
      {typeid(BloomContext), "bloomGroup", 7},
      {typeid(FilmDamageContext), "filmDamageGroup", 10},
      {typeid(FilmBreathContext), "filmBreath", 9},
      {typeid(GateWeaveContext), "gateWeave", 11},
      {typeid(OverscanContext), "overscanName", 12},
      {typeid(VignetteContext), "vignetteGroup", 13},
      {typeid(MonitorColorsContext), "falseColorGroup", 16},
      {typeid(OutputContext), "outputGroup", 17},
      {typeid(ExportContext), "exportGroup", 18},
      {typeid(BlurContext), "blurGroup", 14},
      {typeid(ColorCheckerContext), "cc_Group", 15},
  };
  InProcessPlugin plugin(kAllFeaturesId);
  std::vector<std::string> expected_params;
  for (const Group& group : groups) expected_params.push_back(group.group_param);
  std::vector<std::string> described;
  for (const std::string& name : plugin.param_names()) {
    if (std::ranges::find(expected_params, name) != expected_params.end()) described.push_back(name);
  }
  EXPECT_EQ(described, expected_params);

  auto instance = plugin.instance();
  const auto& chain = effect_of(*instance).get_tool_groups();
  ASSERT_EQ(chain.size(), std::size(groups));
  for (const Group& group : groups) {
    SCOPED_TRACE(group.group_param);
    const auto& member = chain.at(group.chain - 1);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(std::type_index(typeid(*member)), group.type);
  }
}

TEST(Interaction, NewInstanceStateCarriesTheProductsStagesAndPrecision) {
  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  const State state = effect_of(*instance).get_current_state();
  EXPECT_TRUE(state.input.enabled);
  EXPECT_TRUE(state.input.camera.include);
  EXPECT_FALSE(state.input.ca_reduction.include);
  EXPECT_TRUE(state.output.false_colors.include);
  EXPECT_FALSE(state.film.include);
  EXPECT_FALSE(state.print_options.include);
  EXPECT_TRUE(state.input.precision_half);
}

TEST(Interaction, PrecisionFollowsTheQualityChoice) {
  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  Plugin& effect = effect_of(*instance);
  ASSERT_EQ(instance->edit("precisionComputation", "normal"), kOfxStatOK);
  EXPECT_FALSE(effect.get_current_state().input.precision_half);
  EXPECT_FALSE(effect.is_precision_half());
  ASSERT_EQ(instance->edit("precisionComputation", "half"), kOfxStatOK);
  EXPECT_TRUE(effect.get_current_state().input.precision_half);
}

// The instance reads the choice when it is made: a value restored from a
// project must be in place by then, and no change action follows for it.
TEST(Interaction, ARestoredQualityIsThePrecisionFromCreationOn) {
  InProcessPlugin plugin(kProductId);
  for (const auto& [restored, half] : {std::pair{"normal", false}, std::pair{"half", true}}) {
    SCOPED_TRACE(restored);
    auto instance = plugin.instance(make_frame(8, 4), {{"precisionComputation", restored}});
    EXPECT_EQ(effect_of(*instance).get_current_state().input.precision_half, half);
    EXPECT_TRUE(instance->events().empty());
  }
}

TEST(Interaction, DisableAllActsOnUserPressesOnly) {
  InProcessPlugin plugin(kDefringeId);
  auto instance = plugin.instance();
  Plugin& effect = effect_of(*instance);
  instance->set_value_silently("falseColorEnabled", "1");
  instance->set_value_silently("inputEnabled", "1");

  // The button's name arriving as the plug-in's own change disables nothing.
  effect.changedParam({OFX::eChangePluginEdit, 0.0, {1.0, 1.0}}, "allDisableButton");
  EXPECT_EQ(instance->param("falseColorEnabled").numbers, (std::vector<double>{1.0}));
  EXPECT_EQ(instance->param("inputEnabled").numbers, (std::vector<double>{1.0}));

  ASSERT_EQ(instance->press("allDisableButton"), kOfxStatOK);
  EXPECT_EQ(instance->param("falseColorEnabled").numbers, (std::vector<double>{0.0}));
  EXPECT_EQ(instance->param("inputEnabled").numbers, (std::vector<double>{0.0}));
  const State state = effect.get_current_state();
  EXPECT_FALSE(state.output.false_colors.enabled);
  EXPECT_FALSE(state.input.ca_reduction.enabled);
}

// Making an instance and editing its lists refill string choices, which
// cannot animate: they have no keys, so the host is not asked to delete any,
// and a host without keyframe functions keeps the instance.
TEST(Interaction, ParamsThatCannotAnimateHaveNoKeysToDelete) {
  for (const bool keyframe_functions : {true, false}) {
    SCOPED_TRACE(keyframe_functions ? "host with keyframe functions" : "host without them");
    ofxhost::HostOptions options;
    options.keyframe_functions = keyframe_functions;
    InProcessPlugin plugin(kAllFeaturesId, options);
    std::unique_ptr<ofxhost::Instance> instance;
    ASSERT_NO_THROW(instance = plugin.instance());
    for (const auto& [name, value] : {std::pair{"profileList", "update_profiles"},
                                      std::pair{"overscanGateSelector", "film_gates_super_16mm_166"},
                                      std::pair{"grainProfileSelector", "custom"}}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(instance->edit(name, value), kOfxStatOK);
    }
    EXPECT_EQ(std::ranges::count_if(instance->events(),
                                    [](const std::string& event) { return event.starts_with("keysDeleted:"); }),
              0);
    EXPECT_NO_THROW(effect_of(*instance).update_state(render_at(0.0)));
    EXPECT_TRUE(plugin.messages_of_type(kOfxMessageError).empty());
  }
}

}  // namespace
}  // namespace velmarin::ofx
