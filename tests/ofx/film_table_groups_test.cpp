// The film groups that are tables: their description through the all-features
// test bundle, the State each writes, their reactions to changes, the
// disable-all button and a reopened project.

#include "velmarin/ofx/film_table_groups.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "image_file.h"
#include "stage_reference.h"
#include "test_plugins.h"
#include "test_support.h"

namespace velmarin::ofx {
namespace {

using namespace testing;
using nlohmann::json;
using ofxhost::testing::run;
using ofxhost::testing::scratch;

// Checks the film table groups of the all-features test plug-in in three ways. First, it describes
// the bundle through the host tool and matches every parameter against the table below. Second, it
// builds groups over in-process instances and checks the State that update_state or changed_param
// writes from seeded parameters and an incoming State. Third, it renders frames through the host
// tool and compares them, where a double model exists, with the reference models. The bundle path
// comes from a build-time definition, and the render tests share two scratch image files that each
// run overwrites.
const std::filesystem::path kAllFeaturesBundle = VELMARIN_ALL_FEATURES_BUNDLE;

// The description of the seven table groups and the two motion groups with
// presets (film breath, gate weave), in describing order, each parameter with
// the properties a host reads. A value of null: the property is not set.
const char* const kDescribed = R"table([
  {"name": "filmCompressionGroup", "type": "OfxParamTypeGroup", "label": "Film Compression",
   "shortLabel": "Film Compression", "longLabel": "Processing Film Compression", "hint": "Film Compression",
   "parent": "", "flags": {"open": false, "secret": false}},
  {"name": "compressionLevel", "type": "OfxParamTypeDouble", "label": "Impact", "shortLabel": "Impact",
   "longLabel": "Impact", "hint": "Impact", "parent": "filmCompressionGroup", "default": 60.0, "min": 0.0,
   "max": 100.0, "displayMin": 0.0, "displayMax": 100.0, "increment": 0.1, "doubleType": "OfxParamDoubleTypeScale",
   "flags": {"animates": true, "persistent": true, "evaluateOnChange": true, "secret": false}},
  {"name": "compressionWhitePoint", "type": "OfxParamTypeDouble", "label": "White Point", "hint": "White Point",
   "parent": "filmCompressionGroup", "default": 100.0, "min": 50.0, "max": 120.0, "displayMin": 50.0,
   "displayMax": 120.0, "increment": 0.1, "flags": {"animates": true, "evaluateOnChange": true}},
  {"name": "compressionToneRange", "type": "OfxParamTypeDouble", "label": "Tonal Range", "hint": "Tonal Range",
   "parent": "filmCompressionGroup", "default": 30.0, "min": 0.0, "max": 100.0, "increment": 0.1},
  {"name": "compressionPreserveSaturation", "type": "OfxParamTypeDouble", "label": "Color Density",
   "hint": "Color Density", "parent": "filmCompressionGroup", "default": 50.0, "min": 0.0, "max": 100.0,
   "increment": 0.1},
  {"name": "filmCompressionGroupEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "shortLabel": "Enabled",
   "longLabel": "Enabled", "hint": "", "parent": "filmCompressionGroup", "default": 0,
   "flags": {"animates": false, "persistent": true, "evaluateOnChange": true, "secret": false}},

  {"name": "expandGroup", "type": "OfxParamTypeGroup", "label": "Expand", "shortLabel": "Expand",
   "longLabel": "Expand", "hint": "Expand", "parent": "", "flags": {"open": true}},
  {"name": "blackPoint", "type": "OfxParamTypeDouble", "label": "Black Point", "hint": "Apply black point correction",
   "parent": "expandGroup", "default": 0.0, "min": -20.0, "max": 30.0, "displayMin": -20.0, "displayMax": 30.0,
   "increment": 1.0, "flags": {"animates": true, "evaluateOnChange": true}},
  {"name": "whitePoint", "type": "OfxParamTypeDouble", "label": "White Point", "hint": "Apply white point correction",
   "parent": "expandGroup", "default": 100.0, "min": 30.0, "max": 120.0, "increment": 1.0},
  {"name": "colorMode", "type": "OfxParamTypeChoice", "label": "Color Mode", "shortLabel": "Color Mode",
   "hint": "Choose Expanding Color Mode\n\nNormal: Normal\nLuma: Luma", "parent": "expandGroup", "default": 0,
   "options": [{"id": 0, "text": "Normal"}, {"id": 1, "text": "Luma"}],
   "flags": {"animates": false, "persistent": true, "evaluateOnChange": true, "secret": false}},
  {"name": "expandEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "parent": "expandGroup", "default": 1,
   "flags": {"animates": false, "evaluateOnChange": true}},

  {"name": "filmBreath", "type": "OfxParamTypeGroup", "label": "Film Breath", "shortLabel": "Film Breath",
   "longLabel": "Film Breath", "hint": "Film Breath", "parent": ""},
  {"name": "filmBreathProfileSelector", "type": "OfxParamTypeStrChoice", "label": "Profile", "shortLabel": "Profile",
   "longLabel": "Profile", "hint": "Choose Film Breath profile", "parent": "filmBreath", "options": [],
   "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "filmBreathPeriod", "type": "OfxParamTypeInteger", "label": "Period", "shortLabel": "Period",
   "longLabel": "Period", "hint": "Breath Duration In Frames", "parent": "filmBreath", "default": 3, "min": 1,
   "max": 120, "displayMin": 1, "displayMax": 120, "flags": {"animates": true, "evaluateOnChange": true}},
  {"name": "filmBreathExposure", "type": "OfxParamTypeDouble", "label": "Exposure", "shortLabel": "Exposure",
   "longLabel": "Exposure", "hint": "Exposure Breath", "parent": "filmBreath", "default": 10.0, "min": 0.0,
   "max": 100.0, "displayMin": 0.0, "displayMax": 100.0, "increment": 1.0, "doubleType": "OfxParamDoubleTypeScale",
   "flags": {"animates": true, "evaluateOnChange": true}},
  {"name": "filmBreathContrast", "type": "OfxParamTypeDouble", "label": "Tonal Contrast",
   "longLabel": "Tonal Contrast", "hint": "Tonal Contrast Breath", "parent": "filmBreath", "default": 10.0,
   "min": 0.0, "max": 100.0, "increment": 1.0},
  {"name": "filmBreathColor", "type": "OfxParamTypeDouble", "label": "Color", "longLabel": "Color",
   "hint": "Color Breath", "parent": "filmBreath", "default": 10.0, "min": 0.0, "max": 100.0, "increment": 1.0},
  {"name": "filmBreathImpact", "type": "OfxParamTypeDouble", "label": "Impact", "longLabel": "Impact",
   "hint": "Total Impact Breath", "parent": "filmBreath", "default": 100.0, "min": 0.0, "max": 100.0,
   "increment": 1.0},
  {"name": "filmBreathEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "shortLabel": "Enabled",
   "longLabel": "Enabled", "hint": "", "parent": "filmBreath", "default": 0,
   "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "filmBreathPresetBase", "type": "OfxParamTypeString", "parent": "filmBreath", "default": "",
   "flags": {"secret": true, "persistent": true, "animates": false}},

