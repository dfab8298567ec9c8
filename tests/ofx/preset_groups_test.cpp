// The preset mechanism on the Bloom group, over presets read from a temporary
// bundle and an in-process instance of the all-features plug-in.
#include "velmarin/ofx/preset_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "borrowed_devices.h"
#include "image_file.h"
#include "test_plugins.h"
#include "test_support.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/ofx/film_damage_context.h"
#include "velmarin/states/tool_profiles.h"

namespace velmarin::ofx {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A tool's presets written into `bundle` and read back as the groups see them.
template <class Tool, auto member>
std::shared_ptr<const PresetList> presets_in(const fs::path& bundle,
                                             const states::ProfileList<typename Tool::Profile>& list) {
  // The index file the repository loads for this bundle; the same path is later read back by load.
  const fs::path path = ToolPresetRepository<Tool>::index_path(bundle, -1);
  // Callers remove the bundle folder first, so the folders up to the index are made here.
  fs::create_directories(path.parent_path());
  {
    // The scope closes the stream before load runs, so the file is complete on disk when it is
    // read.
    std::ofstream out(path, std::ios::binary);
    // Writing may fail; the test goes on, and the failure is reported here rather than as a
    // confusing load result.
    EXPECT_FALSE(write_profile_list(list, out).is_error());
  }
  // The repository's presets wrapped as the PresetList a group takes; the member pointer picks the
  // State's sub-state the presets fill.
  return std::make_shared<RepositoryPresetList<Tool, member>>(ToolPresetRepository<Tool>::load(bundle));
}

// Three presets, the 2nd the default; each field a preset feeds or not differs.
std::shared_ptr<const PresetList> bloom_presets(const fs::path& bundle) {
  // Preset i gives each field a value that names both the field and the preset, e.g. falloff 10*i
  // (p2 20, p3 30), brightness 50+i (p2 52), threshold 60+i (p2 62).
  states::ProfileList<states::Bloom> list;
  list.group_name = "film";
  // With an empty selector, a new group chooses this preset.
  list.default_id = "p2";
  for (int i = 1; i <= 3; ++i) {
    states::ProfileItem<states::Bloom> item;
    item.id = "p" + std::to_string(i);
    item.name = "Preset " + std::to_string(i);
    auto& b = item.profile;
    // Each preset is on, with its mask view on, so the tests can show that the switch and mask
    // mode come from the params instead.
    b.enabled = true;
    b.mask_view.mode = true;
    b.bloom.thresholds.upper_value = 60.0f + static_cast<float>(i);
    b.falloff.value = 10.0f * static_cast<float>(i);
    b.impact.value = 20.0f + static_cast<float>(i);
    b.edges_mask.details_radius.value = 30.0f + static_cast<float>(i);
    b.bloom.diffusion_amount.value = 40.0f + static_cast<float>(i);
    b.bloom.brightness_amplify.value = 50.0f + static_cast<float>(i);
    b.lights_mask_level.value = 70.0f + static_cast<float>(i);
    b.saturation.value = 80.0f + static_cast<float>(i);
    // p2's value is 8, the value the "custom" tests expect from the base.
    b.edges_mask.edge_radius = 6.0f + static_cast<float>(i);  // fed by no param
    list.profiles.push_back(item);
  }
  // The bloom presets are read back through the same path the groups use.
  return presets_in<BloomPresetTool, &State::bloom_options>(bundle, list);
}

// Each test gets a temporary bundle of the three presets, a fresh instance of the all-features
// plug-in and groups built on that instance's effect.
class BloomPresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removed before writing, so a previous run's files cannot be read back.
    bundle_ = private_folder("velmarin_bloom_presets");
    fs::remove_all(bundle_);
    presets_ = bloom_presets(bundle_);
    // The instance's own groups use the shipped presets; the groups made by group() work on the
    // same params but with the temporary presets.
    instance_ = plugin_.instance();
    // As a fresh instance: nothing chosen, no base.
    instance_->param("bloomProfileSelector").text = "";
    instance_->param("bloomPresetBase").text = "";
  }
  void TearDown() override { fs::remove_all(bundle_); }

  // Each call builds a new group over the instance; building it fills the selector, picks the
  // default when nothing is chosen and sets the base, as the first test shows.
  BloomContext group() {
    return BloomContext({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*instance_)}, presets_);
  }
  OFX::ImageEffect& effect() { return effect_of(*instance_); }
  double number(const char* name) { return effect().fetchDoubleParam(name)->getValue(); }
  // Whether the param is hidden in the host's UI.
  bool secret(const char* name) { return effect().fetchDoubleParam(name)->getIsSecret(); }

  fs::path bundle_;
  std::shared_ptr<const PresetList> presets_;
  InProcessPlugin plugin_{kAllFeaturesId};
  std::unique_ptr<ofxhost::Instance> instance_;
};

// The seven params a chosen preset sets and hides; the brightness amount is fed by the preset too
// but stays visible, as it is applied on top.
constexpr const char* kControlled[] = {"bloomHighlightsThreshold", "bloomFalloff", "bloomImpact", "bloomDetails",
                                       "bloomDiffusionDepth", "bloomLightsMaskLevel", "bloomSaturation"};

// "custom" comes first, then the presets in file order; the default p2 is chosen, recorded as the
// base, and its values become the params' defaults.
TEST_F(BloomPresetsTest, ANewInstanceOffersCustomAndThePresetsAndStartsOnTheDefault) {
  BloomContext bloom = group();
  auto* selector = effect().fetchStrChoiceParam("bloomProfileSelector");
  std::vector<std::string> options;
  for (int i = 0; i < selector->getNOptions(); ++i) options.push_back(selector->getEnum(i));
  EXPECT_EQ(options, (std::vector<std::string>{"custom", "p1", "p2", "p3"}));
  EXPECT_EQ(selector->getValue(), "p2");
  EXPECT_EQ(effect().fetchStringParam("bloomPresetBase")->getValue(), "p2");
  // p2's falloff, 10*2.
  EXPECT_EQ(effect().fetchDoubleParam("bloomFalloff")->getDefault(), 20.0);
  // p2's brightness amount, 50+2.
  EXPECT_EQ(effect().fetchDoubleParam("bloomAmplifyBrightness")->getDefault(), 52.0);
  // p2's highlights threshold, 60+2.
  EXPECT_EQ(effect().fetchDoubleParam("bloomHighlightsThreshold")->getDefault(), 62.0);
  for (const char* name : kControlled) EXPECT_TRUE(secret(name)) << name;
  EXPECT_FALSE(secret("bloomAmplifyBrightness"));
}

// Only a user edit of the selector loads a preset; a plug-in edit leaves the params and their keys
// as they are.
TEST_F(BloomPresetsTest, AUserSelectorEditLoadsThePresetAndOtherReasonsDoNothing) {
  BloomContext bloom = group();
  // Two keys animate the falloff, so the load can be seen to remove the animation.
  instance_->param("bloomFalloff").keys = {{0.0, {5.0}}, {10.0, {15.0}}};
  instance_->param("bloomProfileSelector").text = "p3";
  bloom.changed_param(State{}, kPluginEdit, "bloomProfileSelector");
  // After the plug-in edit the keys are still there.
  EXPECT_EQ(instance_->param("bloomFalloff").keys.size(), 2u);

  bloom.changed_param(State{}, kUserEdit, "bloomProfileSelector");
  // Loading removes the falloff's keys and sets the still value 30, p3's 10*3.
  EXPECT_TRUE(instance_->param("bloomFalloff").keys.empty());
  EXPECT_EQ(number("bloomFalloff"), 30.0);
  // p3's brightness amount, 50+3, loaded though the param stays visible.
  EXPECT_EQ(number("bloomAmplifyBrightness"), 53.0);
  // p3's saturation, 80+3.
  EXPECT_EQ(number("bloomSaturation"), 83.0);
  // The base follows the loaded preset.
  EXPECT_EQ(effect().fetchStringParam("bloomPresetBase")->getValue(), "p3");

  instance_->param("bloomProfileSelector").text = "custom";
  bloom.changed_param(State{}, kUserEdit, "bloomProfileSelector");
  // Choosing "custom" shows every controlled param.
  for (const char* name : kControlled) EXPECT_FALSE(secret(name)) << name;
  EXPECT_EQ(number("bloomFalloff"), 30.0);  // "custom" loads nothing
}

