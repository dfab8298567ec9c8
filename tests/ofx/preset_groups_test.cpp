// The preset mechanism on the Bloom group, over presets read from a temporary
// bundle and an in-process instance of the all-features plug-in.
#include "velmarin/ofx/preset_groups.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "image_file.h"
#include "test_plugins.h"
#include "test_support.h"
#include "velmarin/states/tool_profiles.h"

namespace velmarin::ofx {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A folder of this process's own: CTest runs the tests of this file in
// parallel processes, each of which removes its folder when it ends.
fs::path private_folder(const std::string& name) {
  return fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
}

OFX::RenderArguments render_at(double time) {
  OFX::RenderArguments args{};
  args.time = time;
  return args;
}

const OFX::InstanceChangedArgs kUserEdit{OFX::eChangeUserEdit, 0.0, {1.0, 1.0}};
const OFX::InstanceChangedArgs kPluginEdit{OFX::eChangePluginEdit, 0.0, {1.0, 1.0}};

// Three presets, the 2nd the default; each field a preset feeds or not differs.
std::shared_ptr<const PresetList> bloom_presets(const fs::path& bundle) {
  states::ProfileList<states::Bloom> list;
  list.group_name = "film";
  list.default_id = "p2";
  for (int i = 1; i <= 3; ++i) {
    states::ProfileItem<states::Bloom> item;
    item.id = "p" + std::to_string(i);
    item.name = "Preset " + std::to_string(i);
    auto& b = item.profile;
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
    b.edges_mask.edge_radius = 6.0f + static_cast<float>(i);  // fed by no param
    list.profiles.push_back(item);
  }
  const fs::path path = BloomPresets::index_path(bundle, -1);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  EXPECT_FALSE(write_profile_list(list, out).is_error());
  out.close();
  return std::make_shared<RepositoryPresetList<BloomPresetTool, &State::bloom_options>>(BloomPresets::load(bundle));
}

class BloomPresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = private_folder("velmarin_bloom_presets");
    fs::remove_all(bundle_);
    presets_ = bloom_presets(bundle_);
    instance_ = plugin_.instance();
    // As a fresh instance: nothing chosen, no base.
    instance_->param("bloomProfileSelector").text = "";
    instance_->param("bloomPresetBase").text = "";
  }
  void TearDown() override { fs::remove_all(bundle_); }

  BloomContext group() {
    return BloomContext({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*instance_)}, presets_);
  }
  OFX::ImageEffect& effect() { return effect_of(*instance_); }
  double number(const char* name) { return effect().fetchDoubleParam(name)->getValue(); }
  bool secret(const char* name) { return effect().fetchDoubleParam(name)->getIsSecret(); }

  fs::path bundle_;
  std::shared_ptr<const PresetList> presets_;
  InProcessPlugin plugin_{kAllFeaturesId};
  std::unique_ptr<ofxhost::Instance> instance_;
};

constexpr const char* kControlled[] = {"bloomHighlightsThreshold", "bloomFalloff", "bloomImpact", "bloomDetails",
                                       "bloomDiffusionDepth", "bloomLightsMaskLevel", "bloomSaturation"};

TEST_F(BloomPresetsTest, ANewInstanceOffersCustomAndThePresetsAndStartsOnTheDefault) {
  BloomContext bloom = group();
  auto* selector = effect().fetchStrChoiceParam("bloomProfileSelector");
  std::vector<std::string> options;
  for (int i = 0; i < selector->getNOptions(); ++i) options.push_back(selector->getEnum(i));
  EXPECT_EQ(options, (std::vector<std::string>{"custom", "p1", "p2", "p3"}));
  EXPECT_EQ(selector->getValue(), "p2");
  EXPECT_EQ(effect().fetchStringParam("bloomPresetBase")->getValue(), "p2");
  EXPECT_EQ(effect().fetchDoubleParam("bloomFalloff")->getDefault(), 20.0);
  EXPECT_EQ(effect().fetchDoubleParam("bloomAmplifyBrightness")->getDefault(), 52.0);
  EXPECT_EQ(effect().fetchDoubleParam("bloomHighlightsThreshold")->getDefault(), 62.0);
  for (const char* name : kControlled) EXPECT_TRUE(secret(name)) << name;
  EXPECT_FALSE(secret("bloomAmplifyBrightness"));
}