  {"name": "gateWeave", "type": "OfxParamTypeGroup", "label": "Gate Weave", "shortLabel": "Gate Weave",
   "longLabel": "Gate Weave", "hint": "Gate Weave", "parent": ""},
  {"name": "gateWeaveProfileSelector", "type": "OfxParamTypeStrChoice", "label": "Profile", "shortLabel": "Profile",
   "longLabel": "Profile", "hint": "Choose Gate Weave profile", "parent": "gateWeave", "options": [],
   "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "gateWeavePeriod", "type": "OfxParamTypeInteger", "label": "Period", "shortLabel": "Period",
   "longLabel": "Period", "hint": "Gate Weave Duration In Frames", "parent": "gateWeave", "default": 3, "min": 1,
   "max": 120, "displayMin": 1, "displayMax": 120, "flags": {"animates": true, "evaluateOnChange": true}},
  {"name": "gateWeaveOffset_x", "type": "OfxParamTypeDouble", "label": "Translation X",
   "shortLabel": "Translation X", "longLabel": "Translation X", "hint": "Horizontal translation Gate Weave Impact",
   "parent": "gateWeave", "default": 10.0, "min": 0.0, "max": 100.0, "displayMin": 0.0, "displayMax": 100.0,
   "increment": 1.0, "doubleType": "OfxParamDoubleTypeScale", "flags": {"animates": true, "evaluateOnChange": true}},
  {"name": "gateWeaveOffset_y", "type": "OfxParamTypeDouble", "label": "Translation Y",
   "longLabel": "Translation Y", "hint": "Vertical translation Gate Weave Impact", "parent": "gateWeave",
   "default": 10.0, "min": 0.0, "max": 100.0, "increment": 1.0},
  {"name": "gateWeaveRotate", "type": "OfxParamTypeDouble", "label": "Rotation", "longLabel": "Rotation",
   "hint": "Rotation Gate Weave Impact", "parent": "gateWeave", "default": 5.0, "min": 0.0, "max": 100.0,
   "increment": 1.0},
  {"name": "gateWeaveImpact", "type": "OfxParamTypeDouble", "label": "Impact", "longLabel": "Impact",
   "hint": "Total Impact Gate Weave", "parent": "gateWeave", "default": 100.0, "min": 0.0, "max": 100.0,
   "increment": 1.0},
  {"name": "gateWeaveKeepSize", "type": "OfxParamTypeBoolean", "label": "Auto Zoom",
   "shortLabel": "Zoom and Keep Source Size", "longLabel": "Zoom and Keep Source Size", "hint": "",
   "parent": "gateWeave", "default": 1, "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "gateWeaveEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "shortLabel": "Enabled",
   "longLabel": "Enabled", "hint": "", "parent": "gateWeave", "default": 0,
   "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "gateWeavePresetBase", "type": "OfxParamTypeString", "parent": "gateWeave", "default": "",
   "flags": {"secret": true, "persistent": true, "animates": false}},

  {"name": "vignetteGroup", "type": "OfxParamTypeGroup", "label": "Vignette", "shortLabel": "Vignette",
   "longLabel": "Vignette", "hint": "Vignette", "parent": "", "flags": {"secret": false}},
  {"name": "vignetteExposure", "type": "OfxParamTypeDouble", "label": "Exposure", "hint": "Apply Vignette Exposure",
   "parent": "vignetteGroup", "default": -0.25, "min": -2.0, "max": 2.0, "displayMin": -2.0, "displayMax": 2.0,
   "increment": 1.0, "doubleType": "OfxParamDoubleTypeScale", "flags": {"evaluateOnChange": true}},
  {"name": "vignetteGradientSize", "type": "OfxParamTypeDouble", "label": "Size", "hint": "Apply Vignette Size",
   "parent": "vignetteGroup", "default": 50.0, "min": 0.0, "max": 100.0, "increment": 1.0},
  {"name": "vignetteGradientFeather", "type": "OfxParamTypeDouble", "label": "Feather",
   "hint": "Apply Vignette Feather", "parent": "vignetteGroup", "default": 100.0, "min": 0.0, "max": 100.0,
   "increment": 1.0},
  {"name": "vignettePositionInteraction", "type": "OfxParamTypeBoolean", "label": "Interaction",
   "parent": "vignetteGroup", "default": 0, "flags": {"secret": true, "evaluateOnChange": true, "animates": true}},
  {"name": "vignetteRatio", "type": "OfxParamTypeDouble", "label": "Aspect Ratio",
   "hint": "Apply Vignette Aspect Ratio", "parent": "vignetteGroup", "default": 0.0, "min": -100.0, "max": 100.0,
   "increment": 1.0},
  {"name": "vignettePosition", "type": "OfxParamTypeDouble2D", "label": "Center",
   "hint": "Position of Vignette Center", "parent": "vignetteGroup", "default": [0.0, 0.0],
   "doubleType": "OfxParamDoubleTypeXYAbsolute", "flags": {"useHostOverlayHandle": false, "secret": false},
   "properties": {"OfxParamPropDefaultCoordinateSystem": ["OfxParamCoordinatesNormalised"]}},
  {"name": "vignetteMaskMode", "type": "OfxParamTypeBoolean", "label": "Mask Mode", "parent": "vignetteGroup",
   "default": 0, "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "vignetteEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "parent": "vignetteGroup",
   "default": 0, "flags": {"animates": false, "evaluateOnChange": true}},

  {"name": "outputGroup", "type": "OfxParamTypeGroup", "label": "Output", "shortLabel": "Output",
   "longLabel": "Output", "hint": "Output Group", "parent": "", "flags": {"open": false}},
  {"name": "outputImpact", "type": "OfxParamTypeDouble", "label": "Total Impact", "shortLabel": "Total Impact",
   "hint": "Apply global film impact correction", "parent": "outputGroup", "default": 100.0, "min": 0.0,
   "max": 100.0, "displayMin": 0.0, "displayMax": 100.0, "increment": 1.0,
   "doubleType": "OfxParamDoubleTypeScale", "flags": {"animates": true, "persistent": true, "evaluateOnChange": true}},

  {"name": "exportGroup", "type": "OfxParamTypeGroup", "label": "LUT Generator", "hint": "LUT Generator Group",
   "parent": "", "flags": {"open": false}},
  {"name": "exportDisableInputTransform", "type": "OfxParamTypeBoolean", "label": "Disable Input Transform",
   "longLabel": "Disable Input Transform", "parent": "exportGroup", "default": 0,
   "flags": {"animates": false, "evaluateOnChange": false}},
  {"name": "sizeSelector", "type": "OfxParamTypeChoice", "label": "LUT Size",
   "hint": "LUT Size\n\nSmall (17x17x17): Small (17x17x17)\nNormal (33x33x33): Normal (33x33x33)",
   "parent": "exportGroup", "default": 1,
   "options": [{"id": 0, "text": "Small (17x17x17)"}, {"id": 1, "text": "Normal (33x33x33)"}],
   "flags": {"animates": false, "persistent": true, "evaluateOnChange": false}},
  {"name": "exportButton", "type": "OfxParamTypePushButton", "label": "Export LUT", "shortLabel": "Export LUT",
   "hint": "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects).",
   "parent": "exportGroup"},