// With a preset chosen, the sub-state is the preset's, with the brightness amount, the switch and
// the mask mode taken from their params and the pipeline flag from the incoming State.
TEST_F(BloomPresetsTest, APresetGivesTheSubStateAndCustomStartsFromTheBase) {
  BloomContext bloom = group();
  // Changed silently so that nothing is reloaded and only update_state reads it.
  instance_->set_value_silently("bloomAmplifyBrightness", "12");
  instance_->set_value_silently("bloomCorrectionEnabled", "0");
  State incoming;
  // include belongs to the pipeline, not to the group, so it must come through from the incoming
  // State.
  incoming.bloom_options.include = false;
  const State preset = bloom.update_state(incoming, render_at(0.0));
  const states::Bloom& b = preset.bloom_options;
  // p2's falloff, not the control.
  EXPECT_EQ(b.falloff.value, 20.0f);
  // p2's edge radius, 6+2, which no param feeds.
  EXPECT_EQ(b.edges_mask.edge_radius, 8.0f);
  EXPECT_EQ(b.bloom.brightness_amplify.value, 12.0f);  // the amount, on top
  EXPECT_FALSE(b.enabled);                             // the switch, not the preset
  // The preset has mask view on, but the mask mode param, left at its value, decides.
  EXPECT_FALSE(b.mask_view.mode);
  EXPECT_FALSE(b.include);

  // "Custom" after p2: the controls on top of p2's unfed fields.
  instance_->param("bloomProfileSelector").text = "custom";
  // In "custom" mode the control decides, so 55 reaches the State.
  instance_->set_value_silently("bloomFalloff", "55");
  const State custom = bloom.update_state(incoming, render_at(0.0));
  EXPECT_EQ(custom.bloom_options.falloff.value, 55.0f);
  // Still p2's 8, from the base, since no param feeds it.
  EXPECT_EQ(custom.bloom_options.edges_mask.edge_radius, 8.0f);

  // Without a base: the default State's sub-state under the controls.
  instance_->param("bloomPresetBase").text = "";
  EXPECT_EQ(bloom.update_state(incoming, render_at(0.0)).bloom_options.edges_mask.edge_radius,
            State{}.bloom_options.edges_mask.edge_radius);
}

// A saved id that is not among the options is replaced by "custom" when the group is built, so
// every controlled param is shown.
TEST_F(BloomPresetsTest, ASavedIdNoLongerOfferedBecomesCustom) {
  // Set before the group exists, as a reopened project would hold it.
  instance_->param("bloomProfileSelector").text = "gone";
  BloomContext bloom = group();
  EXPECT_EQ(effect().fetchStrChoiceParam("bloomProfileSelector")->getValue(), "custom");
  for (const char* name : kControlled) EXPECT_FALSE(secret(name)) << name;
}

// The switch's change writes the State's enabled flag whatever the reason, and enables the mask
// mode param only while the tool is on.
TEST_F(BloomPresetsTest, TheSwitchReachesTheStateAtOnceAndGreysTheMaskMode) {
  BloomContext bloom = group();
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    instance_->set_value_silently("bloomCorrectionEnabled", on ? "1" : "0");
    const State s = bloom.changed_param(State{}, kPluginEdit, "bloomCorrectionEnabled");
    EXPECT_EQ(s.bloom_options.enabled, on);
    EXPECT_EQ(effect().fetchBooleanParam("bloomMaskMode")->getIsEnable(), on);
  }
}


// The reason a preset file could not be read is the group's update warning
// for as long as the tool runs, and is taken back when it stops.
TEST_F(BloomPresetsTest, AnUnreadableFileIsSaidWhileTheToolRuns) {
  // An index that ends after its opening brace, so loading it fails and leaves a warning.
  std::ofstream(BloomPresets::index_path(bundle_, -1), std::ios::binary | std::ios::trunc) << "{";
  const auto unreadable =
      std::make_shared<RepositoryPresetList<BloomPresetTool, &State::bloom_options>>(BloomPresets::load(bundle_));
  ASSERT_FALSE(unreadable->load_warning().empty());
  BloomContext bloom({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect()}, unreadable);
  // The warning is shown only while the tool is switched on and in the pipeline; each case runs on
  // the same group, so a warning must also go away again.
  const struct {
    const char* name;
    bool on;
    bool in_pipeline;
    bool warns;
  } cases[] = {
      {"on", true, true, true},
      {"not in the pipeline", true, false, false},
      {"on again", true, true, true},
      {"switched off", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    instance_->set_value_silently("bloomCorrectionEnabled", c.on ? "1" : "0");
    State incoming;
    incoming.bloom_options.include = c.in_pipeline;
    // The warning is set or cleared by update_state, not by the switch edit.
    bloom.update_state(incoming, render_at(0.0));
    EXPECT_EQ(bloom.get_update_warning(), c.warns ? unreadable->load_warning() : "");
  }

  // A file that reads has nothing to say.
  BloomContext readable = group();
  instance_->set_value_silently("bloomCorrectionEnabled", "1");
  readable.update_state(State{}, render_at(0.0));
  EXPECT_EQ(readable.get_update_warning(), "");
}

// The bloom sub-state's written form: equal forms, equal keyed fields.
std::string form(const states::Bloom& bloom) {
  // The sub-state is written as the single profile of a list, so two sub-states compare equal
  // exactly when every field the writer keys is equal.
  states::ProfileList<states::Bloom> list;
  list.group_name = "film";
  // The profile item's id, name and profile.
  list.profiles.push_back({"x", "x", bloom});
  std::ostringstream out;
  EXPECT_FALSE(write_profile_list(list, out).is_error());
  return out.str();
}

// A project saved in either mode and reopened in a new instance must write the same bloom
// sub-state as the instance it was saved from.
TEST_F(BloomPresetsTest, AReopenedProjectWritesTheSameStateInEitherMode) {
  BloomContext first = group();
  instance_->param("bloomProfileSelector").text = "p3";
  // p3 is loaded by a user edit, so the params hold p3's values and the base is p3.
  first.changed_param(State{}, kUserEdit, "bloomProfileSelector");
  instance_->set_value_silently("bloomAmplifyBrightness", "21");
  instance_->set_value_silently("bloomCorrectionEnabled", "1");
  for (const char* mode : {"p3", "custom"}) {
    SCOPED_TRACE(mode);
    instance_->param("bloomProfileSelector").text = mode;
    // Only "custom" mode reads the falloff control, so the change matters there and is carried in
    // the saved values.
    if (std::string(mode) == "custom") instance_->set_value_silently("bloomFalloff", "55");
    ofxhost::SavedValues saved;
    // Each controlled param is saved at its current value, as a host would save it.
    for (const char* name : kControlled) saved.emplace_back(name, std::to_string(number(name)));
    saved.emplace_back("bloomAmplifyBrightness", "21");
    saved.emplace_back("bloomCorrectionEnabled", "1");
    saved.emplace_back("bloomProfileSelector", mode);
    // The base is saved too, so the reopened "custom" group takes its unfed fields from the same
    // preset.
    saved.emplace_back("bloomPresetBase", effect().fetchStringParam("bloomPresetBase")->getValue());
    auto reopened = plugin_.instance(make_frame(8, 4), saved);
    // The instance's own group offers the shipped presets only, which lack this id.
    reopened->param("bloomProfileSelector").text = mode;
    // The second group uses the temporary presets, like the first, so both can find p3.
    BloomContext second({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*reopened)}, presets_);
    // Both sub-states are compared in their written form.
    EXPECT_EQ(form(first.update_state(State{}, render_at(0.0)).bloom_options),
              form(second.update_state(State{}, render_at(0.0)).bloom_options));
  }
}


