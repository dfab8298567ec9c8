// The table-driven core, through a small effect whose only group is a table
// with one row of each kind.

#include "velmarin/ofx/tool_group.h"

#include <gtest/gtest.h>

#include "test_plugins.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

TEST(ToolGroupCore, DescribesEachKindWithDefaultsAndRangesFromTheDefaultState) {
  InProcessPlugin plugin(kCoreId);
  EXPECT_EQ(plugin.param_names(), (std::vector<std::string>{"main_page", "coreGroup", "coreNumber", "coreInteger",
                                                            "coreChoice", "coreSwitch", "coreButton"}));
  EXPECT_EQ(plugin.described("main_page").props.snapshot().at(kOfxParamPropPageChild).strings,
            (std::vector<std::string>{"coreNumber", "coreInteger", "coreChoice", "coreSwitch", "coreButton"}));
  EXPECT_EQ(plugin.described("coreGroup").props.get_int(kOfxParamPropGroupOpen), 0);

  const ofxhost::PropertyStore& number = plugin.described("coreNumber").props;
  EXPECT_EQ(number.get_string(kOfxParamPropParent), "");  // no group given, none set
  EXPECT_EQ(number.get_double(kOfxParamPropDefault), 100.0);
  EXPECT_EQ(number.get_double(kOfxParamPropMin), 50.0);
  EXPECT_EQ(number.get_double(kOfxParamPropDisplayMax), 120.0);
  EXPECT_EQ(number.get_double(kOfxParamPropIncrement), 0.1);
  EXPECT_EQ(number.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
  EXPECT_EQ(number.get_string(kOfxPropLongLabel), "Number");

  const ofxhost::PropertyStore& integer = plugin.described("coreInteger").props;
  EXPECT_EQ(integer.get_int(kOfxParamPropDefault), 3);
  EXPECT_EQ(integer.get_int(kOfxParamPropMin), 1);
  EXPECT_EQ(integer.get_int(kOfxParamPropMax), 10);

  const ofxhost::PropertyStore& choice = plugin.described("coreChoice").props;
  EXPECT_EQ(choice.get_int(kOfxParamPropDefault), 0);
  EXPECT_EQ(choice.get_int(kOfxParamPropPersistant), 1);  // a fixed list, saved by index
  EXPECT_EQ(choice.snapshot().at(kOfxParamPropChoiceOption).strings,
            (std::vector<std::string>{"First", "Second", "Third"}));

  // On by default through the default-enabled mask, though the State says off.
  EXPECT_EQ(plugin.described("coreSwitch").props.get_int(kOfxParamPropDefault), 1);
}

TEST(ToolGroupCore, WritesEveryValueAndTheAbsentValueOfAMissingParameter) {
  InProcessPlugin plugin(kCoreId);
  auto instance = plugin.instance();
  instance->set_value_silently("coreNumber", "60");
  instance->set_value_silently("coreInteger", "7");
  instance->set_value_silently("coreChoice", "Third");
  instance->set_value_silently("coreSwitch", "0");
  State incoming;
  incoming.film_compression.enabled = true;
  const State state = effect_of<CoreEffect>(*instance).group().update_state(incoming, OFX::RenderArguments{});
  EXPECT_EQ(state.film_compression.white_point.value, 60.0f);
  EXPECT_EQ(state.film_compression.white_point.min, 50.0f);
  EXPECT_EQ(state.film_breath.period, 7);
  EXPECT_EQ(state.expand.value.mode, 2);
  EXPECT_FALSE(state.film_compression.enabled);
  EXPECT_EQ(state.film_compression.range.value, 7.0f);
}

TEST(ToolGroupCore, DisableTurnsItsSwitchesOffInParametersAndState) {
  InProcessPlugin plugin(kCoreId);
  auto instance = plugin.instance();
  State incoming;
  incoming.film_compression.enabled = true;
  incoming.film_breath.period = 9;
  const State state =
      effect_of<CoreEffect>(*instance).group().disable(incoming, {OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}, "any");
  EXPECT_FALSE(state.film_compression.enabled);
  EXPECT_EQ(state.film_breath.period, 9);
  EXPECT_EQ(instance->param("coreSwitch").numbers, (std::vector<double>{0.0}));
}

TEST(ToolGroupCore, UntouchedOperationsPassTheStateThrough) {
  EffectContext base({});
  State state;
  state.film_breath.period = 11;
  EXPECT_EQ(base.update_state(state, OFX::RenderArguments{}).film_breath.period, 11);
  EXPECT_EQ(base.changed_param(state, {}, "x").film_breath.period, 11);
  EXPECT_EQ(&base.default_state(), &default_state());
}

}  // namespace
}  // namespace velmarin::ofx