  {"name": "blurGroup", "type": "OfxParamTypeGroup", "label": "Blur", "longLabel": "Blur", "hint": "Blur",
   "parent": "", "flags": {"open": true}},
  {"name": "blurRRadius", "type": "OfxParamTypeDouble", "label": "Red Radius", "hint": "Apply Blur Red Channel",
   "parent": "blurGroup", "default": 4.0, "min": 0.0, "max": 120.0, "displayMax": 120.0, "increment": 1.0,
   "flags": {"evaluateOnChange": true}},
  {"name": "blurGRadius", "type": "OfxParamTypeDouble", "label": "Green Radius", "hint": "Apply Blur Green Channel",
   "parent": "blurGroup", "default": 4.0, "min": 0.0, "max": 120.0, "increment": 1.0},
  {"name": "blurBRadius", "type": "OfxParamTypeDouble", "label": "Blue Radius", "hint": "Apply Blur Blue Channel",
   "parent": "blurGroup", "default": 4.0, "min": 0.0, "max": 120.0, "increment": 1.0},
  {"name": "blurGang", "type": "OfxParamTypeBoolean", "label": "Gang", "parent": "blurGroup", "default": 1,
   "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "blurEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "parent": "blurGroup", "default": 0,
   "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "blurLegacy", "type": "OfxParamTypeBoolean", "label": "Legacy", "parent": "blurGroup", "default": 0,
   "flags": {"animates": false, "evaluateOnChange": true}},

  {"name": "cc_Group", "type": "OfxParamTypeGroup", "label": "Color Checker Generator",
   "longLabel": "Color Checker Generator", "hint": "Color Checker Group", "parent": "", "flags": {"open": true}},
  {"name": "cc_Selector", "type": "OfxParamTypeStrChoice", "label": "CC Type", "hint": "CC Type",
   "parent": "cc_Group", "default": "sg140",
   "options": [{"id": "sg140", "text": "SG140, R0 (Trelm Lab)"}, {"id": "sg96", "text": "SG96, R0 (Trelm Lab)"},
               {"id": "cc24", "text": "CC24 Passport"}],
   "flags": {"animates": false, "persistent": true, "evaluateOnChange": true}},
  {"name": "cc_Enabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "parent": "cc_Group", "default": 0,
   "flags": {"animates": false, "evaluateOnChange": true}}
])table";

// Every key of `expected` as `actual` has it; null: absent or null.
void expect_subset(const json& expected, const json& actual, const std::string& path) {
  // Only keys present in `expected` are checked, so properties the host reports beyond the table
  // are ignored. A nested object such as "flags" is compared key by key, not whole. Arrays such as
  // "options" or a 2D "default" fall to the equality below and must match exactly, order included.
  for (const auto& [key, value] : expected.items()) {
    SCOPED_TRACE(path + "." + key);
    // A key the actual parameter lacks reads as a null json, so a null in the table matches both
    // an absent and an explicitly null property.
    const json found = actual.contains(key) ? actual.at(key) : json();
    // An expected object whose actual counterpart is missing is compared whole against null below,
    // so that case fails rather than recursing into nothing.
    if (value.is_object() && !found.is_null()) {
      expect_subset(value, found, path + "." + key);
    } else {
      EXPECT_EQ(found, value);
    }
  }
}