// The all-features bundle describes the group in its order, the hidden base
// string last, with defaults and ranges from the default State and a selector
// without options (an instance fills them).
TEST(BloomBundle, TheAllFeaturesBundleDescribesTheGroupInOrder) {
  // The describe output lists params in declaration order; only names starting with "bloom" are
  // kept.
  const auto result = ofxhost::testing::run(ofxhost::testing::kOfxHostTool,
                                            {"describe", VELMARIN_ALL_FEATURES_BUNDLE, "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const nlohmann::json plugin = nlohmann::json::parse(result.out).at("plugins").at(0);
  std::vector<std::string> names;
  std::map<std::string, nlohmann::json> by_name;
  for (const nlohmann::json& param : plugin.at("parameters")) {
    const std::string name = param.at("name");
    if (name.starts_with("bloom")) {
      names.push_back(name);
      by_name[name] = param;
    }
  }
  // Thirteen rows, with the hidden base string last.
  EXPECT_EQ(names, (std::vector<std::string>{"bloomGroup", "bloomProfileSelector", "bloomHighlightsThreshold",
                                             "bloomFalloff", "bloomDetails", "bloomDiffusionDepth",
                                             "bloomAmplifyBrightness", "bloomLightsMaskLevel", "bloomSaturation",
                                             "bloomImpact", "bloomMaskMode", "bloomCorrectionEnabled",
                                             "bloomPresetBase"}));
  // Defaults come from the default State, not from any preset; the tool describes no preset.
  const State defaults;
  struct Case {
    const char* name;
    double value;
  };
  // Each of these four rows has its default from the State and a range of 0 to 100.
  for (const Case& c : {Case{"bloomHighlightsThreshold", defaults.bloom_options.bloom.thresholds.upper_value},
                        Case{"bloomFalloff", defaults.bloom_options.falloff.value},
                        Case{"bloomAmplifyBrightness", defaults.bloom_options.bloom.brightness_amplify.value},
                        Case{"bloomImpact", defaults.bloom_options.impact.value}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(by_name[c.name].at("default"), c.value);
    EXPECT_EQ(by_name[c.name].at("min"), 0.0);
    EXPECT_EQ(by_name[c.name].at("max"), 100.0);
  }
  EXPECT_EQ(by_name["bloomCorrectionEnabled"].at("default"), 0);  // the product's default-enabled mask
  const nlohmann::json& base = by_name["bloomPresetBase"];
  // The base is hidden but saved with the project, which the reopening tests rely on.
  EXPECT_EQ(base.at("flags").at("secret"), true);
  EXPECT_EQ(base.at("flags").at("persistent"), true);
  const nlohmann::json& selector = by_name["bloomProfileSelector"];
  // The bundle may leave out the options or describe an empty list; an instance fills them either
  // way.
  EXPECT_TRUE(!selector.contains("options") || selector.at("options").empty());
  // The selector does not animate, so a preset choice holds for the whole clip.
  EXPECT_EQ(selector.at("flags").at("animates"), false);
}

// The colour channels of the texels in [x0, x1) x [y0, y1) set to `value`.
void paint(ofxhost::Frame& frame, int x0, int x1, int y0, int y1, float value) {
  // Texels are RGBA, four floats each; alpha is left as it was, and the rectangle must lie inside
  // the frame since there is no bounds check.
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // Index of channel c at (x, y) is (y*width+x)*4+c; for x 7, y 0 in a 16 wide frame, red is
      // at 28.
      for (int c = 0; c < 3; ++c) frame.pixels[static_cast<std::size_t>((y * frame.width + x) * 4 + c)] = value;
    }
  }
}

// The image file `in` rendered through the all-features bundle by the ofx-host
// tool into the scratch file `out_name`: every tool switched off, then `edits`
// ("name=value") made as user edits.
ofxhost::Frame render_edited(const fs::path& in, const std::string& out_name, const std::vector<std::string>& edits) {
  // The output path in the test's scratch area.
  const auto out = ofxhost::testing::scratch(out_name);
  // Pressing the disable-all button first turns every tool off, so a render differs from the "off"
  // render only through the edits.
  std::vector<std::string> args = {"render", VELMARIN_ALL_FEATURES_BUNDLE, "--input", in.string(), "--output",
                                   out.string(), "--press", "allDisableButton"};
  // Each edit becomes a "--edit name=value" pair, applied after the press.
  for (const std::string& edit : edits) args.insert(args.end(), {"--edit", edit});
  const auto result = ofxhost::testing::run(ofxhost::testing::kOfxHostTool, args);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The rendered frame read back from the output file.
  return ofxhost::read_image(out);
}

// The shipped presets are found through the bundle's own installation path:
// choosing one renders with its values.
TEST(BloomBundle, TheShippedPresetsRenderInTheBundle) {
  // A dim frame with a two-texel wide column at 4.0, above 1, so the bloom has highlights to
  // spread.
  ofxhost::Frame input = make_frame(16, 8, 0.1f);
  paint(input, 7, 9, 0, 8, 4.0f);
  const auto in = ofxhost::testing::scratch("bloom_in.pfm");
  ofxhost::write_image(in, input, 32);
  const auto render = [&](const std::string& selected) {
    return render_edited(in, "bloom_" + selected + ".pfm",
                         {"bloomCorrectionEnabled=1", "bloomProfileSelector=" + selected});
  };
  // The reference with every tool off.
  const auto off = render_edited(in, "bloom_off.pfm", {});
  const auto soft = render("soft");
  const auto dreamy = render("dreamy");
  // The chosen preset changes the frame, and the two shipped presets give different frames, so
  // each is found and read.
  EXPECT_NE(soft.pixels, off.pixels);
  EXPECT_NE(dreamy.pixels, soft.pixels);
}


// The shipped halation presets through the bundle: each renders a glow of its own.
TEST(HalationBundle, TheShippedPresetsRenderInTheBundle) {
  ofxhost::Frame input = make_frame(16, 8, 0.1f);
  // A 4x4 block at 0.98 on the dim 0.1 frame gives the halation an edge to glow from.
  paint(input, 6, 10, 2, 6, 0.98f);
  const auto in = ofxhost::testing::scratch("halation_in.pfm");
  ofxhost::write_image(in, input, 32);
  const auto render = [&](const std::string& selected) {
    return render_edited(in, "halation_" + selected + ".pfm",
                         {"halationEnabled=1", "halationProfileSelector=" + selected});
  };
  const auto off = render_edited(in, "halation_off.pfm", {});
  const auto gentle = render("gentle");
  const auto strong = render("strong");
  // Each shipped preset changes the frame and the two differ from each other.
  EXPECT_NE(gentle.pixels, off.pixels);
  EXPECT_NE(strong.pixels, gentle.pixels);
}


// Film breath: an integer row among the fed ones, and the base rule for the
// field no param feeds (length).
TEST(FilmBreathPresets, PresetsFeedThePeriodAndCustomKeepsTheBasesLength) {
  // Film breath presets feed an integer row (the period), and length is fed by no param.
  const fs::path bundle = private_folder("velmarin_breath_presets");
  fs::remove_all(bundle);
  states::ProfileList<states::FilmBreath> list;
  list.group_name = "film";
  list.default_id = "b";
  // Preset a: period 4, length 48, exposure 5; preset b, the default: period 2, length 96,
  // exposure 20.
  for (const auto& [id, period, length, exposure] : {std::tuple{"a", 4, 48, 5.0f}, std::tuple{"b", 2, 96, 20.0f}}) {
    states::ProfileItem<states::FilmBreath> item;
    item.id = item.name = id;
    item.profile.period = period;
    item.profile.length = length;
    item.profile.exposure.impact.value = exposure;
    list.profiles.push_back(item);
  }
  // Read eagerly, so the bundle folder can be removed at once and the list still holds its
  // presets.
  const auto presets = presets_in<FilmBreathPresetTool, &State::film_breath>(bundle, list);
  fs::remove_all(bundle);

  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  instance->param("filmBreathProfileSelector").text = "";
  instance->param("filmBreathPresetBase").text = "";
  OFX::ImageEffect& effect = effect_of(*instance);
  FilmBreathContext breath({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect}, presets);
  // The period's default is b's 2, and it is hidden while a preset is chosen.
  EXPECT_EQ(effect.fetchIntParam("filmBreathPeriod")->getDefault(), 2);
  EXPECT_TRUE(effect.fetchIntParam("filmBreathPeriod")->getIsSecret());

  instance->param("filmBreathProfileSelector").text = "a";
  // A user edit of the selector loads a's period 4 and exposure 5 into the params.
  breath.changed_param(State{}, kUserEdit, "filmBreathProfileSelector");
  EXPECT_EQ(effect.fetchIntParam("filmBreathPeriod")->getValue(), 4);
  EXPECT_EQ(effect.fetchDoubleParam("filmBreathExposure")->getValue(), 5.0);
  State s = breath.update_state(State{}, render_at(0.0));
  EXPECT_EQ(s.film_breath.period, 4);
  // 48 is a's length, which reaches the State though no param holds it.
  EXPECT_EQ(s.film_breath.length, 48);

  instance->param("filmBreathProfileSelector").text = "custom";
  // In "custom" mode the period control decides.
  instance->set_value_silently("filmBreathPeriod", "7");
  s = breath.update_state(State{}, render_at(0.0));
  EXPECT_EQ(s.film_breath.period, 7);
  // 48 again, since loading a made it the base.
  EXPECT_EQ(s.film_breath.length, 48);  // a's, the base
}

// On the instance: switched on, the print exposure wanders from render to
// render; off, it stays put.
TEST(FilmBreathPresets, TheSwitchedOnToolMovesThePrintExposure) {
  // A fresh instance per setting; each update at a new frame time writes a new current State.
  InProcessPlugin plugin(kAllFeaturesId);
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    auto instance = plugin.instance();
    ASSERT_EQ(instance->edit("filmBreathEnabled", on ? "1" : "0"), kOfxStatOK);
    std::set<float> exposures;
    for (int frame = 0; frame < 10; ++frame) {
      // Updating the effect's State at frame times 0 to 9.
      effect_of(*instance).update_state(render_at(frame));
      exposures.insert(effect_of(*instance).get_current_state().print_options.exposure);
    }
    // Switched on, at least two different print exposures appear among ten frames; off, only one.
    EXPECT_EQ(exposures.size() > 1, on);
  }
}


// Gate weave through the bundle: switched on with a shipped preset, the frame
// moves; off, the input comes back.
TEST(GateWeaveBundle, ASwitchedOnPresetMovesTheFrame) {
  // Red grows with x and green with y, so any shift of the frame changes pixel values.
  ofxhost::Frame input = make_frame(32, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const auto at = static_cast<std::size_t>((y * 32 + x) * 4);
      input.pixels[at] = static_cast<float>(x) / 32.0f;
      input.pixels[at + 1] = static_cast<float>(y) / 16.0f;
    }
  }
  const auto in = ofxhost::testing::scratch("weave_in.pfm");
  ofxhost::write_image(in, input, 32);
  // The "worn" shipped preset moves the frame; the reference has every tool off.
  EXPECT_NE(render_edited(in, "weave_on.pfm", {"gateWeaveEnabled=1", "gateWeaveProfileSelector=worn"}).pixels,
            render_edited(in, "weave_off.pfm", {}).pixels);
}

}  // namespace
}  // namespace velmarin::ofx