TEST_F(BloomPresetsTest, AUserSelectorEditLoadsThePresetAndOtherReasonsDoNothing) {
  BloomContext bloom = group();
  instance_->param("bloomFalloff").keys = {{0.0, {5.0}}, {10.0, {15.0}}};
  instance_->param("bloomProfileSelector").text = "p3";
  bloom.changed_param(State{}, kPluginEdit, "bloomProfileSelector");
  EXPECT_EQ(instance_->param("bloomFalloff").keys.size(), 2u);

  bloom.changed_param(State{}, kUserEdit, "bloomProfileSelector");
  EXPECT_TRUE(instance_->param("bloomFalloff").keys.empty());
  EXPECT_EQ(number("bloomFalloff"), 30.0);
  EXPECT_EQ(number("bloomAmplifyBrightness"), 53.0);
  EXPECT_EQ(number("bloomSaturation"), 83.0);
  EXPECT_EQ(effect().fetchStringParam("bloomPresetBase")->getValue(), "p3");

  instance_->param("bloomProfileSelector").text = "custom";
  bloom.changed_param(State{}, kUserEdit, "bloomProfileSelector");
  for (const char* name : kControlled) EXPECT_FALSE(secret(name)) << name;
  EXPECT_EQ(number("bloomFalloff"), 30.0);  // "custom" loads nothing
}

TEST_F(BloomPresetsTest, APresetGivesTheSubStateAndCustomStartsFromTheBase) {
  BloomContext bloom = group();
  instance_->set_value_silently("bloomAmplifyBrightness", "12");
  instance_->set_value_silently("bloomCorrectionEnabled", "0");
  State incoming;
  incoming.bloom_options.include = false;
  const State preset = bloom.update_state(incoming, render_at(0.0));
  const states::Bloom& b = preset.bloom_options;
  EXPECT_EQ(b.falloff.value, 20.0f);
  EXPECT_EQ(b.edges_mask.edge_radius, 8.0f);
  EXPECT_EQ(b.bloom.brightness_amplify.value, 12.0f);  // the amount, on top
  EXPECT_FALSE(b.enabled);                             // the switch, not the preset
  EXPECT_FALSE(b.mask_view.mode);
  EXPECT_FALSE(b.include);

  // "Custom" after p2: the controls on top of p2's unfed fields.
  instance_->param("bloomProfileSelector").text = "custom";
  instance_->set_value_silently("bloomFalloff", "55");
  const State custom = bloom.update_state(incoming, render_at(0.0));
  EXPECT_EQ(custom.bloom_options.falloff.value, 55.0f);
  EXPECT_EQ(custom.bloom_options.edges_mask.edge_radius, 8.0f);

  // Without a base: the default State's sub-state under the controls.
  instance_->param("bloomPresetBase").text = "";
  EXPECT_EQ(bloom.update_state(incoming, render_at(0.0)).bloom_options.edges_mask.edge_radius,
            State{}.bloom_options.edges_mask.edge_radius);
}

TEST_F(BloomPresetsTest, ASavedIdNoLongerOfferedBecomesCustom) {
  instance_->param("bloomProfileSelector").text = "gone";
  BloomContext bloom = group();
  EXPECT_EQ(effect().fetchStrChoiceParam("bloomProfileSelector")->getValue(), "custom");
  for (const char* name : kControlled) EXPECT_FALSE(secret(name)) << name;
}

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


// The bloom sub-state's written form: equal forms, equal keyed fields.
std::string form(const states::Bloom& bloom) {
  states::ProfileList<states::Bloom> list;
  list.group_name = "film";
  list.profiles.push_back({"x", "x", bloom});
  std::ostringstream out;
  EXPECT_FALSE(write_profile_list(list, out).is_error());
  return out.str();
}