// Runs the host tool's describe verb on the bundle with JSON output and returns the first entry of
// its "plugins" array. The exit code is checked without stopping, so its stderr is reported next
// to any later failure.
json describe_all_features() {
  const auto result = run(ofxhost::testing::kOfxHostTool, {"describe", kAllFeaturesBundle.string(), "--json"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return json::parse(result.out).at("plugins").at(0);
}

// Compares the described parameters of the groups against kDescribed: their names, their relative
// order among all the effect's parameters, every property the table lists, and their order as
// children of main_page.
TEST(FilmTableGroups, TheTestBundleDescribesTheTableAndMotionGroupsInOrderWithEveryProperty) {
  const json plugin = describe_all_features();
  EXPECT_EQ(plugin.at("identifier"), "org.velmarin.test.all-features.v7");
  const json expected = json::parse(kDescribed);
  // The set of table names filters the bundle's full parameter list, which also holds parameters
  // of groups this test does not cover.
  std::set<std::string> names;
  for (const json& row : expected) names.insert(row.at("name").get<std::string>());

  // The groups' parameters, in the order described, among all the effect's.
  std::vector<json> described;
  std::vector<std::string> page_children;
  // One pass in description order collects both the matching parameters and, from the page
  // parameter named main_page, the children that belong to the table.
  for (const json& param : plugin.at("parameters")) {
    if (names.contains(param.at("name").get<std::string>())) described.push_back(param);
    if (param.at("name") == "main_page") {
      for (const json& child : param.at("children")) {
        if (names.contains(child.get<std::string>())) page_children.push_back(child);
      }
    }
  }
  // Fatal, so the index loop below never reads past the end of `described` when the bundle omits
  // or adds one of the table's parameters.
  ASSERT_EQ(described.size(), expected.size());
  std::vector<std::string> expected_children;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string name = expected[i].at("name");
    SCOPED_TRACE(name);
    EXPECT_EQ(described[i].at("name"), name);
    expect_subset(expected[i], described[i], name);
    // Group parameters are not expected among the page's children, so only the non-group names
    // make up the expected child list.
    if (expected[i].at("type") != "OfxParamTypeGroup") expected_children.push_back(name);
  }
  // Every parameter but the groups is a page child, in the order described.
  EXPECT_EQ(page_children, expected_children);
}

// Switches whose default a bit of the default-enabled mask changes: the
// product's mask and one with every bit.
TEST(FilmTableGroups, SwitchDefaultsFollowTheirGroupsBitOrTheStateAlone) {
  // One switch with its expected default under two plug-ins: product_mask under kAllFeaturesId,
  // which carries the product's default-enabled mask, and every_bit under kAllEnabledId, whose
  // mask has every bit set.
  struct Case {
    const char* name;
    int product_mask;
    int every_bit;
  };
  // A switch whose default is 0 under both plug-ins takes it from the State alone. One that is 1
  // under both has it on in the State. A switch that flips from 0 to 1 follows its group's bit.
  const Case cases[] = {
      {"filmCompressionGroupEnabled", 0, 0},  // the State alone
      {"expandEnabled", 1, 1},                // the State has it on
      {"vignetteEnabled", 0, 1},
      {"blurEnabled", 0, 1},  // its bit among others is enough
      {"cc_Enabled", 0, 0},   // the State alone
      {"blurGang", 1, 1},
  };
  std::vector<int> product_mask;
  std::vector<int> every_bit;
  std::vector<int> expected_product_mask;
  std::vector<int> expected_every_bit;
  // Building whole expected vectors lets one comparison report all six defaults on a mismatch,
  // rather than stopping at the first.
  for (const Case& c : cases) {
    expected_product_mask.push_back(c.product_mask);
    expected_every_bit.push_back(c.every_bit);
  }
  {
    // Each plugin lives only inside its own block, so the two plug-ins are never loaded at the
    // same time.
    InProcessPlugin plugin(kAllFeaturesId);
    // Reads the integer default straight from the described parameter's property set, as a host
    // would before any instance exists.
    for (const Case& c : cases) product_mask.push_back(plugin.described(c.name).props.get_int(kOfxParamPropDefault));
  }
  {
    InProcessPlugin plugin(kAllEnabledId);
    for (const Case& c : cases) every_bit.push_back(plugin.described(c.name).props.get_int(kOfxParamPropDefault));
  }
  EXPECT_EQ(product_mask, expected_product_mask);
  EXPECT_EQ(every_bit, expected_every_bit);
}

// A value-initialised RenderArguments with only the time set. The groups here read parameters at
// args.time, and every other field stays zero.
OFX::RenderArguments at_time(double time) {
  OFX::RenderArguments args{};
  args.time = time;
  return args;
}

// Seeds the five compression parameters and checks that update_state copies their values into the
// State while the range fields of the incoming State pass through.
TEST(FilmTableGroups, CompressionWritesItsValuesAndLeavesTheRangesAlone) {
  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  for (const auto& [name, value] : {std::pair{"compressionLevel", "12.5"}, {"compressionWhitePoint", "50"},
                                    {"compressionToneRange", "70"}, {"compressionPreserveSaturation", "0"},
                                    {"filmCompressionGroupEnabled", "1"}}) {
    // Seeds each value without going through edit, so no change reaction runs. The test looks only
    // at what update_state reads.
    instance->set_value_silently(name, value);
  }
  State incoming;
  // A maximum no parameter describes (the Impact parameter's max is 100) proves the group writes
  // value fields only and leaves the incoming range in place.
  incoming.film_compression.impact.max = 200.0f;
  // The time 3.0 does not matter here, since none of these parameters carries keys.
  const State s = group_of<FilmCompressionContext>(*instance).update_state(incoming, at_time(3.0));
  EXPECT_TRUE(s.film_compression.enabled);
  EXPECT_EQ(s.film_compression.impact.value, 12.5f);
  EXPECT_EQ(s.film_compression.impact.max, 200.0f);
  EXPECT_EQ(s.film_compression.white_point.value, 50.0f);
  EXPECT_EQ(s.film_compression.range.value, 70.0f);
  // No compression parameter sets out_max, so this is the value a default-constructed State
  // carries, passed through unchanged.
  EXPECT_EQ(s.film_compression.range.out_max, 0.9f);
  EXPECT_EQ(s.film_compression.color_density.value, 0.0f);
}

// Animated values are read at the render's time; switches read as they stand
// are not, whatever keys they carry.
TEST(FilmTableGroups, KeyframedValuesAreReadAtTheRendersTime) {
  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  // Two keys, 10 at frame 0 and 30 at frame 10. Linear interpolation gives 20 at frame 5, and
  // frame 12, past the last key, holds 30.
  instance->param("compressionLevel").keys = {{0.0, {10.0}}, {10.0, {30.0}}};
  // The switch steps from 0 to 1 at frame 4, so it reads false at frame 0 and true at frames 5 and
  // 12. This shows compression's switch is read at the render's time.
  instance->param("filmCompressionGroupEnabled").keys = {{0.0, {0.0}}, {4.0, {1.0}}};
  // The centre reaches x = 0.5 at frame 2 and holds it after, so frame 0 gives 0 and frames 5 and
  // 12 both give 0.5.
  instance->param("vignettePosition").keys = {{0.0, {0.0, 0.0}}, {2.0, {0.5, -0.5}}};
  // A single key holds its value at every time, even before frame 3, which is why in_progress is
  // expected true in all three cases.
  instance->param("vignettePositionInteraction").keys = {{3.0, {1.0}}};
  instance->param("vignetteMaskMode").keys = {{0.0, {1.0}}};  // read as it stands: 0
  instance->param("vignetteEnabled").keys = {{0.0, {1.0}}};   // likewise
  // time is the render time passed in; level, enabled and x are the compression impact,
  // compression switch and vignette centre x expected at that time.
  struct Case {
    double time;
    float level;
    bool enabled;
    float x;
  };
  const Case cases[] = {{0.0, 10.0f, false, 0.0f}, {5.0, 20.0f, true, 0.5f}, {12.0, 30.0f, true, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // Each group starts from a fresh default State, so every checked field comes from the
    // parameters alone.
    const State compression = group_of<FilmCompressionContext>(*instance).update_state(State{}, at_time(c.time));
    EXPECT_EQ(compression.film_compression.impact.value, c.level);
    EXPECT_EQ(compression.film_compression.enabled, c.enabled);
    const State vignette = group_of<VignetteContext>(*instance).update_state(State{}, at_time(c.time));
    // coord(0) is the x component of the two-component centre.
    EXPECT_EQ(vignette.vignette_options.position.coord(0), c.x);
    EXPECT_TRUE(vignette.vignette_options.position.in_progress);
    EXPECT_FALSE(vignette.vignette_options.mask_view.mode);
    EXPECT_FALSE(vignette.vignette_options.enabled);
  }
}

// Checks that the expand group writes the colour mode's option id (or 0 for a position outside the
// options), always an impact of 1, and the black and white points and switch from their
// parameters.
TEST(FilmTableGroups, ExpandWritesTheModeIdAndAlwaysFullImpact) {
  struct Case {
    const char* label;
    double mode_position;
    int mode;
  };
  // Position 5 is no option: a host or a damaged project may hand it over.
  const Case cases[] = {{"Normal", 0, 0}, {"Luma", 1, 1}, {"out of range", 5, 0}, {"negative", -1, 0}};
  // A new instance per case keeps parameter values from one case out of the next.
  InProcessPlugin plugin(kAllFeaturesId);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto instance = plugin.instance();
    // Writing the stored number directly bypasses the choice's option list, which is how the
    // out-of-range positions 5 and -1 reach the group.
    instance->param("colorMode").numbers = {c.mode_position};
    instance->set_value_silently("blackPoint", "10");
    instance->set_value_silently("whitePoint", "50");
    instance->set_value_silently("expandEnabled", "0");
    State incoming;
    // Incoming mode 7 and impact 0.25 differ from every expected outcome, so the checks below
    // prove the group overwrites both.
    incoming.expand.value.mode = 7;
    incoming.expand.value.impact = 0.25f;
    const State s = group_of<FilmExpandContext>(*instance).update_state(incoming, at_time(0.0));
    EXPECT_EQ(s.expand.value.mode, c.mode);
    // Full impact is 1.0 whatever the incoming State held.
    EXPECT_EQ(s.expand.value.impact, 1.0f);
    EXPECT_EQ(s.expand.blacks.value, 10.0f);
    EXPECT_EQ(s.expand.whites.value, 50.0f);
    // 30 is also the white point parameter's described minimum.
    EXPECT_EQ(s.expand.whites.min, 30.0f);
    // The switch was set to 0 above, so the default of 1 does not reach the State.
    EXPECT_FALSE(s.expand.enabled);
  }
}

// Builds five groups directly over the product's effect, which has none of the film parameters. It
// checks which fields each writes anyway (impact, mode, opacity, chart, resolution, vignette
// switches) and which it keeps from the incoming State.
TEST(FilmTableGroups, AGroupMissingParametersWritesTheirAbsentValues) {
  // The product's instance has none of the film parameters: groups made over
  // it write what a missing parameter gives.
  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  // The groups take the all-features mask and the product's default-enabled mask but wrap the
  // product instance's effect. They are constructed here rather than fetched with group_of.
  const GroupArgs args{kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*instance)};
  State incoming;
  // Every field is set away from its default so that a kept value and a rewritten one can be told
  // apart.
  incoming.expand.enabled = false;
  incoming.expand.value.impact = 0.5f;
  incoming.expand.value.mode = 1;
  incoming.output.opacity.value = 20.0f;
  incoming.output.opacity.max = 80.0f;
  incoming.color_checker.chart = 2;
  incoming.color_checker.enabled = true;
  incoming.export_options.options.resolution = 0;
  incoming.vignette_options.enabled = true;
  incoming.vignette_options.mask_view.mode = true;
  incoming.vignette_options.position.coord = {0.5f, 0.5f};

  const State expand = FilmExpandContext(args).update_state(incoming, at_time(0.0));
  // With its switch parameter missing, expand leaves the incoming enabled flag as it was.
  EXPECT_FALSE(expand.expand.enabled);  // kept
  EXPECT_EQ(expand.expand.value.impact, 1.0f);
  // Impact and mode are still rewritten: 0.5 becomes 1.0 and mode 1 becomes 0.
  EXPECT_EQ(expand.expand.value.mode, 0);

  // With outputImpact missing, the opacity value becomes the incoming maximum, 80, not the
  // incoming value of 20.
  EXPECT_EQ(OutputContext(args).update_state(incoming, at_time(0.0)).output.opacity.value, 80.0f);

  const State checker = ColorCheckerContext(args).update_state(incoming, at_time(0.0));
  // With cc_Selector missing, the chart reads as the first option, index 0.
  EXPECT_EQ(checker.color_checker.chart, 0);
  EXPECT_TRUE(checker.color_checker.enabled);  // kept

  // The incoming resolution 0 is replaced by 1, the id of the size selector's default option.
  EXPECT_EQ(ExportContext(args).update_state(incoming, at_time(0.0)).export_options.options.resolution, 1);

  const State vignette = VignetteContext(args).update_state(incoming, at_time(0.0));
  // Unlike expand, the vignette group writes false into both switches when their parameters are
  // missing, while the incoming centre passes through untouched.
  EXPECT_FALSE(vignette.vignette_options.enabled);
  EXPECT_FALSE(vignette.vignette_options.mask_view.mode);
  EXPECT_EQ(vignette.vignette_options.position.coord(0), 0.5f);  // kept
}