namespace velmarin::ofx {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A sub-state's written form: equal forms, equal keyed fields.
template <class T>
std::string form_of(const T& sub) {
  // Any sub-state written as the single profile of a list; equal text means every keyed field is
  // equal.
  states::ProfileList<T> list;
  list.group_name = "film";
  list.profiles.push_back({"x", "x", sub});
  std::ostringstream out;
  EXPECT_FALSE(write_profile_list(list, out).is_error());
  return out.str();
}

// Three grain presets, the 2nd the default. p3's mode (5) is none of the
// choice's options; every preset carries fields no param feeds.
states::ProfileList<states::Grain> grain_list() {
  // Each field is a base value plus i, e.g. shadows 40+i (p3 43), amount value 10+i (p2 12), scale
  // 2*i (p2 4, p3 6).
  states::ProfileList<states::Grain> list;
  list.group_name = "film";
  list.default_id = "p2";
  for (int i = 1; i <= 3; ++i) {
    const float f = static_cast<float>(i);
    states::ProfileItem<states::Grain> item;
    item.id = "p" + std::to_string(i);
    item.name = "Grain " + std::to_string(i);
    states::Grain& g = item.profile;
    // The switch comes from the param, so a preset's false is never seen in the State.
    g.enabled = false;  // never reaches the frame
    g.scale.value = 2.0f * f;
    // The first value is the amount itself (p2 12, p3 13).
    g.amount = {10.0f + f, 1.0f, 90.0f};
    g.resolution_factor.value = 60.0f + f;
    g.shadows.value = 40.0f + f;
    g.midtones.value = 50.0f + f;
    g.highlights.value = 60.0f + f;
    g.color.value = 30.0f + f;
    // i%2 gives p1 1, p2 0 and p3 1.
    g.resolution_type = i % 2;
    // p1 0, p2 1 and p3 5, the last a mode no option stands for.
    g.type = i == 3 ? 5 : i - 1;
    // p3's cluster size is 1.3, which "custom" mode replaces with the param.
    g.cluster_size = 1.0f + 0.1f * f;
    g.is_clustered = false;
    g.canvas_size.width = 4000.0f + f;
    g.rotation = 0.5f * f;
    g.is_colored = false;
    list.profiles.push_back(item);
  }
  return list;
}

// The eight params a chosen grain preset sets and hides; the amount and the switch are not among
// them.
constexpr const char* kGrainControlled[] = {"grainSizeScale", "grainResolutionFactor", "grainShadows",
                                            "grainMidtones",  "grainHighlights",       "grainColorAmount",
                                            "grainResolutionType", "grainTypeGenerator"};

class GrainPresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = private_folder("velmarin_grain_presets");
    fs::remove_all(bundle_);
    // Presets written and read as the grain group reads them.
    presets_ = presets_in<GrainPresetTool, &State::grain_options>(bundle_, grain_list());
    instance_ = plugin_.instance();
    instance_->param("grainProfileSelector").text = "";
    instance_->param("grainPresetBase").text = "";
  }
  void TearDown() override { fs::remove_all(bundle_); }

  GrainContext group() {
    return GrainContext({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*instance_)}, presets_);
  }
  OFX::ImageEffect& effect() { return effect_of(*instance_); }
  double number(const char* name) { return effect().fetchDoubleParam(name)->getValue(); }
  int choice(const char* name) { return effect().fetchChoiceParam(name)->getValue(); }
  // The secret flag is read from the host's properties of the param.
  bool secret(const char* name) { return instance_->param(name).props.get_int(kOfxParamPropSecret) != 0; }

  fs::path bundle_;
  std::shared_ptr<const PresetList> presets_;
  InProcessPlugin plugin_{kAllFeaturesId};
  std::unique_ptr<ofxhost::Instance> instance_;
};

// p2 gives the defaults: scale 2*2, amount 10+2, resolution factor 60+2, mode 1 and resolution
// type 2%2 = 0; the controlled params are hidden.
TEST_F(GrainPresetsTest, ANewInstanceStartsOnTheDefaultWithTheControlledParamsHidden) {
  GrainContext grain = group();
  auto* selector = effect().fetchStrChoiceParam("grainProfileSelector");
  std::vector<std::string> options;
  for (int i = 0; i < selector->getNOptions(); ++i) options.push_back(selector->getEnum(i));
  EXPECT_EQ(options, (std::vector<std::string>{"custom", "p1", "p2", "p3"}));
  EXPECT_EQ(selector->getValue(), "p2");
  EXPECT_EQ(effect().fetchStringParam("grainPresetBase")->getValue(), "p2");
  EXPECT_EQ(effect().fetchDoubleParam("grainSizeScale")->getDefault(), 4.0);
  EXPECT_EQ(effect().fetchDoubleParam("grainAmount")->getDefault(), 12.0);
  EXPECT_EQ(effect().fetchDoubleParam("grainResolutionFactor")->getDefault(), 62.0);
  // p2's mode 1 is a valid option and becomes the default.
  EXPECT_EQ(effect().fetchChoiceParam("grainTypeGenerator")->getDefault(), 1);
  EXPECT_EQ(effect().fetchChoiceParam("grainResolutionType")->getDefault(), 0);
  // Uniformity gets no default from a preset.
  EXPECT_EQ(effect().fetchDoubleParam("grainClusterSize")->getDefault(), State{}.grain_options.cluster_size);
  for (const char* name : kGrainControlled) EXPECT_TRUE(secret(name)) << name;
  // The amount and switch stay visible with a preset chosen.
  for (const char* name : {"grainAmount", "grainEnabled"}) EXPECT_FALSE(secret(name)) << name;
  // The two secret rows stay secret in either mode.
  for (const char* mode : {"custom", "p1"}) {
    instance_->param("grainProfileSelector").text = mode;
    grain.changed_param(State{}, kUserEdit, "grainProfileSelector");
    EXPECT_TRUE(secret("grainClusterSize")) << mode;
    EXPECT_TRUE(secret("grainIsClustered")) << mode;
  }
}

// Plug-in edits leave everything; a user's choice of p3 loads its values within the options, keeps
// the amount's animation and leaves the cluster size alone.
TEST_F(GrainPresetsTest, AUserSelectorEditLoadsThePresetWithinTheChoicesOptions) {
  GrainContext grain = group();
  // Both shadows and amount are animated, so it can be seen which keys a load removes.
  instance_->param("grainShadows").keys = {{0.0, {5.0}}, {10.0, {15.0}}};
  instance_->param("grainAmount").keys = {{0.0, {5.0}}, {10.0, {15.0}}};
  // Set silently to see that a load leaves it.
  instance_->set_value_silently("grainClusterSize", "2.5");
  instance_->param("grainProfileSelector").text = "p3";
  grain.changed_param(State{}, kPluginEdit, "grainProfileSelector");
  EXPECT_EQ(instance_->param("grainShadows").keys.size(), 2u);

  grain.changed_param(State{}, kUserEdit, "grainProfileSelector");
  // The loaded shadows lose their keys.
  EXPECT_TRUE(instance_->param("grainShadows").keys.empty());
  EXPECT_EQ(instance_->param("grainAmount").keys.size(), 2u);  // the amount keeps its animation
  // p3's shadows, 40+3.
  EXPECT_EQ(number("grainShadows"), 43.0);
  // p3's amount, 10+3, though its keys remain.
  EXPECT_EQ(number("grainAmount"), 13.0);
  // p3's resolution factor, 60+3.
  EXPECT_EQ(number("grainResolutionFactor"), 63.0);
  // p3's scale, 2*3.
  EXPECT_EQ(number("grainSizeScale"), 6.0);
  // p3's resolution type, 3%2.
  EXPECT_EQ(choice("grainResolutionType"), 1);
  EXPECT_EQ(choice("grainTypeGenerator"), 0);  // 5 is no option: the default is shown
  EXPECT_EQ(number("grainClusterSize"), 2.5);  // uniformity is no preset's
  EXPECT_EQ(effect().fetchStringParam("grainPresetBase")->getValue(), "p3");
}