TEST_F(BloomPresetsTest, AReopenedProjectWritesTheSameStateInEitherMode) {
  BloomContext first = group();
  instance_->param("bloomProfileSelector").text = "p3";
  first.changed_param(State{}, kUserEdit, "bloomProfileSelector");
  instance_->set_value_silently("bloomAmplifyBrightness", "21");
  instance_->set_value_silently("bloomCorrectionEnabled", "1");
  for (const char* mode : {"p3", "custom"}) {
    SCOPED_TRACE(mode);
    instance_->param("bloomProfileSelector").text = mode;
    if (std::string(mode) == "custom") instance_->set_value_silently("bloomFalloff", "55");
    ofxhost::SavedValues saved;
    for (const char* name : kControlled) saved.emplace_back(name, std::to_string(number(name)));
    saved.emplace_back("bloomAmplifyBrightness", "21");
    saved.emplace_back("bloomCorrectionEnabled", "1");
    saved.emplace_back("bloomProfileSelector", mode);
    saved.emplace_back("bloomPresetBase", effect().fetchStringParam("bloomPresetBase")->getValue());
    auto reopened = plugin_.instance(make_frame(8, 4), saved);
    BloomContext second({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*reopened)}, presets_);
    EXPECT_EQ(form(first.update_state(State{}, render_at(0.0)).bloom_options),
              form(second.update_state(State{}, render_at(0.0)).bloom_options));
  }
}


// The all-features bundle describes the group in its order, the hidden base
// string last, with defaults and ranges from the default State and a selector
// without options (an instance fills them).
TEST(BloomBundle, TheAllFeaturesBundleDescribesTheGroupInOrder) {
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
  EXPECT_EQ(names, (std::vector<std::string>{"bloomGroup", "bloomProfileSelector", "bloomHighlightsThreshold",
                                             "bloomFalloff", "bloomDetails", "bloomDiffusionDepth",
                                             "bloomAmplifyBrightness", "bloomLightsMaskLevel", "bloomSaturation",
                                             "bloomImpact", "bloomMaskMode", "bloomCorrectionEnabled",
                                             "bloomPresetBase"}));
  const State defaults;
  struct Case {
    const char* name;
    double value;
  };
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
  EXPECT_EQ(base.at("flags").at("secret"), true);
  EXPECT_EQ(base.at("flags").at("persistent"), true);
  const nlohmann::json& selector = by_name["bloomProfileSelector"];
  EXPECT_TRUE(!selector.contains("options") || selector.at("options").empty());
  EXPECT_EQ(selector.at("flags").at("animates"), false);
}