// The parameter's increment is 1.0, yet 37.5 must reach the State exactly, so the group does no
// rounding to the increment.
TEST(FilmTableGroups, OutputWritesTotalImpactUnquantised) {
  InProcessPlugin plugin(kAllFeaturesId);
  for (const char* value : {"0", "37.5", "100"}) {
    SCOPED_TRACE(value);
    auto instance = plugin.instance();
    instance->set_value_silently("outputImpact", value);
    const State s = group_of<OutputContext>(*instance).update_state(State{}, at_time(0.0));
    // std::stof of the same text gives the exact float the group should hold, so an exact
    // comparison applies.
    EXPECT_EQ(s.output.opacity.value, std::stof(value));
    EXPECT_EQ(s.output.opacity.max, 100.0f);
  }
}

// Checks that the chart index follows the saved selector id in option order (sg140, sg96, cc24 map
// to 0, 1, 2) and that a fresh instance gets the default option's chart.
TEST(FilmTableGroups, ColourCheckerWritesTheChartOfTheSavedId) {
  struct Case {
    const char* saved;  // empty: a fresh instance
    int chart;
  };
  // The empty case leaves cc_Selector out of the saved values, so the instance keeps its default
  // of sg140 and chart 0.
  const Case cases[] = {{"", 0}, {"sg140", 0}, {"sg96", 1}, {"cc24", 2}};
  InProcessPlugin plugin(kAllFeaturesId);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    // Every case saves the switch on, so enabled is expected true throughout.
    ofxhost::SavedValues saved = {{"cc_Enabled", "1"}};
    if (*c.saved != '\0') saved.emplace_back("cc_Selector", c.saved);
    // An instance restored from saved values, as when a project is reopened, over an 8 by 4 frame.
    auto instance = plugin.instance(make_frame(8, 4), saved);
    const State s = group_of<ColorCheckerContext>(*instance).update_state(State{}, at_time(0.0));
    EXPECT_EQ(s.color_checker.chart, c.chart);
    EXPECT_TRUE(s.color_checker.enabled);
  }
  // An id no list has (a project from a later build) reads as the first chart.
  auto instance = plugin.instance();
  // Setting the stored text directly puts an id into the parameter that none of its options
  // carries.
  instance->param("cc_Selector").text = "sg999";
  State incoming;
  // An incoming chart of 2 proves that the fallback to 0 is written by the group and not inherited
  // from the incoming State.
  incoming.color_checker.chart = 2;
  EXPECT_EQ(group_of<ColorCheckerContext>(*instance).update_state(incoming, at_time(0.0)).color_checker.chart, 0);
}

// Checks that the LUT size reaches the State as the option id, that camera_profile is the inverse
// of the disable-input-transform switch, and that other export fields pass through.
TEST(FilmTableGroups, ExportWritesTheSizeIdAndTheInputTransformInverted) {
  InProcessPlugin plugin(kAllFeaturesId);
  {
    // A fresh instance exports at the default State's size, 33 points.
    auto instance = plugin.instance();
    State incoming;
    // An incoming resolution of 0 shows that the group writes the default option's id of 1 itself.
    incoming.export_options.options.resolution = 0;
    const State s = group_of<ExportContext>(*instance).update_state(incoming, at_time(0.0));
    EXPECT_EQ(s.export_options.options.resolution, 1);
    // The switch defaults to 0, so its inverse turns camera_profile on.
    EXPECT_TRUE(s.export_options.enabled.camera_profile);
  }
  // The saved size is given by option label, as a project stores it, and selects id 0.
  auto instance = plugin.instance(make_frame(8, 4), {{"sizeSelector", "Small (17x17x17)"}});
  instance->set_value_silently("exportDisableInputTransform", "1");
  State incoming;
  incoming.export_options.enabled.grain = true;
  State s = group_of<ExportContext>(*instance).update_state(incoming, at_time(0.0));
  EXPECT_EQ(s.export_options.options.resolution, 0);
  // The switch set to 1 inverts to camera_profile false.
  EXPECT_FALSE(s.export_options.enabled.camera_profile);
  EXPECT_TRUE(s.export_options.enabled.grain);  // not the group's
  // Position 2 lies past the two options, so the group falls back to the default option's id, 1.
  instance->param("sizeSelector").numbers = {2.0};
  s = group_of<ExportContext>(*instance).update_state(incoming, at_time(0.0));
  EXPECT_EQ(s.export_options.options.resolution, 1);  // out of range: the default's id
}