// With p3 chosen, the sub-state is p3 with the amount and switch from their params; in "custom"
// every control writes over p3's unfed fields.
TEST_F(GrainPresetsTest, APresetGivesTheSubStateAndCustomWritesTheControlsOverTheBase) {
  GrainContext grain = group();
  instance_->param("grainProfileSelector").text = "p3";
  // Loads p3 and makes it the base.
  grain.changed_param(State{}, kUserEdit, "grainProfileSelector");
  instance_->set_value_silently("grainAmount", "33");
  instance_->set_value_silently("grainEnabled", "1");
  instance_->set_value_silently("grainClusterSize", "2.5");
  instance_->set_value_silently("grainIsClustered", "1");
  State incoming;
  incoming.grain_options.include = false;

  // profiles[2] is p3.
  const states::Grain p3 = grain_list().profiles[2].profile;
  const states::Grain preset = grain.update_state(incoming, render_at(0.0)).grain_options;
  states::Grain expected = p3;
  // Only the amount and the switch come from params in preset mode; the cluster params set to 2.5
  // and 1 do not reach the State.
  expected.amount.value = 33.0f;
  expected.enabled = true;
  expected.include = false;
  EXPECT_EQ(form_of(preset), form_of(expected));  // uniformity and clustered are the preset's too
  EXPECT_FALSE(preset.include);

  // "Custom" after p3: every control, over p3's unfed fields; a position the
  // host gives beyond the options reads as the default.
  instance_->param("grainProfileSelector").text = "custom";
  // Shadows 7 reaches the State only in "custom".
  instance_->set_value_silently("grainShadows", "7");
  // Position 7 is beyond the mode choice's options, set straight into the host's value.
  instance_->param("grainTypeGenerator").numbers = {7.0};
  const states::Grain custom = grain.update_state(incoming, render_at(0.0)).grain_options;
  EXPECT_EQ(custom.shadows.value, 7.0f);
  // In "custom" the cluster size and clustering come from their params.
  EXPECT_EQ(custom.cluster_size, 2.5f);
  EXPECT_TRUE(custom.is_clustered);
  EXPECT_EQ(custom.type, 0);
  // The resolution type param still holds p3's loaded 1.
  EXPECT_EQ(custom.resolution_type, 1);
  // Canvas width, rotation and colouring are fed by no param, so they come from the base p3.
  EXPECT_EQ(custom.canvas_size.width, p3.canvas_size.width);
  EXPECT_EQ(custom.rotation, p3.rotation);
  EXPECT_FALSE(custom.is_colored);
}

// A project saved with p1 or in "custom" and reopened must write the same grain sub-state.
TEST_F(GrainPresetsTest, AReopenedProjectWritesTheSameStateInEitherMode) {
  GrainContext first = group();
  instance_->param("grainProfileSelector").text = "p1";
  // Loads p1 and makes it the base.
  first.changed_param(State{}, kUserEdit, "grainProfileSelector");
  instance_->set_value_silently("grainAmount", "21");
  for (const char* mode : {"p1", "custom"}) {
    SCOPED_TRACE(mode);
    instance_->param("grainProfileSelector").text = mode;
    if (std::string(mode) == "custom") {
      // The "custom" edits reach the State only in that mode, so the saved values must carry them.
      instance_->set_value_silently("grainShadows", "55");
      instance_->set_value_silently("grainTypeGenerator", "1");
    }
    ofxhost::SavedValues saved;
    // Every double the group reads, the cluster size included.
    for (const char* name : {"grainSizeScale", "grainAmount", "grainResolutionFactor", "grainShadows",
                             "grainMidtones", "grainHighlights", "grainColorAmount", "grainClusterSize"}) {
      saved.emplace_back(name, std::to_string(number(name)));
    }
    // Choices are saved as their position.
    saved.emplace_back("grainResolutionType", std::to_string(choice("grainResolutionType")));
    saved.emplace_back("grainTypeGenerator", std::to_string(choice("grainTypeGenerator")));
    saved.emplace_back("grainProfileSelector", mode);
    // The base is saved so "custom" takes the same unfed fields after reopening.
    saved.emplace_back("grainPresetBase", effect().fetchStringParam("grainPresetBase")->getValue());
    auto reopened = plugin_.instance(make_frame(8, 4), saved);
    // The instance's own group offers the shipped presets only, which lack this id.
    reopened->param("grainProfileSelector").text = mode;
    // Built on the reopened instance with the temporary presets, so h1-style ids resolve the same
    // way.
    GrainContext second({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*reopened)}, presets_);
    EXPECT_EQ(form_of(first.update_state(State{}, render_at(0.0)).grain_options),
              form_of(second.update_state(State{}, render_at(0.0)).grain_options));
  }
}

// Three halation presets, the 2nd the default; each field differs.
states::ProfileList<states::Halation> halation_list() {
  // Each field is a base value plus i, e.g. low 10+i (h3 13), power 50+i (h3 53), blue
  // compensation 60+i (h2 62).
  states::ProfileList<states::Halation> list;
  list.group_name = "film";
  list.default_id = "h2";
  for (int i = 1; i <= 3; ++i) {
    const float f = static_cast<float>(i);
    states::ProfileItem<states::Halation> item;
    item.id = "h" + std::to_string(i);
    item.name = "Halation " + std::to_string(i);
    states::Halation& h = item.profile;
    h.enabled = true;
    h.mask_view = {true, 0.5f};
    h.basic_size = 500.0f + f;
    h.exposure.threshold.value = 30.0f + f;
    h.exposure.low.value = 10.0f + f;
    h.exposure.high.value = 70.0f + f;
    h.smoothness.value = 20.0f + f;
    h.local_diffusion.value = 30.0f + f;
    h.global_diffusion.value = 40.0f + f;
    h.power.value = 50.0f + f;
    h.hue.value = 55.0f + f;
    h.blue_compensation.value = 60.0f + f;
    h.opacity.value = 65.0f + f;
    list.profiles.push_back(item);
  }
  return list;
}

// No instance in SetUp: each test makes its own plug-in, since the tests differ in plug-in id,
// mask and host options.
class HalationPresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = private_folder("velmarin_halation_presets");
    fs::remove_all(bundle_);
    presets_ = presets_in<HalationPresetTool, &State::halation_options>(bundle_, halation_list());
  }
  void TearDown() override { fs::remove_all(bundle_); }

  // An instance of the plug-in `id`, fresh, and its group for `mask`.
  struct Made {
    std::unique_ptr<ofxhost::Instance> instance;
    std::unique_ptr<HalationContext> group;
    OFX::ImageEffect& effect() { return effect_of(*instance); }
    double number(const char* name) { return effect().fetchDoubleParam(name)->getValue(); }
    bool secret(const char* name) { return instance->param(name).props.get_int(kOfxParamPropSecret) != 0; }
  };
  // Makes a fresh instance, clears selector and base, builds the group with the given mask, and
  // when `selected` is given chooses it by a user edit.
  Made make(InProcessPlugin& plugin, std::uint32_t mask, const char* selected = nullptr) {
    Made made{plugin.instance(), nullptr};
    made.instance->param("halationProfileSelector").text = "";
    made.instance->param("halationPresetBase").text = "";
    made.group = std::make_unique<HalationContext>(
        GroupArgs{mask, kProductDefaultEnabledMask, nullptr, &effect_of(*made.instance)}, presets_);
    // Without `selected`, the new group chooses the default h2.
    if (selected != nullptr) {
      made.instance->param("halationProfileSelector").text = selected;
      made.group->changed_param(State{}, kUserEdit, "halationProfileSelector");
    }
    return made;
  }

  fs::path bundle_;
  std::shared_ptr<const PresetList> presets_;
};

// "Blue Comp." follows bit 0x400 of the mask: without it the control is
// described secret, never read, and the field comes from the preset or the
// base; with it the control is one of the preset-controlled ones.
TEST_F(HalationPresetsTest, BlueCompensationIsReadOnlyWithItsFeatureBit) {
  struct Case {
    const char* plugin;
    std::uint32_t mask;
    bool read;
  };
  // The all-features mask has the blue-compensation bit and the halation-only mask does not.
  for (const Case& c : {Case{kAllFeaturesId, kAllFeaturesMask, true}, Case{kHalationOnlyId, kHalationOnlyMask, false}}) {
    SCOPED_TRACE(c.plugin);
    InProcessPlugin plugin(c.plugin);
    // The described param is secret exactly when the mask lacks the bit.
    EXPECT_EQ(plugin.described("halationDefringe").props.get_int(kOfxParamPropSecret) != 0, !c.read);
    Made made = make(plugin, c.mask);
    EXPECT_TRUE(made.secret("halationDefringe"));  // a preset is chosen
    // h2's value, 60+2, taken from the default preset in either plug-in.
    const float h2 = halation_list().profiles[1].profile.blue_compensation.value;
    EXPECT_EQ(made.group->update_state(State{}, render_at(0.0)).halation_options.blue_compensation.value, h2);

    made.instance->param("halationProfileSelector").text = "custom";
    made.group->changed_param(State{}, kUserEdit, "halationProfileSelector");
    // In "custom" the control shows only when its feature bit is set.
    EXPECT_EQ(made.secret("halationDefringe"), !c.read);
    made.instance->set_value_silently("halationDefringe", "33");
    // 33 reaches the State only when the control is read; otherwise the base h2 still gives 62.
    EXPECT_EQ(made.group->update_state(State{}, render_at(0.0)).halation_options.blue_compensation.value,
              c.read ? 33.0f : h2);
  }
}