// The shipped presets are found through the bundle's own installation path:
// choosing one renders with its values.
TEST(BloomBundle, TheShippedPresetsRenderInTheBundle) {
  ofxhost::Frame input = make_frame(16, 8, 0.1f);
  for (int y = 0; y < 8; ++y) {
    for (int x = 7; x < 9; ++x) {
      for (int c = 0; c < 3; ++c) input.pixels[static_cast<std::size_t>((y * 16 + x) * 4 + c)] = 4.0f;
    }
  }
  const auto in = ofxhost::testing::scratch("bloom_in.pfm");
  ofxhost::write_image(in, input, 32);
  const auto render = [&](const std::string& selected) {
    const auto out = ofxhost::testing::scratch("bloom_" + selected + ".pfm");
    std::vector<std::string> args = {"render", VELMARIN_ALL_FEATURES_BUNDLE, "--input", in.string(), "--output",
                                     out.string(), "--press", "allDisableButton"};
    if (!selected.empty()) {
      args.insert(args.end(), {"--edit", "bloomCorrectionEnabled=1", "--edit", "bloomProfileSelector=" + selected});
    }
    const auto result = ofxhost::testing::run(ofxhost::testing::kOfxHostTool, args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return ofxhost::read_image(out);
  };
  const auto off = render("");
  const auto soft = render("soft");
  const auto dreamy = render("dreamy");
  EXPECT_NE(soft.pixels, off.pixels);
  EXPECT_NE(dreamy.pixels, soft.pixels);
}


// Film breath: an integer row among the fed ones, and the base rule for the
// field no param feeds (length).
TEST(FilmBreathPresets, PresetsFeedThePeriodAndCustomKeepsTheBasesLength) {
  const fs::path bundle = private_folder("velmarin_breath_presets");
  fs::remove_all(bundle);
  states::ProfileList<states::FilmBreath> list;
  list.group_name = "film";
  list.default_id = "b";
  for (const auto& [id, period, length, exposure] : {std::tuple{"a", 4, 48, 5.0f}, std::tuple{"b", 2, 96, 20.0f}}) {
    states::ProfileItem<states::FilmBreath> item;
    item.id = item.name = id;
    item.profile.period = period;
    item.profile.length = length;
    item.profile.exposure.impact.value = exposure;
    list.profiles.push_back(item);
  }
  const fs::path path = FilmBreathPresets::index_path(bundle, -1);
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary);
    ASSERT_FALSE(write_profile_list(list, out).is_error());
  }
  const auto presets = std::make_shared<RepositoryPresetList<FilmBreathPresetTool, &State::film_breath>>(
      FilmBreathPresets::load(bundle));
  fs::remove_all(bundle);

  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  instance->param("filmBreathProfileSelector").text = "";
  instance->param("filmBreathPresetBase").text = "";
  OFX::ImageEffect& effect = effect_of(*instance);
  FilmBreathContext breath({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect}, presets);
  EXPECT_EQ(effect.fetchIntParam("filmBreathPeriod")->getDefault(), 2);
  EXPECT_TRUE(effect.fetchIntParam("filmBreathPeriod")->getIsSecret());

  instance->param("filmBreathProfileSelector").text = "a";
  breath.changed_param(State{}, kUserEdit, "filmBreathProfileSelector");
  EXPECT_EQ(effect.fetchIntParam("filmBreathPeriod")->getValue(), 4);
  EXPECT_EQ(effect.fetchDoubleParam("filmBreathExposure")->getValue(), 5.0);
  State s = breath.update_state(State{}, render_at(0.0));
  EXPECT_EQ(s.film_breath.period, 4);
  EXPECT_EQ(s.film_breath.length, 48);

  instance->param("filmBreathProfileSelector").text = "custom";
  instance->set_value_silently("filmBreathPeriod", "7");
  s = breath.update_state(State{}, render_at(0.0));
  EXPECT_EQ(s.film_breath.period, 7);
  EXPECT_EQ(s.film_breath.length, 48);  // a's, the base
}

// On the instance: switched on, the print exposure wanders from render to
// render; off, it stays put.
TEST(FilmBreathPresets, TheSwitchedOnToolMovesThePrintExposure) {
  InProcessPlugin plugin(kAllFeaturesId);
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    auto instance = plugin.instance();
    ASSERT_EQ(instance->edit("filmBreathEnabled", on ? "1" : "0"), kOfxStatOK);
    std::set<float> exposures;
    for (int frame = 0; frame < 10; ++frame) {
      effect_of(*instance).update_state(render_at(frame));
      exposures.insert(effect_of(*instance).get_current_state().print_options.exposure);
    }
    EXPECT_EQ(exposures.size() > 1, on);
  }
}


// Gate weave through the bundle: switched on with a shipped preset, the frame
// moves; off, the input comes back.
TEST(GateWeaveBundle, ASwitchedOnPresetMovesTheFrame) {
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
  const auto render = [&](bool on) {
    const auto out = ofxhost::testing::scratch(on ? "weave_on.pfm" : "weave_off.pfm");
    std::vector<std::string> args = {"render", VELMARIN_ALL_FEATURES_BUNDLE, "--input", in.string(), "--output",
                                     out.string(), "--press", "allDisableButton"};
    if (on) args.insert(args.end(), {"--edit", "gateWeaveEnabled=1", "--edit", "gateWeaveProfileSelector=worn"});
    const auto result = ofxhost::testing::run(ofxhost::testing::kOfxHostTool, args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return ofxhost::read_image(out);
  };
  EXPECT_NE(render(true).pixels, render(false).pixels);
}

}  // namespace
}  // namespace velmarin::ofx