// Checks that the saved centre is turned only when overscan is included, enabled and has a film
// orientation of 1. In every case the other vignette fields are copied as set.
TEST(FilmTableGroups, VignetteCentreTurnsWithAHorizontalOverscanStrip) {
  struct Case {
    const char* label;
    bool include;
    bool enabled;
    int orientation;
    float x;
    float y;
  };
  // Only the first case turns the centre: (0.5, -0.25) becomes (-0.25, -0.5), so x takes the old y
  // and y takes the negated old x. The other three keep (0.5, -0.25).
  const Case cases[] = {{"horizontal strip", true, true, 1, -0.25f, -0.5f},
                        {"vertical strip", true, true, 0, 0.5f, -0.25f},
                        {"overscan off", true, false, 1, 0.5f, -0.25f},
                        {"no overscan", false, true, 1, 0.5f, -0.25f}};
  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  // A 2D value is given as its two components separated by a comma.
  instance->set_value_silently("vignettePosition", "0.5,-0.25");
  instance->set_value_silently("vignetteMaskMode", "1");
  instance->set_value_silently("vignetteEnabled", "1");
  instance->set_value_silently("vignetteGradientSize", "20");
  instance->set_value_silently("vignetteGradientFeather", "30");
  instance->set_value_silently("vignetteExposure", "1.5");
  instance->set_value_silently("vignetteRatio", "-40");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh incoming State per case, differing only in the three overscan fields, isolates the
    // turn from any earlier case.
    State incoming;
    incoming.overscan.include = c.include;
    incoming.overscan.enabled = c.enabled;
    incoming.overscan.film_orientation = c.orientation;
    const State s = group_of<VignetteContext>(*instance).update_state(incoming, at_time(0.0));
    EXPECT_EQ(s.vignette_options.position.coord(0), c.x);
    EXPECT_EQ(s.vignette_options.position.coord(1), c.y);
    EXPECT_TRUE(s.vignette_options.enabled);
    EXPECT_TRUE(s.vignette_options.mask_view.mode);
    // The interaction switch keeps its default of 0, so in_progress stays false.
    EXPECT_FALSE(s.vignette_options.position.in_progress);
    EXPECT_EQ(s.vignette_options.gradient.value, 20.0f);
    EXPECT_EQ(s.vignette_options.gradient_range.value, 30.0f);
    EXPECT_EQ(s.vignette_options.exposure.value, 1.5f);
    EXPECT_EQ(s.vignette_options.ratio.value, -40.0f);
    // No parameter was set for opacity here, yet it reads 100.
    EXPECT_EQ(s.vignette_options.opacity.value, 100.0f);
  }
}

// The fields the seven groups write, for comparing two States.
std::vector<double> group_fields(const State& s) {
  // Casts the bools and ints to double so that every field fits one vector. Comparing two such
  // vectors then reports each differing entry together.
  const auto d = [](auto v) { return static_cast<double>(v); };
  return {d(s.film_compression.enabled), s.film_compression.impact.value, s.film_compression.white_point.value,
          s.film_compression.range.value, s.film_compression.color_density.value, d(s.expand.enabled),
          s.expand.blacks.value, s.expand.whites.value, d(s.expand.value.mode), d(s.vignette_options.enabled),
          d(s.vignette_options.mask_view.mode), s.vignette_options.gradient.value,
          s.vignette_options.gradient_range.value, s.vignette_options.exposure.value, s.vignette_options.ratio.value,
          s.vignette_options.position.coord(0), s.vignette_options.position.coord(1), s.output.opacity.value,
          d(s.blur.enabled), d(s.blur.legacy), d(s.blur.gang), s.blur.red_radius.value, s.blur.green_radius.value,
          s.blur.blue_radius.value, d(s.color_checker.enabled), d(s.color_checker.chart),
          d(s.export_options.options.resolution), d(s.export_options.enabled.camera_profile)};
}

// A parameter's value as a saved project holds it.
std::string saved_text(const ofxhost::HostParam& param) {
  // Text parameters are saved as they stand. Numeric ones list each component, so a centre {0.25,
  // 0.75} becomes "0.25,0.75" and a switch of 1.0 becomes "1".
  if (param.is_text()) return param.text;
  std::string text;
  for (double v : param.numbers) {
    char number[32];
    std::snprintf(number, sizeof(number), "%.17g", v);  // round-trips; whole numbers without a point
    // The comma goes only between components, never before the first.
    text += (text.empty() ? "" : ",") + std::string(number);
  }
  return text;
}

// Edits parameters of every group on one instance, saves its persistent values, opens a second
// instance from them and expects both effects to build the same group fields.
TEST(FilmTableGroups, AnInstanceMadeFromAnothersSavedValuesWritesTheSameState) {
  InProcessPlugin plugin(kAllFeaturesId);
  auto first = plugin.instance();
  const std::pair<const char*, const char*> edits[] = {
      {"filmCompressionGroupEnabled", "1"}, {"compressionLevel", "33"}, {"compressionToneRange", "12"},
      {"blackPoint", "5"}, {"whitePoint", "90"}, {"colorMode", "Luma"}, {"expandEnabled", "0"},
      {"vignetteEnabled", "1"}, {"vignetteMaskMode", "1"}, {"vignettePosition", "0.25,0.75"},
      {"vignetteRatio", "20"}, {"outputImpact", "42"}, {"exportDisableInputTransform", "1"},
      {"sizeSelector", "Small (17x17x17)"}, {"blurGang", "0"}, {"blurRRadius", "9"}, {"blurEnabled", "1"},
      {"blurLegacy", "1"}, {"cc_Selector", "cc24"}, {"cc_Enabled", "1"}};
  // edit goes through the change reaction as a user change would. A status other than OK stops the
  // test and names the parameter.
  for (const auto& [name, value] : edits) ASSERT_EQ(first->edit(name, value), kOfxStatOK) << name;

  ofxhost::SavedValues saved;
  for (const auto& param : first->params().params) {
    // Only parameters that hold a value and are flagged persistent go into the saved set, as a
    // saved project would hold them. Groups and the push button are left out.
    if (param->has_value() && param->props.get_int(kOfxParamPropPersistant) != 0) {
      saved.emplace_back(param->name, saved_text(*param));
    }
  }
  auto second = plugin.instance(make_frame(8, 4), saved);
  // Both effects rebuild their State at time 0 before it is read, so each State reflects that
  // instance's own parameters.
  effect_of(*first).update_state(at_time(0.0));
  effect_of(*second).update_state(at_time(0.0));
  const State a = effect_of(*first).get_current_state();
  const State b = effect_of(*second).get_current_state();
  EXPECT_EQ(group_fields(a), group_fields(b));
  // These three checks prove the edits took effect, so the equality above is not just two default
  // States compared. Luma gives mode 1, cc24 gives chart 2 and Small gives resolution 0.
  EXPECT_EQ(a.expand.value.mode, 1);
  EXPECT_EQ(a.color_checker.chart, 2);
  EXPECT_EQ(a.export_options.options.resolution, 0);
}

// For each of six groups, a user edit of any table parameter returns the incoming State unchanged.
// Blur is left out because its gang rewrites the radii.
TEST(FilmTableGroups, ChangesPassTheStateThroughExceptBlursGang) {
  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  State incoming;
  // Non-default incoming values make a silent rewrite by changed_param show up in the comparison
  // below.
  incoming.expand.whites.value = 77.0f;
  incoming.vignette_options.enabled = true;
  incoming.film_compression.enabled = true;
  const json expected = json::parse(kDescribed);
  std::vector<EffectContext*> groups = {
      &group_of<FilmCompressionContext>(*instance), &group_of<FilmExpandContext>(*instance),
      &group_of<OutputContext>(*instance), &group_of<ColorCheckerContext>(*instance),
      &group_of<ExportContext>(*instance), &group_of<VignetteContext>(*instance)};
  for (EffectContext* group : groups) {
    for (const json& row : expected) {
      const std::string name = row.at("name");
      SCOPED_TRACE(name);
      // kUserEdit marks the change as a user edit, the one case in which blur would gang.
      EXPECT_EQ(group_fields(group->changed_param(incoming, kUserEdit, name)), group_fields(incoming));
    }
  }
}