// The user's edit of one limit carries the other along; a still limit takes
// the value, an animated one a key at the edit's time. Edits by the plug-in
// (a preset's values) stand as they are.
TEST_F(HalationPresetsTest, TheLimitsStayOrderedOnUserEditsOnly) {
  // A plug-in local to this test; each case makes a fresh instance from it.
  InProcessPlugin all_features_(kAllFeaturesId);
  struct Case {
    const char* name;
    const char* changed;
    double low, high;
    OFX::InstanceChangedArgs args;
    bool animated;
    double low_after, high_after;
  };
  // A user edit at time 5, for the animated case.
  const OFX::InstanceChangedArgs at5{OFX::eChangeUserEdit, 5.0, {1.0, 1.0}};
  // Low 90 over high 80 lifts high to 90; high 10 under low 20 drops low to 10; equal limits stay;
  // a plug-in edit changes nothing; an animated high gets a key of 90 at time 5.
  for (const Case& c : {Case{"low over high", "halationExposureThresholdLow", 90, 80, kUserEdit, false, 90, 90},
                        Case{"high under low", "halationExposureThresholdHigh", 20, 10, kUserEdit, false, 10, 10},
                        Case{"equal", "halationExposureThresholdLow", 50, 50, kUserEdit, false, 50, 50},
                        Case{"a plug-in edit", "halationExposureThresholdLow", 90, 80, kPluginEdit, false, 90, 80},
                        Case{"animated high", "halationExposureThresholdLow", 90, 80, at5, true, 90, 90}}) {
    SCOPED_TRACE(c.name);
    // "custom" makes the limits editable controls.
    Made made = make(all_features_, kAllFeaturesMask, "custom");
    made.instance->set_value_silently("halationExposureThresholdLow", std::to_string(c.low));
    made.instance->set_value_silently("halationExposureThresholdHigh", std::to_string(c.high));
    auto& high_keys = made.instance->param("halationExposureThresholdHigh").keys;
    // Two keys at the same value, so high reads 80 at time 5 before the edit.
    if (c.animated) high_keys = {{0.0, {c.high}}, {10.0, {c.high}}};
    made.group->changed_param(State{}, c.args, c.changed);
    OFX::DoubleParam* low = made.effect().fetchDoubleParam("halationExposureThresholdLow");
    OFX::DoubleParam* high = made.effect().fetchDoubleParam("halationExposureThresholdHigh");
    // Both limits are read at the edit's time.
    EXPECT_EQ(low->getValueAtTime(c.args.time), c.low_after);
    EXPECT_EQ(high->getValueAtTime(c.args.time), c.high_after);
    if (c.animated) {
      // The two keys plus the one added at time 5.
      EXPECT_EQ(high_keys.size(), 3u);
      EXPECT_EQ(high->getValueAtTime(0.0), c.high);  // the other keys stay
    }
  }
}

// A host without keyframe functions cannot count keys: its params have none,
// so the other limit takes the value and the edit stands.
TEST_F(HalationPresetsTest, AHostWithoutKeyframeFunctionsKeepsTheLimitsOrderedToo) {
  ofxhost::HostOptions options;
  // The host offers no keyframe functions, so the group must handle a key count it cannot ask for.
  options.keyframe_functions = false;
  InProcessPlugin plugin(kAllFeaturesId, options);
  Made made = make(plugin, kAllFeaturesMask, "custom");
  made.instance->set_value_silently("halationExposureThresholdLow", "90");
  made.instance->set_value_silently("halationExposureThresholdHigh", "80");
  // Must not throw even though keys cannot be counted.
  EXPECT_NO_THROW(made.group->changed_param(State{}, kUserEdit, "halationExposureThresholdLow"));
  // With no keys known, the high limit takes the still value 90.
  EXPECT_EQ(made.number("halationExposureThresholdHigh"), 90.0);
}

// The switch's change writes the State's enabled flag whatever the reason, and enables the mask
// mode param only while the tool is on.
TEST_F(HalationPresetsTest, TheSwitchReachesTheStateAtOnceAndGreysTheMaskMode) {
  InProcessPlugin all_features_(kAllFeaturesId);
  Made made = make(all_features_, kAllFeaturesMask);
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    made.instance->set_value_silently("halationEnabled", on ? "1" : "0");
    const State s = made.group->changed_param(State{}, kPluginEdit, "halationEnabled");
    EXPECT_EQ(s.halation_options.enabled, on);
    EXPECT_EQ(made.effect().fetchBooleanParam("halationMaskMode")->getIsEnable(), on);
  }
}

// h3 is loaded by a user edit: the low limit holds 10+3 and the power 50+3, and the power stays
// visible.
TEST_F(HalationPresetsTest, APresetGivesTheSubStateAndCustomStartsFromTheBase) {
  InProcessPlugin all_features_(kAllFeaturesId);
  Made made = make(all_features_, kAllFeaturesMask, "h3");
  EXPECT_EQ(made.number("halationExposureThresholdLow"), 13.0);
  EXPECT_EQ(made.number("halationPower"), 53.0);  // fed, visible
  EXPECT_FALSE(made.secret("halationPower"));
  // Changed silently so only update_state reads them.
  made.instance->set_value_silently("halationPower", "12");
  made.instance->set_value_silently("halationMaskMode", "0");
  made.instance->set_value_silently("halationEnabled", "1");
  State incoming;
  incoming.halation_options.include = false;
  const states::Halation h3 = halation_list().profiles[2].profile;
  // Preset mode: h3's fields, with the power and mask mode from their params and include from the
  // incoming State.
  states::Halation expected = h3;
  expected.power.value = 12.0f;
  expected.mask_view.mode = false;
  const states::Halation preset = made.group->update_state(incoming, render_at(0.0)).halation_options;
  EXPECT_EQ(form_of(preset), form_of(expected));
  EXPECT_FALSE(preset.include);

  // In "custom" the controls write over the base h3.
  made.instance->param("halationProfileSelector").text = "custom";
  made.instance->set_value_silently("halationOpacity", "5");
  const states::Halation custom = made.group->update_state(incoming, render_at(0.0)).halation_options;
  EXPECT_EQ(custom.opacity.value, 5.0f);
  // The low limit control still holds h3's 13.
  EXPECT_EQ(custom.exposure.low.value, 13.0f);
  // Basic size, mask level and threshold are fed by no param, so they come from h3.
  EXPECT_EQ(custom.basic_size, h3.basic_size);
  EXPECT_EQ(custom.mask_view.level, h3.mask_view.level);
  EXPECT_EQ(custom.exposure.threshold.value, h3.exposure.threshold.value);
}

// A project saved with h1 or in "custom" and reopened must write the same halation sub-state.
TEST_F(HalationPresetsTest, AReopenedProjectWritesTheSameStateInEitherMode) {
  InProcessPlugin all_features_(kAllFeaturesId);
  Made first = make(all_features_, kAllFeaturesMask, "h1");
  first.instance->set_value_silently("halationPower", "21");
  first.instance->set_value_silently("halationEnabled", "1");
  // Every double the halation group reads, saved at its current value.
  constexpr const char* kDoubles[] = {"halationExposureThresholdLow", "halationExposureThresholdHigh",
                                      "halationEdgeBlending", "halationDiffusion", "halationSaveLights",
                                      "halationPower", "halationHue", "halationDefringe", "halationOpacity"};
  for (const char* mode : {"h1", "custom"}) {
    SCOPED_TRACE(mode);
    first.instance->param("halationProfileSelector").text = mode;
    // The hue change matters only in "custom".
    if (std::string(mode) == "custom") first.instance->set_value_silently("halationHue", "9");
    ofxhost::SavedValues saved;
    for (const char* name : kDoubles) saved.emplace_back(name, std::to_string(first.number(name)));
    saved.emplace_back("halationEnabled", "1");
    saved.emplace_back("halationProfileSelector", mode);
    // The base is saved so "custom" takes the same unfed fields after reopening.
    saved.emplace_back("halationPresetBase", first.effect().fetchStringParam("halationPresetBase")->getValue());
    auto reopened = all_features_.instance(make_frame(8, 4), saved);
    reopened->param("halationProfileSelector").text = mode;
    HalationContext second({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*reopened)}, presets_);
    EXPECT_EQ(form_of(first.group->update_state(State{}, render_at(0.0)).halation_options),
              form_of(second.update_state(State{}, render_at(0.0)).halation_options));
  }
}

