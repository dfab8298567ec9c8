// The Overscan group through the all-features test bundle: its description,
// the selectors each instance fills from the gate catalogue, the State it
// writes, its reactions to edits and projects saved with ids the catalogue
// lacks.

#include "velmarin/ofx/overscan_context.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "opencl_test_support.h"
#include "test_plugins.h"
#include "test_support.h"
#include "velmarin/assets/gate_cache.h"
#include "velmarin/gpu/texture_desc.h"

namespace velmarin::ofx {
namespace {

using namespace testing;
using nlohmann::json;
using velmarin::testing::shared_queue;

// Builds render arguments with only the time set, so update_state reads every overscan param at
// that time and at nothing else.
OFX::RenderArguments at_time(double time) {
  OFX::RenderArguments args{};
  args.time = time;
  return args;
}

// A string choice's options as (id, text) pairs.
std::vector<std::pair<std::string, std::string>> options(ofxhost::Instance& instance, const char* name) {
  // Reads the host-side property store of the named param directly, not through the plug-in's
  // support library, so the options are seen as the host sees them.
  const ofxhost::PropertyStore& props = instance.param(name).props;
  // Takes a copy of every property keyed by its property name, so the two finds below look in one
  // consistent view.
  const auto all = props.snapshot();
  std::vector<std::pair<std::string, std::string>> result;
  // The choice's ids and its display texts are two parallel string lists under separate
  // properties.
  const auto enums = all.find(kOfxParamPropChoiceEnum);
  const auto texts = all.find(kOfxParamPropChoiceOption);
  // A param that has not been filled yet lacks these properties and gives an empty list, so a test
  // sees "no options" rather than a failed lookup.
  if (enums == all.end() || texts == all.end()) return result;
  // Walks the ids and pairs each with the text at the same position; the texts must hold at least
  // as many entries as the ids.
  for (std::size_t i = 0; i < enums->second.strings.size(); ++i)
    result.emplace_back(enums->second.strings[i], texts->second.strings[i]);
  return result;
}

// Runs the host tool's describe command on the built bundle and keeps the overscan rows in the
// order the bundle declares them, so a reordering or a new row fails here.
TEST(OverscanGroup, DescribesItsRowsInOrder) {
  const auto result = ofxhost::testing::run(ofxhost::testing::kOfxHostTool,
                                            {"describe", std::string(VELMARIN_ALL_FEATURES_BUNDLE), "--json"});
  // The tool's error output is printed only when the exit code is not 0.
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> names;
  const json plugin = json::parse(result.out).at("plugins").at(0);
  // Only the first plug-in of the bundle is checked; its identifier pins the all-features test
  // bundle.
  ASSERT_EQ(plugin.at("identifier"), "org.velmarin.test.all-features.v7");
  for (const json& param : plugin.at("parameters")) {
    const std::string name = param.at("name");
    if (name.starts_with("overscan")) names.push_back(name);
  }
  // Fourteen rows, from the name at the top to the switch last.
  EXPECT_EQ(names, (std::vector<std::string>{"overscanName", "overscanGateSelector", "overscanGateShapeShapeSelector",
                                             "overscanPerforationType", "overscanOrientation", "overscanExposure",
                                             "overscanScale", "overscanLensZoom", "overscanLensOffsetX",
                                             "overscanLensOffsetY", "overscanGateDefocus", "overscanGateChangingOn",
                                             "overscanFlip", "overscanEnabled"}));
}

// A new instance has its selectors filled from the gate catalogue: seven gates, the default gate
// chosen, and that gate's four shapes with its first shape chosen and "OFF" last.
TEST(OverscanGroup, ANewInstanceListsTheCatalogue) {
  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  const auto gates = options(*instance, "overscanGateSelector");
  // ASSERT rather than EXPECT, so front() and back() below never run on an empty list.
  ASSERT_EQ(gates.size(), 7u);
  EXPECT_EQ(gates.front(), std::make_pair(std::string("film_gates_super_8mm_133"), std::string("Super 8mm 1.33:1")));
  EXPECT_EQ(gates.back(), std::make_pair(std::string("film_gates_ultra_panavision_65mm_276"),
                                         std::string("Ultra Panavision 65mm 2.76:1")));
  // The string choice's text holds the chosen id, not its display text.
  EXPECT_EQ(instance->param("overscanGateSelector").text, "film_gates_academy_super_35mm_137");
  const auto shapes = options(*instance, "overscanGateShapeShapeSelector");
  EXPECT_EQ(shapes, (std::vector<std::pair<std::string, std::string>>{{"film_gate_neat_normal", "Neat Normal"},
                                                                       {"film_gate_neat_sharp", "Neat Sharp"},
                                                                       {"film_gate_neat_rounded", "Neat Rounded"},
                                                                       {"film_gate_empty", "OFF"}}));
  EXPECT_EQ(instance->param("overscanGateShapeShapeSelector").text, "film_gate_neat_normal");
}

// The gate is changed silently, so no change callback runs, and changed_param is then called by
// hand with the reason under test; only a user edit writes the new gate.
TEST(OverscanGroup, PickingAGateWritesItAndItsFirstShape) {
  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  auto& group = group_of<OverscanContext>(*instance);
  State incoming;
  // The incoming shape is one the new gate also offers, so falling back to "film_gate_neat_normal"
  // shows the edit takes the new gate's first shape instead of keeping the old one.
  incoming.overscan.gate_shape_id = "film_gate_neat_rounded";
  instance->set_value_silently("overscanGateSelector", "film_gates_super_16mm_166");
  // kUserEdit is the reason a user's change in the host would carry.
  const State s = group.changed_param(incoming, kUserEdit, "overscanGateSelector");
  EXPECT_EQ(s.overscan.id, "film_gates_super_16mm_166");
  EXPECT_EQ(s.overscan.gate_shape_id, "film_gate_neat_normal");
  const auto shapes = options(*instance, "overscanGateShapeShapeSelector");
  ASSERT_EQ(shapes.size(), 4u);
  // Ids are matched exactly, case included; the super 16mm gate's second shape id is spelled with
  // a capital S, unlike the default gate's.
  EXPECT_EQ(shapes[1].first, "film_gate_neat_Sharp");
  EXPECT_EQ(instance->param("overscanGateShapeShapeSelector").text, "film_gate_neat_normal");

  // Changes by the plug-in or by time leave the State as it came.
  const OFX::InstanceChangedArgs plugin_edit{OFX::eChangePluginEdit, 0.0, {1.0, 1.0}};
  const OFX::InstanceChangedArgs time_change{OFX::eChangeTime, 0.0, {1.0, 1.0}};
  // Both non-user reasons must return the incoming State untouched: the gate id stays as it came
  // and the shape stays "film_gate_neat_rounded".
  for (const auto& change : {plugin_edit, time_change}) {
    const State same = group.changed_param(incoming, change, "overscanGateSelector");
    EXPECT_EQ(same.overscan.id, incoming.overscan.id);
    EXPECT_EQ(same.overscan.gate_shape_id, "film_gate_neat_rounded");
  }
}

// Turning overscan off by hand drops every prepared gate from the cache, while the disable-all
// path and turning it on leave the cache as it is.
TEST(OverscanGroup, ASwitchOffByHandEmptiesTheGateCacheAndDisableAllDoesNot) {
  InProcessPlugin plugin(kAllFeaturesId);
  // The instance starts with overscan switched on, as a reopened project would.
  auto instance = plugin.instance(make_frame(8, 4), {{"overscanEnabled", "1"}});
  auto& group = group_of<OverscanContext>(*instance);
  // The same cache object is used for filling and for counting, so the counts below see what the
  // group's switch-off does to it.
  GateCache& cache = get_gates_cache();
  // An ASSERT inside this lambda only returns from the lambda, which is why the count is asserted
  // again after the call.
  const auto fill = [&] {
    const auto bundle = GateRepository::find("film_gates_widescreen_35mm_185");
    states::Overscan settings;
    settings.gate_shape_id = "film_gate_empty";
    TextureDesc frame;
    frame.width = 4096;
    // A frame of the gate's own size needs no resampling of the decoded gate.
    frame.height = 1654;  // the gate's own height: used as decoded
    ASSERT_NE(cache.get_gate(shared_queue(), frame, false, *bundle, settings), nullptr);
  };
  fill();
  ASSERT_GT(cache.gate_count(), 0u);
  State incoming;
  incoming.overscan.enabled = true;
  // disable takes an empty param name; it writes the switch param off and the State's flag, yet
  // leaves the cache filled.
  const State disabled = group.disable(incoming, kUserEdit, "");
  EXPECT_FALSE(disabled.overscan.enabled);
  EXPECT_EQ(instance->param("overscanEnabled").numbers[0], 0.0);
  EXPECT_GT(cache.gate_count(), 0u) << "disable-all leaves the prepared gates";

  // Switching on by a user edit sets the State's flag and empties nothing.
  instance->set_value_silently("overscanEnabled", "1");
  EXPECT_TRUE(group.changed_param(State{}, kUserEdit, "overscanEnabled").overscan.enabled);
  EXPECT_GT(cache.gate_count(), 0u) << "switching on changes nothing else";
  // Only the user's switch-off, from an incoming State that was on, empties the cache to a count
  // of 0.
  instance->set_value_silently("overscanEnabled", "0");
  EXPECT_FALSE(group.changed_param(incoming, kUserEdit, "overscanEnabled").overscan.enabled);
  EXPECT_EQ(cache.gate_count(), 0u);
}

// Saved ids are restored before the instance exists; a shape the saved
// format lacks falls back to the format's first shape.
TEST(OverscanGroup, WritesItsSettingsAndFallsBackFromStaleIds) {
  // One plug-in serves every case; each case makes a fresh instance from its own saved values.
  InProcessPlugin plugin(kAllFeaturesId);
  const struct {
    const char* gate;
    const char* shape;
    const char* perforation;
    const char* expected_gate;
    const char* expected_shape;
    // Perforation is saved as text and written as a number: "Negative" gives 0, "Positive" 1 and
    // "OFF" 2.
    int expected_perforation;
  } cases[] = {
      {"film_gates_ultra_16mm_185", "film_gate_neat_rounded", "Positive", "film_gates_ultra_16mm_185",
       "film_gate_neat_rounded", 1},
      {"film_gates_ultra_16mm_185", "film_gate_neat_Sharp", "OFF", "film_gates_ultra_16mm_185",
       "film_gate_neat_normal", 2},
      {"film_gates_super_16mm_166", "film_gate_neat_sharp", "Negative", "film_gates_super_16mm_166",
       "film_gate_neat_normal", 0},
      // A gate the catalogue no longer has: the default gate, with the saved
      // shape where the default gate has it too.
      {"film_gates_withdrawn_70mm", "film_gate_neat_rounded", "Negative", "film_gates_academy_super_35mm_137",
       "film_gate_neat_rounded", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.gate) + " / " + c.shape);
    // Saved values are applied when the instance is made, as when a project is reopened, so the
    // group sees the stale ids before any edit.
    auto instance = plugin.instance(make_frame(8, 4), {{"overscanGateSelector", c.gate},
                                                       {"overscanGateShapeShapeSelector", c.shape},
                                                       {"overscanPerforationType", c.perforation},
                                                       {"overscanGateChangingOn", "0"},
                                                       {"overscanScale", "30"}});
    // A State written from nothing but the instance's params, at time 0.
    const State s = group_of<OverscanContext>(*instance).update_state(State{}, at_time(0.0));
    EXPECT_EQ(s.overscan.id, c.expected_gate);
    EXPECT_EQ(s.overscan.gate_shape_id, c.expected_shape);
    EXPECT_EQ(s.overscan.perforation_mode, c.expected_perforation);
    // With overscanGateChangingOn saved as "0", static_gate comes out false.
    EXPECT_FALSE(s.overscan.static_gate);
    EXPECT_EQ(s.overscan.scale.value, 30.0f);
    // The selector's text is rewritten to the fallback id, so the params and the State agree after
    // the first update.
    EXPECT_EQ(instance->param("overscanGateSelector").text, c.expected_gate) << "refilled";
    EXPECT_EQ(instance->param("overscanGateShapeShapeSelector").text, c.expected_shape);
  }
}

}  // namespace
}  // namespace velmarin::ofx