// Checks that a user edit of one radius copies it into all three while the gang switch is on, that
// a plug-in edit does not, and that a blur group over an instance without the radii changes
// nothing.
TEST(FilmTableGroups, BlurGangsTheRadiiOnUserEditsOnly) {
  {
    // Over an instance lacking the radii, ganging does nothing and reads nothing.
    InProcessPlugin product(kProductId);
    auto instance = product.instance();
    // A blur group wrapping the product's effect, which lacks the blur parameters.
    BlurContext blur({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*instance)});
    State incoming;
    incoming.blur.red_radius.value = 3.0f;
    // The incoming red radius of 3 survives both a change and an update, so neither path wrote
    // anything over it.
    EXPECT_EQ(blur.changed_param(incoming, kUserEdit, "blurRRadius").blur.red_radius.value, 3.0f);
    EXPECT_EQ(blur.update_state(incoming, at_time(0.0)).blur.red_radius.value, 3.0f);
  }
  InProcessPlugin plugin(kAllFeaturesId);
  // Reads the first stored number of each radius, red, green and blue, straight from the instance.
  const auto radii = [](ofxhost::Instance& instance) {
    return std::vector<double>{instance.param("blurRRadius").numbers[0], instance.param("blurGRadius").numbers[0],
                               instance.param("blurBRadius").numbers[0]};
  };
  {
    auto instance = plugin.instance();
    // Gang defaults to on, so setting green to 10 sets red and blue to 10 too.
    ASSERT_EQ(instance->edit("blurGRadius", "10"), kOfxStatOK);
    EXPECT_EQ(radii(*instance), (std::vector<double>{10, 10, 10}));
  }
  {
    // Restored with gang off: only green moves, and red and blue keep their default of 4.
    auto instance = plugin.instance(make_frame(8, 4), {{"blurGang", "0"}});
    ASSERT_EQ(instance->edit("blurGRadius", "10"), kOfxStatOK);
    EXPECT_EQ(radii(*instance), (std::vector<double>{4, 10, 4}));
    // Switching the gang on leaves the radii until one of them is edited.
    ASSERT_EQ(instance->edit("blurGang", "1"), kOfxStatOK);
    EXPECT_EQ(radii(*instance), (std::vector<double>{4, 10, 4}));
    // With the gang back on, editing blue to 7 copies 7 into all three.
    ASSERT_EQ(instance->edit("blurBRadius", "7"), kOfxStatOK);
    EXPECT_EQ(radii(*instance), (std::vector<double>{7, 7, 7}));
  }
  {
    // A plug-in's own edit does not gang.
    auto instance = plugin.instance();
    // Sets red silently so that only the plug-in edit below could spread it.
    instance->set_value_silently("blurRRadius", "12");
    // The three fields are the change reason, the time and the render scale.
    const OFX::InstanceChangedArgs plugin_edit{OFX::eChangePluginEdit, 0.0, {1.0, 1.0}};
    (void)group_of<BlurContext>(*instance).changed_param(State{}, plugin_edit, "blurRRadius");
    // Red keeps 12 while green and blue stay at 4, so a plug-in edit never reaches the gang.
    EXPECT_EQ(radii(*instance), (std::vector<double>{12, 4, 4}));
  }
}

// Under the every-bit plug-in, pressing the disable-all button turns off only the compression,
// expand and vignette switches. The other switches, the gang and the output impact keep their
// values.
TEST(FilmTableGroups, DisableAllSwitchesOffCompressionExpandAndVignetteOnly) {
  InProcessPlugin plugin(kAllEnabledId);
  // Compression and the colour checker are saved on, and output impact is saved at 60, so each
  // starts away from 0 and a press that touched them would show.
  auto instance = plugin.instance(make_frame(8, 4), {{"filmCompressionGroupEnabled", "1"}, {"cc_Enabled", "1"},
                                                     {"outputImpact", "60"}});
  ASSERT_EQ(instance->press("allDisableButton"), kOfxStatOK);
  struct Case {
    const char* name;
    double value;
  };
  // Blur stays on from its every-bit default, and the checker stays on from its saved value.
  const Case cases[] = {{"filmCompressionGroupEnabled", 0}, {"expandEnabled", 0}, {"vignetteEnabled", 0},
                        {"blurEnabled", 1},  {"cc_Enabled", 1}, {"outputImpact", 60}, {"blurGang", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(instance->param(c.name).numbers, (std::vector<double>{c.value}));
  }
  // The effect's current State also shows the three switches off after the press.
  const State s = effect_of(*instance).get_current_state();
  EXPECT_FALSE(s.film_compression.enabled);
  EXPECT_FALSE(s.expand.enabled);
  EXPECT_FALSE(s.vignette_options.enabled);
}

// ------------------------------------------------------------------ renders

struct Rendered {
  // exit_code and messages come from the host tool run. frame is filled only when the tool exits
  // with 0.
  int exit_code = 0;
  std::string messages;
  ofxhost::Frame frame;
};

// Writes the input frame to a scratch file and renders it through the bundle with OpenCL. The
// caller's actions are appended after the base settings, so they apply after grain is switched off
// and precision is set.
Rendered render_all_features(const ofxhost::Frame& input, const std::vector<std::string>& actions) {
  const std::filesystem::path in = scratch("table_groups_in.exr");
  const std::filesystem::path out = scratch("table_groups_out.exr");
  ofxhost::write_image(in, input, 32);
  std::vector<std::string> args = {"render", kAllFeaturesBundle.string(), "--opencl", "--input", in.string(),
                                   "--output", out.string(), "--set", "precisionComputation=normal",
                                   "--set", "grainEnabled=0"};  // on by default, and the slowest stage
  args.insert(args.end(), actions.begin(), actions.end());
  const auto result = run(ofxhost::testing::kOfxHostTool, args);
  // stdout and stderr are joined so that a failed assertion shows everything the tool printed.
  Rendered rendered{result.exit_code, result.out + result.err, {}};
  // A failed run leaves the frame empty, so callers check exit_code before comparing pixels.
  if (result.exit_code == 0) rendered.frame = ofxhost::read_image(out);
  return rendered;
}

// A 16 by 2 interleaved RGBA frame whose grey value rises with x from 0 to 1 in steps of 1/15 (x =
// 3 gives 0.2), with alpha 1, and whose two rows are identical.
ofxhost::Frame grey_ramp() {
  ofxhost::Frame frame;
  frame.width = 16;
  frame.height = 2;
  frame.has_alpha = true;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const float v = static_cast<float>(x) / 15.0f;
      frame.pixels.insert(frame.pixels.end(), {v, v, v, 1.0f});
    }
  }
  return frame;
}

// The expand stage alone (every other tool off) against its double model,
// then through the output blend at three strengths. Float kernels against a
// double model on values of order 1: 1e-5 leaves the device's last bits free.
TEST(FilmTableGroups, TheTestBundleRendersTheExpandStageAndTheOutputBlend) {
  // Covers every pairing of white point 50 or 100 with output impact 0, 50 or 100, so six renders
  // in all.
  const ofxhost::Frame input = grey_ramp();
  for (const char* white : {"50", "100"}) {
    for (const double impact : {0.0, 50.0, 100.0}) {
      SCOPED_TRACE(std::string("white point ") + white + ", impact " + std::to_string(impact));
      // The press switches the listed groups off first. The following edit then turns expand back
      // on alone, and the two sets choose its white point and the output strength.
      const Rendered rendered = render_all_features(
          input, {"--press", "allDisableButton", "--edit", "expandEnabled=1", "--set",
                  std::string("whitePoint=") + white, "--set", "outputImpact=" + std::to_string(impact)});
      ASSERT_EQ(rendered.exit_code, 0) << rendered.messages;
      ASSERT_EQ(rendered.frame.pixels.size(), input.pixels.size());
      for (std::size_t i = 0; i < input.pixels.size(); i += 4) {
        const reference::Rgba in = {input.pixels[i], input.pixels[i + 1], input.pixels[i + 2], input.pixels[i + 3]};
        // The model takes a black point of 0, the white point divided by 100 (50 gives 0.5) and
        // 1.0 as its third argument.
        const reference::Rgba expanded = reference::film_expand(0.0, std::stod(white) / 100.0, 1.0, in);
        for (std::size_t c = 0; c < 3; ++c) {
          // A linear blend from input to expanded by impact over 100. At impact 50 a sample of 0.2
          // expanded to 0.4 is expected at 0.3, and impact 0 expects the input itself.
          const double expected = in[c] + (expanded[c] - in[c]) * impact / 100.0;
          // Only the three colour channels are compared, and alpha is not checked.
          EXPECT_NEAR(rendered.frame.pixels[i + c], expected, 1e-5) << "sample " << i / 4 << " channel " << c;
        }
      }
    }
  }
}