// The all-features bundle describes both groups in their order, the hidden
// base string last, with defaults and ranges from the default State.
TEST(GrainHalationBundle, TheAllFeaturesBundleDescribesBothGroupsInOrder) {
  // The describe output lists params in declaration order; grain and halation rows are collected
  // apart, and every row is kept by name.
  const auto result = ofxhost::testing::run(ofxhost::testing::kOfxHostTool,
                                            {"describe", VELMARIN_ALL_FEATURES_BUNDLE, "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const nlohmann::json plugin = nlohmann::json::parse(result.out).at("plugins").at(0);
  std::vector<std::string> grain, halation;
  std::map<std::string, nlohmann::json> by_name;
  for (const nlohmann::json& param : plugin.at("parameters")) {
    const std::string name = param.at("name");
    if (name.starts_with("grain")) grain.push_back(name);
    if (name.starts_with("halation")) halation.push_back(name);
    by_name[name] = param;
  }
  // Fifteen grain rows, the hidden base last.
  EXPECT_EQ(grain, (std::vector<std::string>{"grainGroup", "grainProfileSelector", "grainSizeScale", "grainAmount",
                                             "grainResolutionFactor", "grainShadows", "grainMidtones",
                                             "grainHighlights", "grainColorAmount", "grainResolutionType",
                                             "grainTypeGenerator", "grainClusterSize", "grainIsClustered",
                                             "grainEnabled", "grainPresetBase"}));
  // Fourteen halation rows, the hidden base last.
  EXPECT_EQ(halation,
            (std::vector<std::string>{"halationGroup", "halationProfileSelector", "halationExposureThresholdLow",
                                      "halationExposureThresholdHigh", "halationEdgeBlending", "halationDiffusion",
                                      "halationSaveLights", "halationPower", "halationHue", "halationDefringe",
                                      "halationOpacity", "halationMaskMode", "halationEnabled",
                                      "halationPresetBase"}));
  const State defaults;
  const states::Grain& g = defaults.grain_options;
  const states::Halation& h = defaults.halation_options;
  struct Case {
    const char* name;
    double value, min, max, increment;
  };
  // Each row's default, range and step; the resolution factor and blue compensation defaults are
  // given as numbers rather than taken from the State.
  for (const Case& c : {Case{"grainSizeScale", g.scale.value, 1.0, 48.0, 0.01},
                        Case{"grainAmount", g.amount.value, 0.0, 100.0, 1.0},
                        Case{"grainResolutionFactor", 75.0, 0.0, 100.0, 0.1},
                        Case{"grainClusterSize", g.cluster_size, 0.4, 3.0, 0.001},
                        Case{"halationExposureThresholdHigh", h.exposure.high.value, 0.0, 100.0, 1.0},
                        Case{"halationPower", h.power.value, 0.0, 100.0, 1.0},
                        Case{"halationDefringe", 0.0, 0.0, 100.0, 1.0}}) {
    SCOPED_TRACE(c.name);
    const nlohmann::json& p = by_name[c.name];
    EXPECT_EQ(p.at("default"), c.value);
    EXPECT_EQ(p.at("min"), c.min);
    EXPECT_EQ(p.at("max"), c.max);
    EXPECT_EQ(p.at("increment"), c.increment);
  }
  // The uniformity rows and both bases are hidden in the description.
  for (const char* name : {"grainClusterSize", "grainIsClustered", "grainPresetBase", "halationPresetBase"}) {
    EXPECT_EQ(by_name[name].at("flags").at("secret"), true) << name;
  }
  // The blue-compensation row is visible because the all-features mask holds its bit.
  EXPECT_EQ(by_name["halationDefringe"].at("flags").at("secret"), false);  // the mask has its bit
  EXPECT_EQ(by_name["grainEnabled"].at("default"), 1);     // on whatever the default-enabled mask
  EXPECT_EQ(by_name["halationEnabled"].at("default"), 0);  // the product's default-enabled mask
  // The hint text, with its line breaks, as described.
  EXPECT_EQ(by_name["grainTypeGenerator"].at("hint"), "Generator Mode\n\nAnalogue: Analogue Grain\nNoise: Noise Grain");
  EXPECT_EQ(by_name["grainTypeGenerator"].at("flags").at("animates"), false);
}

}  // namespace
}  // namespace velmarin::ofx

namespace velmarin::ofx {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The weave's sampling of `frame` by a State's values, in double precision:
// the destination texel's centre-less position scaled and turned about the
// frame's centre (the vertical axis divided by the aspect), moved, then read
// with linear filtering; outside the frame, transparent black.
std::vector<double> warped(const ofxhost::Frame& frame, const states::GateWeave& w) {
  // Recomputes, in double precision, the sampling the weave is expected to do, so a rendered frame
  // can be compared with its own State's weave.
  const int width = frame.width, height = frame.height;
  // Width over height, e.g. 48/24 = 2.
  const double aspect = static_cast<double>(width) / height;
  const double c = std::cos(double{w.angle}), s = std::sin(double{w.angle});
  std::vector<double> out(frame.pixels.size(), 0.0);
  // Reads a channel with coordinates clamped to the frame, so neighbours past the edge repeat the
  // edge texel.
  const auto at = [&](int i, int j, int k) {
    return double{frame.pixels[static_cast<std::size_t>(
        (std::clamp(j, 0, height - 1) * width + std::clamp(i, 0, width - 1)) * 4 + k)]};
  };
  for (int gy = 0; gy < height; ++gy)
    for (int gx = 0; gx < width; ++gx) {
      // The texel's position relative to the frame's centre, scaled; for gx 24 of 48, u is 0.
      const double u = (static_cast<double>(gx) / width - 0.5) * w.scale;
      // The vertical axis divided by the aspect, so the rotation turns in square units.
      const double v = (static_cast<double>(gy) / height - 0.5) / aspect * w.scale;
      // Rotated, moved, and shifted back to 0..1; at the centre, u = v = 0 gives px = translate_x
      // + 0.5.
      const double px = c * u + s * v + w.translate_x + 0.5;
      // The rotated vertical multiplied back by the aspect.
      const double py = (-s * u + c * v) * aspect + w.translate_y + 0.5;
      // A source position outside the frame leaves the output texel at 0 in every channel.
      if (px < 0.0 || px > 1.0 || py < 0.0 || py > 1.0) continue;
      // Converts to texel-centre coordinates: px 0.5 in a 48 wide frame gives x 23.5, so x0 = 23
      // and fx = 0.5.
      const double x = px * width - 0.5, y = py * height - 0.5;
      const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
      const double fx = x - x0, fy = y - y0;
      // Bilinear mix of the four neighbours, channel by channel.
      for (int k = 0; k < 4; ++k) {
        out[static_cast<std::size_t>((gy * width + gx) * 4 + k)] =
            (1 - fy) * ((1 - fx) * at(x0, y0, k) + fx * at(x0 + 1, y0, k)) +
            fy * ((1 - fx) * at(x0, y0 + 1, k) + fx * at(x0 + 1, y0 + 1, k));
      }
    }
  return out;
}

// The largest absolute difference over every channel; `expected` must be at least as long as
// `got`.
double worst_difference(const std::vector<float>& got, const std::vector<double>& expected) {
  double worst = 0.0;
  for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - expected[i]));
  return worst;
}

// In process, on a borrowed queue: with every other tool off, each render of
// a strong weave is the unmoved frame warped by that render's State,
// and two successive renders differ; switched off, the input comes back.
TEST(GateWeaveRender, EachFrameIsTheInputMovedByItsStatesWeave) {
  // A small frame, twice as wide as high, so the aspect handling is tested.
  constexpr int kW = 48, kH = 24;
  ofxhost::Frame input = make_frame(kW, kH);
  // Red and green ramps plus a blue pattern from (x*7+y*3)%11 give each texel distinct values;
  // alpha is 1.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float* p = &input.pixels[static_cast<std::size_t>((y * kW + x) * 4)];
      p[0] = 0.1f + 0.8f * static_cast<float>(x) / kW;
      p[1] = 0.1f + 0.8f * static_cast<float>(y) / kH;
      p[2] = 0.3f + 0.02f * static_cast<float>((x * 7 + y * 3) % 11);
      p[3] = 1.0f;
    }
  // Held for the whole test so the render gets a GPU or CPU device.
  const BorrowedDeviceTypes any_device(device_type::gpu | device_type::cpu);
  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance(input);
  // Every tool off, false colours off and normal precision, so only the weave changes the frame.
  ASSERT_EQ(instance->press("allDisableButton"), kOfxStatOK);
  ASSERT_EQ(instance->edit("falseColorEnabled", "0"), kOfxStatOK);
  ASSERT_EQ(instance->edit("precisionComputation", "normal"), kOfxStatOK);
  // Renders at `time` and returns the frame with the weave the State used for that same render.
  const auto render = [&](double time) {
    // Filled with -7 so texels the render leaves unwritten show up.
    ofxhost::Frame output = make_frame(kW, kH, -7.0f);
    ofxhost::RenderRequest request;
    request.time = time;
    EXPECT_EQ(instance->render(request, {&input, &output}), kOfxStatOK);
    return std::pair{output, effect_of(*instance).get_current_state().gate_weave};
  };

  // The frame with the weave still off, which every later render is compared against.
  const ofxhost::Frame still = render(0.0).first;
  // The always-on input stages hold colour in [0, 1] and leave these values be.
  EXPECT_LE(worst_difference(still.pixels, std::vector<double>(input.pixels.begin(), input.pixels.end())), 1e-5);

  // This binary is no bundle and has no preset files: the controls take the
  // values of the bundle's strongest preset.
  ASSERT_EQ(instance->edit("gateWeaveEnabled", "1"), kOfxStatOK);
  // "custom" with strong offsets, rotation, a period of 1 and the keep-size switch on.
  for (const auto& [name, value] : {std::pair{"gateWeaveProfileSelector", "custom"}, {"gateWeavePeriod", "1"},
                                    {"gateWeaveOffset_x", "40"}, {"gateWeaveOffset_y", "50"},
                                    {"gateWeaveRotate", "20"}, {"gateWeaveKeepSize", "1"}}) {
    ASSERT_EQ(instance->edit(name, value), kOfxStatOK) << name;
  }
  // Two successive frame times give two different weaves.
  const auto [first, first_weave] = render(1.0);
  const auto [second, second_weave] = render(2.0);
  // The frames differ, not only the States.
  EXPECT_NE(first.pixels, second.pixels);
  // The curves start each cycle at 0, so one of the two may stand still.
  EXPECT_NE(first_weave.translate_x, second_weave.translate_x);
  EXPECT_NE(first_weave.angle, second_weave.angle);
  for (const auto& [frame, weave] : {std::pair{first, first_weave}, std::pair{second, second_weave}}) {
    SCOPED_TRACE(::testing::Message() << weave.scale << " " << weave.translate_x << " " << weave.translate_y << " "
                                      << weave.angle);
    EXPECT_LT(weave.scale, 1.0f);  // the auto zoom
    // The linear filter's weights are rounded on the device.
    EXPECT_LE(worst_difference(frame.pixels, warped(still, weave)), 2e-3);
  }

  ASSERT_EQ(instance->edit("gateWeaveEnabled", "0"), kOfxStatOK);
  // Switched off again, the frame is bit-equal to the unmoved one.
  EXPECT_EQ(render(3.0).first.pixels, still.pixels);
}

