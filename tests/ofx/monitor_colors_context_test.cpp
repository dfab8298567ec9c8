// The Monitor Colors group: its two switches and how they keep apart.

#include "velmarin/ofx/monitor_colors_context.h"

#include <gtest/gtest.h>

#include "test_plugins.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

// Makes a fresh instance of the product for each test and keeps a pointer to its effect.
// frame_flags runs an update as a render would and reads both switches from the State it leaves.
// params reads them from each param's first number.
class MonitorColors : public ::testing::Test {
 protected:
  void SetUp() override {
    instance = plugin.instance();
    effect = &effect_of(*instance);
  }

  // The switches as the next frame's State has them.
  std::pair<bool, bool> frame_flags() {
    effect->update_state(OFX::RenderArguments{});
    const State state = effect->get_current_state();
    return {state.output.false_colors.enabled, state.output.clipping_colors.enabled};
  }
  std::pair<bool, bool> params() {
    return {instance->param("falseColorEnabled").numbers.at(0) != 0.0,
            instance->param("clippingColorsEnabled").numbers.at(0) != 0.0};
  }

  // Declared before instance, so the instance is destroyed before the plug-in that made it.
  InProcessPlugin plugin{kProductId};
  std::unique_ptr<ofxhost::Instance> instance;
  Plugin* effect = nullptr;
};

using Flags = std::pair<bool, bool>;

TEST_F(MonitorColors, TurningOneOnTurnsTheOtherOff) {
  instance->set_value_silently("clippingColorsEnabled", "1");
  // The clipping switch is already on when the user turns false colours on, so the group writes
  // the clipping switch off.
  ASSERT_EQ(instance->edit("falseColorEnabled", "1"), kOfxStatOK);
  EXPECT_EQ(params(), Flags(true, false));
  EXPECT_EQ(frame_flags(), Flags(true, false));
  // The plug-in's own edit came back as such and was left alone.
  const auto& events = instance->events();
  // That write comes back as a plug-in edit. The flags show it was ignored and did not switch
  // false colours off in turn.
  EXPECT_NE(std::find(events.begin(), events.end(), "changed:clippingColorsEnabled:OfxChangePluginEdited"),
            events.end());

  ASSERT_EQ(instance->edit("clippingColorsEnabled", "1"), kOfxStatOK);
  EXPECT_EQ(params(), Flags(false, true));
  EXPECT_EQ(frame_flags(), Flags(false, true));
}

// Both switches can be on together when they arrive as restored values, since only a user edit
// makes one switch act on the other.
TEST_F(MonitorColors, BothOnStayOnUntilTheUserEditsOne) {
  // As a host may restore them.
  instance = plugin.instance(make_frame(8, 4), {{"falseColorEnabled", "1"}, {"clippingColorsEnabled", "1"}});
  effect = &effect_of(*instance);
  EXPECT_EQ(frame_flags(), Flags(true, true));
  // Only the other switch is looked at, so switching one off switches both off.
  ASSERT_EQ(instance->edit("falseColorEnabled", "0"), kOfxStatOK);
  EXPECT_EQ(params(), Flags(false, false));
  EXPECT_EQ(frame_flags(), Flags(false, false));
}

TEST_F(MonitorColors, ChangesNotMadeByTheUserTouchNothing) {
  instance->set_value_silently("falseColorEnabled", "1");
  instance->set_value_silently("clippingColorsEnabled", "1");
  // Neither a plug-in edit nor a time change of one switch alters the other: both stay on.
  for (const OFX::InstanceChangeReason reason : {OFX::eChangePluginEdit, OFX::eChangeTime}) {
    effect->changedParam({reason, 0.0, {1.0, 1.0}}, "falseColorEnabled");
    EXPECT_EQ(params(), Flags(true, true)) << reason;
  }
}

// The product's default-enabled mask opens the group. False colours are described as off by
// default and not animating.
TEST_F(MonitorColors, GroupIsOpenOnlyForTheMonitoringDefaultMask) {
  EXPECT_EQ(plugin.described("falseColorGroup").props.get_int(kOfxParamPropGroupOpen), 1);
  const ofxhost::PropertyStore& false_colors = plugin.described("falseColorEnabled").props;
  EXPECT_EQ(false_colors.get_string(kOfxPropShortLabel), "Check False Colors");
  EXPECT_EQ(false_colors.get_int(kOfxParamPropDefault), 0);
  EXPECT_EQ(false_colors.get_int(kOfxParamPropAnimates), 0);
}

TEST(MonitorColorsVariant, DefaultEnabledMaskOtherThanTheProductsClosesTheGroup) {
  InProcessPlugin plugin(kDefringeId);  // default-enabled kDefringeDefaultEnabledMask
  EXPECT_EQ(plugin.described("falseColorGroup").props.get_int(kOfxParamPropGroupOpen), 0);
}

// A group built without its last two pointers has no params to read. update_state hands back the
// switches it receives, and disable still clears both of them.
TEST(MonitorColorsWithoutParams, DisableStillWritesBothOffAndUpdatesLeaveTheState) {
  MonitorColorsContext group({kProductFeatureMask, kProductDefaultEnabledMask, nullptr, nullptr});
  State state;
  state.output.false_colors.enabled = true;
  state.output.clipping_colors.enabled = true;
  const State updated = group.update_state(state, OFX::RenderArguments{});
  EXPECT_TRUE(updated.output.false_colors.enabled);
  EXPECT_TRUE(updated.output.clipping_colors.enabled);
  const State disabled = group.disable(state, {OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}, "allDisableButton");
  EXPECT_FALSE(disabled.output.false_colors.enabled);
  EXPECT_FALSE(disabled.output.clipping_colors.enabled);
}

}  // namespace
}  // namespace velmarin::ofx