// The other groups render through the bundle without a stage of their own
// failing the frame.
// 64 x 36 colours over [-0.1, 1.2] on each axis, opaque.
ofxhost::Frame colour_grid() {
  // A 64 by 36 RGBA frame. Red runs with x and green with y, each from -0.1 to 1.2; blue cycles
  // through seven levels on (x + y) mod 7. So x = 63, y = 35 gives 98 mod 7 = 0, and that pixel is
  // (1.2, 1.2, -0.1, 1).
  ofxhost::Frame frame;
  frame.width = 64;
  frame.height = 36;
  frame.has_alpha = true;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const float r = -0.1f + 1.3f * static_cast<float>(x) / 63.0f;
      const float g = -0.1f + 1.3f * static_cast<float>(y) / 35.0f;
      const float b = -0.1f + 1.3f * static_cast<float>((x + y) % 7) / 6.0f;
      frame.pixels.insert(frame.pixels.end(), {r, g, b, 1.0f});
    }
  }
  return frame;
}

// The compression stage through its group (every other tool off) against its
// double model, after the white balance at neutral, which clamps to [0, 1].
// Float kernels on values of order 1.
TEST(FilmTableGroups, TheTestBundleRendersTheCompressionThroughItsGroup) {
  // Three settings of the four compression parameters are rendered and each pixel is compared with
  // the double model.
  const ofxhost::Frame input = colour_grid();
  struct Case {
    const char* level;
    const char* white_point;
    const char* range;
    const char* saturation;
  };
  for (const Case& c : {Case{"60", "100", "30", "50"}, Case{"100", "50", "90", "0"}, Case{"25", "120", "0", "100"}}) {
    SCOPED_TRACE(::testing::Message() << "impact " << c.level << " white " << c.white_point << " range " << c.range
                                      << " colour density " << c.saturation);
    const Rendered rendered = render_all_features(
        input, {"--press", "allDisableButton", "--edit", "filmCompressionGroupEnabled=1", "--set",
                std::string("compressionLevel=") + c.level, "--set",
                std::string("compressionWhitePoint=") + c.white_point, "--set",
                std::string("compressionToneRange=") + c.range, "--set",
                std::string("compressionPreserveSaturation=") + c.saturation});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.messages;
    ASSERT_EQ(rendered.frame.pixels.size(), input.pixels.size());
    // The percentages go into a State so that scaled() converts them as the plug-in does. The
    // white point has no State field here and is divided by 100 directly, so 120 gives 1.2.
    State state;
    state.film_compression.impact.value = std::stof(c.level);
    state.film_compression.range.value = std::stof(c.range);
    state.film_compression.color_density.value = std::stof(c.saturation);
    const reference::FilmCompressionArguments arguments{
        state.film_compression.impact.scaled(), state.film_compression.range.scaled(),
        std::stod(c.white_point) / 100.0, state.film_compression.color_density.scaled()};
    for (std::size_t i = 0; i < input.pixels.size(); i += 4) {
      const reference::Rgba in = {input.pixels[i], input.pixels[i + 1], input.pixels[i + 2], input.pixels[i + 3]};
      // The neutral white balance runs first, matching the order of the plug-in's stages.
      const reference::Rgba expected =
          reference::film_compression(arguments, reference::white_balance(0.0, 0.0, in));
      // All four channels, alpha included, are compared with a tolerance of 1e-4, and the first
      // sample outside it stops the case.
      for (std::size_t k = 0; k < 4; ++k)
        ASSERT_NEAR(rendered.frame.pixels[i + k], expected[k], 1e-4) << "sample " << i / 4 << " channel " << k;
    }
  }
}

// Negatives, values above 1, NaN and infinities through the fringe reduction,
// the compression, the print and the colour head come out finite.
TEST(FilmTableGroups, TheTestBundleRendersOutOfRangeFramesFinite) {
  // Three finite and three non-finite specials placed on the colour grid.
  ofxhost::Frame input = colour_grid();
  const float specials[] = {-1.0f, 5.0f, 1e30f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  // The stride of 20 floats is every fifth pixel, and only its red channel is overwritten. i / 20
  // counts those pixels, so the specials repeat every six: i = 0 gives -1, i = 20 gives 5 and i =
  // 120 gives -1 again.
  for (std::size_t i = 0; i < input.pixels.size(); i += 4 * 5) input.pixels[i] = specials[(i / 20) % 6];
  // Four renders, each switching on one of fringe reduction, compression, print correction or
  // colour head, with settings that move the image.
  for (const auto& actions :
       {std::vector<std::string>{"--set", "inputEnabled=1", "--set", "cameraCAReductionAmount=100"},
        std::vector<std::string>{"--edit", "filmCompressionGroupEnabled=1"},
        std::vector<std::string>{"--edit", "printCorrectionEnabled=1", "--set", "printCorrectionExposure=1"},
        std::vector<std::string>{"--edit", "colorHeadEnabled=1", "--set", "slideColorHeadCyan=20", "--set",
                                 "colorHeadMidtonesHue=40"}}) {
    // actions[1] is the first setting in each list, and it names the stage under test.
    SCOPED_TRACE(actions[1]);
    const Rendered rendered = render_all_features(input, actions);
    ASSERT_EQ(rendered.exit_code, 0) << rendered.messages;
    // Every channel of every pixel must be finite, alpha included.
    for (std::size_t i = 0; i < rendered.frame.pixels.size(); ++i)
      ASSERT_TRUE(std::isfinite(rendered.frame.pixels[i])) << "sample " << i / 4 << " channel " << i % 4;
  }
}

TEST(FilmTableGroups, TheTestBundleRendersWithEachGroupSwitchedOn) {
  // Only the exit code is checked here, not the pixels.
  const ofxhost::Frame input = grey_ramp();
  // The third case switches blur and the colour checker on together and chooses the small LUT size
  // in the same render.
  const std::vector<std::string> cases[] = {
      {"--edit", "filmCompressionGroupEnabled=1"},
      {"--edit", "vignetteEnabled=1"},
      {"--edit", "blurEnabled=1", "--edit", "cc_Enabled=1", "--edit", "sizeSelector=0"},
  };
  for (const auto& actions : cases) {
    SCOPED_TRACE(actions[1]);
    const Rendered rendered = render_all_features(input, actions);
    EXPECT_EQ(rendered.exit_code, 0) << rendered.messages;
  }
}

}  // namespace
}  // namespace velmarin::ofx