// Without the auto-zoom param (a host or project that lacks it), "custom"
// keeps the base preset's auto zoom instead of the default State's.
TEST(GateWeavePresets, WithoutTheKeepSizeParamCustomKeepsTheBasesAutoZoom) {
  // One preset, "still", whose auto zoom is the opposite of the default State's, so the source of
  // the value can be told apart.
  const fs::path bundle = private_folder("velmarin_weave_presets");
  fs::remove_all(bundle);
  states::ProfileList<states::GateWeave> list;
  list.group_name = "film";
  list.default_id = "still";
  states::ProfileItem<states::GateWeave> item;
  item.id = item.name = "still";
  item.profile.auto_zoom = !State{}.gate_weave.auto_zoom;
  list.profiles.push_back(item);
  // Read eagerly, so the folder can be removed right after.
  const auto presets = presets_in<GateWeavePresetTool, &State::gate_weave>(bundle, list);
  fs::remove_all(bundle);

  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  instance->param("gateWeaveProfileSelector").text = "";
  instance->param("gateWeavePresetBase").text = "";
  // The instance's own groups keep their handles; only new lookups miss it.
  instance->param("gateWeaveKeepSize").name = "gateWeaveKeepSize (absent)";
  // Built after the rename, so this group finds no keep-size param.
  GateWeaveContext weave({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*instance)}, presets);
  // The default preset becomes the base when the group is built.
  ASSERT_EQ(effect_of(*instance).fetchStringParam("gateWeavePresetBase")->getValue(), "still");
  instance->param("gateWeaveProfileSelector").text = "custom";
  // In "custom" with no keep-size param, the base's flipped auto zoom reaches the State.
  EXPECT_EQ(weave.update_state(State{}, render_at(0.0)).gate_weave.auto_zoom, item.profile.auto_zoom);
}

}  // namespace
}  // namespace velmarin::ofx

namespace velmarin::ofx {
namespace {

using namespace testing;

// A selector value that no preset has, as a host may set after the options
// were filled (the instance's own groups offer no preset here): there is no
// preset to take the fields from and the controls are hidden, so the
// sub-state stays as it came; only the switches are written, and film
// damage's globals, which are written whatever is chosen.
TEST(PresetGroups, AnIdNoPresetHasKeepsTheSubStateAndWritesOnlyTheSwitches) {
  // Each case names a tool's selector, the param values, incoming fields no param gives, the
  // fields the values write, and how to update and write that tool's sub-state.
  struct Case {
    const char* selector;
    std::vector<std::pair<std::string, std::string>> values;  // the instance's
    void (*odd)(State&);                                       // incoming values no param gives
    void (*written)(State&);                                   // what the values write
    State (*update)(ofxhost::Instance&, const State&);
    std::string (*form)(const State&);
  };
  // Six tools; film damage also writes its global rows, while the other tools write only their
  // switches and mask modes.
  const Case cases[] = {
      {"grainProfileSelector",
       {{"grainEnabled", "1"}, {"grainAmount", "55"}, {"grainSizeScale", "3"}},
       [](State& s) {
         s.grain_options.enabled = false;
         s.grain_options.amount.value = 1.0f;
         s.grain_options.scale.value = 7.0f;
         // Cluster values in the incoming State that no written field touches.
         s.grain_options.cluster_size = 2.5f;
         s.grain_options.is_clustered = false;
       },
       [](State& s) { s.grain_options.enabled = true; },
       [](ofxhost::Instance& i, const State& s) { return group_of<GrainContext>(i).update_state(s, render_at(0.0)); },
       [](const State& s) { return form_of(s.grain_options); }},
      {"halationProfileSelector",
       {{"halationEnabled", "1"}, {"halationMaskMode", "1"}, {"halationPower", "55"}, {"halationOpacity", "20"}},
       [](State& s) {
         s.halation_options.enabled = false;
         s.halation_options.mask_view.mode = false;
         s.halation_options.power.value = 3.0f;
         s.halation_options.opacity.value = 4.0f;
       },
       [](State& s) {
         s.halation_options.enabled = true;
         s.halation_options.mask_view.mode = true;
       },
       [](ofxhost::Instance& i, const State& s) {
         return group_of<HalationContext>(i).update_state(s, render_at(0.0));
       },
       [](const State& s) { return form_of(s.halation_options); }},
      {"bloomProfileSelector",
       {{"bloomCorrectionEnabled", "1"}, {"bloomMaskMode", "1"}, {"bloomAmplifyBrightness", "55"}},
       [](State& s) {
         s.bloom_options.enabled = false;
         s.bloom_options.mask_view.mode = false;
         s.bloom_options.bloom.brightness_amplify.value = 3.0f;
         s.bloom_options.falloff.value = 4.0f;
       },
       [](State& s) {
         s.bloom_options.enabled = true;
         s.bloom_options.mask_view.mode = true;
       },
       [](ofxhost::Instance& i, const State& s) { return group_of<BloomContext>(i).update_state(s, render_at(0.0)); },
       [](const State& s) { return form_of(s.bloom_options); }},
      {"filmBreathProfileSelector",
       {{"filmBreathEnabled", "1"}, {"filmBreathImpact", "55"}, {"filmBreathPeriod", "5"}},
       [](State& s) {
         s.film_breath.enabled = false;
         s.film_breath.impact.value = 3.0f;
         s.film_breath.period = 9;
       },
       [](State& s) { s.film_breath.enabled = true; },
       [](ofxhost::Instance& i, const State& s) {
         return group_of<FilmBreathContext>(i).update_state(s, render_at(0.0));
       },
       [](const State& s) { return form_of(s.film_breath); }},
      {"gateWeaveProfileSelector",
       {{"gateWeaveEnabled", "1"}, {"gateWeaveImpact", "55"}, {"gateWeaveKeepSize", "1"}},
       [](State& s) {
         s.gate_weave.enabled = false;
         s.gate_weave.impact.value = 3.0f;
         s.gate_weave.auto_zoom = false;
         s.gate_weave.period = 9;
       },
       [](State& s) { s.gate_weave.enabled = true; },
       [](ofxhost::Instance& i, const State& s) {
         return group_of<GateWeaveContext>(i).update_state(s, render_at(0.0));
       },
       [](const State& s) { return form_of(s.gate_weave); }},
      {"filmDamageGlobalPresetSelector",
       {{"filmDamageEnabled", "1"},
        {"filmDamageAmountJitter", "0"},
        {"amountImpactDamageGroup", "5"},
        {"filmDamageGlobalPeriod", "6"},
        {"filmDamageGlobalOpacity", "70"},
        {"filmDamageGlobalChromaticity", "80"},
        {"filmDamageGroupDust_amount", "9"}},
       [](State& s) {
         s.film_damage.enabled = false;
         s.film_damage.amount_jitter = true;
         s.film_damage.total_amount.value = 1.0f;
         s.film_damage.period = 2;
         s.film_damage.opacity.value = 3.0f;
         s.film_damage.chromaticity.value = 4.0f;
         // A length no param writes, so it must stay 50.
         s.film_damage.length = 50;
         // Every damage type's amount is 1 and stays so, though a dust amount param is set.
         for (states::PatchState& type : s.film_damage.damage_types) type.amount.value = 1.0f;
       },
       [](State& s) {
         s.film_damage.enabled = true;
         s.film_damage.amount_jitter = false;
         s.film_damage.total_amount.value = 5.0f;
         s.film_damage.period = 6;
         s.film_damage.opacity.value = 70.0f;
         s.film_damage.chromaticity.value = 80.0f;
       },
       [](ofxhost::Instance& i, const State& s) {
         return group_of<FilmDamageContext>(i).update_state(s, render_at(0.0));
       },
       [](const State& s) { return form_of(s.film_damage); }},
  };
  // One plug-in, a fresh instance per case.
  InProcessPlugin plugin(kAllFeaturesId);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    auto instance = plugin.instance();
    // Values set silently so no change callback loads or rewrites anything.
    for (const auto& [name, value] : c.values) instance->set_value_silently(name, value);
    // Set after the instance's groups filled their options, so the id is one the selector does not
    // offer.
    instance->param(c.selector).text = "retired-preset";
    State incoming;
    c.odd(incoming);
    // The expected sub-state is the incoming one with only the written fields changed.
    State expected = incoming;
    c.written(expected);
    // Compared through the written form of the tool's sub-state only.
    EXPECT_EQ(c.form(c.update(*instance, incoming)), c.form(expected));
  }
}

}  // namespace
}  // namespace velmarin::ofx
