// The table-driven core, through a small effect whose only group is a table
// with one row of each kind.

#include "velmarin/ofx/tool_group.h"

#include <gtest/gtest.h>

#include "test_plugins.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

// coreAbsent and coreFromState are missing because their feature bit is not in the core's mask,
// and coreNeverThere because its present test always fails. coreExactMask is kept because the mask
// equals kCoreBit.
TEST(ToolGroupCore, DescribesEachKindWithDefaultsAndRangesFromTheDefaultState) {
  InProcessPlugin plugin(kCoreId);
  EXPECT_EQ(plugin.param_names(),
            (std::vector<std::string>{"main_page", "coreGroup", "coreNumber", "coreInteger", "coreChoice", "coreSwitch",
                                      "coreButton", "coreFixed", "coreAround", "coreTurned", "coreFlipped",
                                      "coreHidden", "coreExactMask", "coreDormant"}));
  // The page lists neither itself nor the group row, and it leaves out coreTurned, whose row sets
  // page_child to false.
  EXPECT_EQ(plugin.described("main_page").props.snapshot().at(kOfxParamPropPageChild).strings,
            (std::vector<std::string>{"coreNumber", "coreInteger", "coreChoice", "coreSwitch", "coreButton",
                                      "coreFixed", "coreAround", "coreFlipped", "coreHidden", "coreExactMask",
                                      "coreDormant"}));
  // GroupOpen::closed is described as 0.
  EXPECT_EQ(plugin.described("coreGroup").props.get_int(kOfxParamPropGroupOpen), 0);

  const ofxhost::PropertyStore& number = plugin.described("coreNumber").props;
  EXPECT_EQ(number.get_string(kOfxParamPropParent), "");  // no group given, none set
  // Default 100, minimum 50 and display maximum 120 are not in the row: they come from the default
  // State's white_point. The 0.1 increment is the row's own.
  EXPECT_EQ(number.get_double(kOfxParamPropDefault), 100.0);
  EXPECT_EQ(number.get_double(kOfxParamPropMin), 50.0);
  EXPECT_EQ(number.get_double(kOfxParamPropDisplayMax), 120.0);
  EXPECT_EQ(number.get_double(kOfxParamPropIncrement), 0.1);
  EXPECT_EQ(number.get_string(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
  EXPECT_EQ(number.get_string(kOfxPropLongLabel), "Number");

  const ofxhost::PropertyStore& integer = plugin.described("coreInteger").props;
  // Minimum 1 and maximum 10 are int_of's template arguments; the default 3 comes from the default
  // State.
  EXPECT_EQ(integer.get_int(kOfxParamPropDefault), 3);
  EXPECT_EQ(integer.get_int(kOfxParamPropMin), 1);
  EXPECT_EQ(integer.get_int(kOfxParamPropMax), 10);

  const ofxhost::PropertyStore& choice = plugin.described("coreChoice").props;
  // The choice default is index 0, the option First.
  EXPECT_EQ(choice.get_int(kOfxParamPropDefault), 0);
  EXPECT_EQ(choice.get_int(kOfxParamPropPersistant), 1);  // a fixed list, saved by index
  EXPECT_EQ(choice.snapshot().at(kOfxParamPropChoiceOption).strings,
            (std::vector<std::string>{"First", "Second", "Third"}));

  // On by default through the default-enabled mask, though the State says off.
  EXPECT_EQ(plugin.described("coreSwitch").props.get_int(kOfxParamPropDefault), 1);
}

TEST(ToolGroupCore, RowsSetTheirDisplayFlagsRangesAndInvertedDefaults) {
  InProcessPlugin plugin(kCoreId);
  struct Case {
    const char* name;
    const char* property;
    double value;
  };
  // coreAround is described around its State default of 50: 50 - 10 = 40 and 50 + 20 = 70.
  // coreTurned keeps its inverted range, with minimum 100 above maximum -100.
  const Case cases[] = {
      {"coreFixed", kOfxParamPropDefault, 2.0},
      {"coreFixed", kOfxParamPropMin, -5.0},
      {"coreFixed", kOfxParamPropMax, 5.0},
      {"coreFixed", kOfxParamPropIncrement, 0.5},
      {"coreFixed", kOfxParamPropAnimates, 0},
      {"coreFixed", kOfxParamPropEvaluateOnChange, 0},
      {"coreAround", kOfxParamPropDefault, 50.0},
      {"coreAround", kOfxParamPropMin, 40.0},
      {"coreAround", kOfxParamPropMax, 70.0},
      {"coreAround", kOfxParamPropSecret, 0},  // shown: the mask has its bit
      {"coreTurned", kOfxParamPropMin, 100.0},
      {"coreTurned", kOfxParamPropMax, -100.0},
      {"coreTurned", kOfxParamPropDisplayMin, 100.0},
      {"coreTurned", kOfxParamPropSecret, 1},
      {"coreFlipped", kOfxParamPropDefault, 1},  // the State's false, shown inverted
      {"coreFlipped", kOfxParamPropAnimates, 1},  // the host's default
      {"coreHidden", kOfxParamPropSecret, 1},
      {"coreExactMask", kOfxParamPropSecret, 0},
      {"coreSwitch", kOfxParamPropAnimates, 0},
      {"coreNumber", kOfxParamPropEvaluateOnChange, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.property);
    const auto props = plugin.described(c.name).props.snapshot();
    const ofxhost::Property& p = props.at(c.property);
    // Integer properties are widened to double so one table checks both kinds; each expected value
    // is exactly representable.
    const double value = p.type == ofxhost::PropertyType::Double ? p.doubles.at(0) : p.ints.at(0);
    EXPECT_EQ(value, c.value);
  }
}

TEST(ToolGroupCore, WritesEveryValueAndTheAbsentValueOfAMissingParameter) {
  InProcessPlugin plugin(kCoreId);
  auto instance = plugin.instance();
  // Values go in as the strings a saved project holds. The choice is given by its label and read
  // back as index 2.
  instance->set_value_silently("coreNumber", "60");
  instance->set_value_silently("coreInteger", "7");
  instance->set_value_silently("coreChoice", "Third");
  instance->set_value_silently("coreSwitch", "0");
  // This incoming true is overwritten by coreSwitch's 0. coreAbsent, never described, writes its
  // when_absent value 7 into range.
  State incoming;
  incoming.film_compression.enabled = true;
  const State state = effect_of<CoreEffect>(*instance).group().update_state(incoming, OFX::RenderArguments{});
  EXPECT_EQ(state.film_compression.white_point.value, 60.0f);
  // The row writes the described minimum along with the value.
  EXPECT_EQ(state.film_compression.white_point.min, 50.0f);
  EXPECT_EQ(state.film_breath.period, 7);
  EXPECT_EQ(state.expand.value.mode, 2);
  EXPECT_FALSE(state.film_compression.enabled);
  EXPECT_EQ(state.film_compression.range.value, 7.0f);
}

// A restored project or a host may hand over any value: what a row writes
// stays inside the range it was described with (either way round), and NaN
// takes the default.
TEST(ToolGroupCore, ValuesBeyondTheirRangeAreHeldToItAndNaNTakesTheDefault) {
  // One instance serves all cases. Each case sets one parameter and checks only the field that row
  // writes, starting from a fresh State.
  InProcessPlugin plugin(kCoreId);
  auto instance = plugin.instance();
  const State defaults;
  const auto white_point = [](const State& s) { return s.film_compression.white_point.value; };
  const auto period = [](const State& s) { return static_cast<float>(s.film_breath.period); };
  const auto ratio = [](const State& s) { return s.vignette_options.ratio.value; };
  const auto density = [](const State& s) { return s.film_compression.color_density.value; };
  struct Case {
    const char* name;
    const char* value;
    float (*field)(const State&);
    float expected;
  };
  // coreNumber is held to 50..120, so inf and 1e300 give 120, and coreInteger is held to 1..10.
  // coreTurned is held to its range read either way, so 1e30 gives 100 and -inf gives -100.
  // coreAround's -inf gives its default less 10, the row's lower offset.
  const Case cases[] = {
      {"coreNumber", "nan", white_point, defaults.film_compression.white_point.value},
      {"coreNumber", "inf", white_point, 120.0f},
      {"coreNumber", "-1e30", white_point, 50.0f},
      {"coreNumber", "1e300", white_point, 120.0f},
      {"coreInteger", "2147483647", period, 10.0f},
      {"coreInteger", "-2147483648", period, 1.0f},
      {"coreTurned", "1e30", ratio, 100.0f},
      {"coreTurned", "-inf", ratio, -100.0f},
      {"coreTurned", "nan", ratio, defaults.vignette_options.ratio.value},
      {"coreAround", "-inf", density, defaults.film_compression.color_density.value - 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value);
    instance->set_value_silently(c.name, c.value);
    const State state = effect_of<CoreEffect>(*instance).group().update_state(State{}, OFX::RenderArguments{});
    EXPECT_EQ(c.field(state), c.expected);
  }
}

TEST(ToolGroupCore, InvertedDormantAndStateTakenAbsentValues) {
  InProcessPlugin plugin(kCoreId);
  auto instance = plugin.instance();
  // coreFlipped is inverted: the parameter's 0 becomes legacy = true.
  instance->set_value_silently("coreFlipped", "0");
  // coreDormant's live bit is missing from the mask, so this 5 is never read and opacity keeps the
  // default State's 100.
  instance->set_value_silently("coreDormant", "5");
  // Within the fixed range -5..5, so written unchanged.
  instance->set_value_silently("coreFixed", "-4.5");
  State incoming;
  // coreFromState is not described, so its absent_from reads this max and writes 1.5 as the value.
  incoming.vignette_options.exposure.max = 1.5f;
  const State state = effect_of<CoreEffect>(*instance).group().update_state(incoming, OFX::RenderArguments{});
  EXPECT_TRUE(state.blur.legacy);
  EXPECT_EQ(state.output.opacity.value, 100.0f);  // described, never read
  EXPECT_EQ(state.film_compression.impact.value, -4.5f);
  EXPECT_EQ(state.vignette_options.exposure.value, 1.5f);  // the incoming State's max
}

TEST(ToolGroupCore, DisableTurnsItsSwitchesOffInParametersAndState) {
  InProcessPlugin plugin(kCoreId);
  auto instance = plugin.instance();
  State incoming;
  incoming.film_compression.enabled = true;
  incoming.film_breath.period = 9;
  // Only rows marked off_on_disable react. coreSwitch goes to 0 in the parameter and false in the
  // State, while period keeps the incoming 9.
  const State state =
      effect_of<CoreEffect>(*instance).group().disable(incoming, {OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}, "any");
  EXPECT_FALSE(state.film_compression.enabled);
  EXPECT_EQ(state.film_breath.period, 9);
  EXPECT_EQ(instance->param("coreSwitch").numbers, (std::vector<double>{0.0}));
}

// The support layer on a live instance: options appended with labels extend
// the hint as the descriptor's do, and defaults can be changed.
TEST(ToolGroupCore, InstanceChoicesTakeLabelledOptionsAndNewDefaults) {
  InProcessPlugin plugin(kCoreId);
  auto instance = plugin.instance();
  OFX::ChoiceParam* choice = effect_of<CoreEffect>(*instance).fetchChoiceParam("coreChoice");
  // An option appended with a label adds a line "Label: text" to the hint, after a blank line.
  choice->appendOption("Fourth", "the fourth");
  choice->appendOption("Fifth", "the fifth");
  // Without a label the option is added but the hint is untouched, hence six options but only two
  // added hint lines.
  choice->appendOption("Sixth");
  // Index 3 is the first appended option, Fourth.
  choice->setDefault(3);
  effect_of<CoreEffect>(*instance).fetchDoubleParam("coreNumber")->setDefault(75.0);
  effect_of<CoreEffect>(*instance).fetchBooleanParam("coreSwitch")->setDefault(false);
  const auto props = instance->param("coreChoice").props.snapshot();
  EXPECT_EQ(props.at(kOfxParamPropHint).strings.at(0), "A choice\n\nFourth: the fourth\nFifth: the fifth");
  EXPECT_EQ(props.at(kOfxParamPropChoiceOption).strings.size(), 6u);
  EXPECT_EQ(props.at(kOfxParamPropDefault).ints.at(0), 3);
  EXPECT_EQ(instance->param("coreNumber").props.get_double(kOfxParamPropDefault), 75.0);
  EXPECT_EQ(instance->param("coreSwitch").props.get_int(kOfxParamPropDefault), 0);
}

TEST(ToolGroupCore, UntouchedOperationsPassTheStateThrough) {
  // A bare EffectContext with empty arguments. Its base operations return the State unchanged, and
  // default_state hands back the shared default State, checked by address.
  EffectContext base({});
  State state;
  state.film_breath.period = 11;
  EXPECT_EQ(base.update_state(state, OFX::RenderArguments{}).film_breath.period, 11);
  EXPECT_EQ(base.changed_param(state, {}, "x").film_breath.period, 11);
  EXPECT_EQ(&base.default_state(), &default_state());
}

}  // namespace
}  // namespace velmarin::ofx
