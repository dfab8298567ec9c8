// The Film Damage group over presets read from a temporary bundle and an
// in-process instance of the all-features plug-in, and the damage preset
// files' reading rules.
#include "velmarin/ofx/film_damage_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "borrowed_devices.h"
#include "opencl_test_support.h"
#include "test_plugins.h"
#include "test_support.h"
#include "velmarin/assets/patch_cache.h"
#include "velmarin/assets/sprite_pixels.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/states/tool_profiles.h"

namespace velmarin::ofx {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using nlohmann::json;
using states::PatchState;

// The catalogue's types: dust, hairs, scratches.
PatchState catalogue(const char* id) {
  // Walks the catalogue's types in order, called with an empty argument, and returns a copy of the
  // first type whose id matches, so callers may change the copy freely.
  for (const PatchState& type : states::in_catalogue_order({})) {
    if (type.id == id) return type;
  }
  // On a miss, ADD_FAILURE records a non-fatal failure so the test keeps running, and a
  // default-constructed PatchState is returned; the caller's comparisons then fail as well.
  ADD_FAILURE() << "no catalogue type " << id;
  return {};
}

// Keeps the list's order, so comparing against an expected vector checks both which types are
// present and their order.
std::vector<std::string> ids_of(const std::vector<PatchState>& types) {
  std::vector<std::string> ids;
  for (const PatchState& type : types) ids.push_back(type.id);
  return ids;
}

// The pointer points into damage.damage_types, so it stays valid only while that vector lives and
// is unchanged; it is null when no type has the id.
const PatchState* find_type(const states::FilmDamage& damage, const std::string& id) {
  for (const PatchState& type : damage.damage_types) {
    if (type.id == id) return &type;
  }
  return nullptr;
}

// "a": scratches before dust and no hairs, every global and timing field its
// own. "b" (the default): the catalogue's types, hairs switched off.
states::ProfileList<states::FilmDamage> damage_list() {
  // Every value set below differs from its default, so each test can tell a preset's value from a
  // default one.
  states::ProfileList<states::FilmDamage> list;
  // "dirt" becomes the document's top-level key, which the reading test edits through
  // d["dirt"]["profiles"][0].
  list.group_name = "dirt";
  // With "b" as the default, the fixture's group starts on "b" (checked at the selector's value in
  // the first fixture test).
  list.default_id = "b";

  states::ProfileItem<states::FilmDamage> a{"Scratch And Dust", "a", {}};
  // Scratches come before dust, the reverse of catalogue order, so the reading test can show that
  // the file's order is kept.
  PatchState scratches = catalogue("scratches");
  scratches.amount.value = 7.0f;
  scratches.scale.value = 33.0f;
  PatchState dust = catalogue("dust");
  dust.amount.value = 9.0f;
  a.profile.damage_types = {scratches, dust};
  // The period is 5 against the bundle's default of 1, and the length is 60; length has no
  // control, so it later shows where control-less fields come from.
  a.profile.period = 5;
  a.profile.length = 60;
  a.profile.opacity.value = 40.0f;
  a.profile.chromaticity.value = 30.0f;
  a.profile.total_amount.value = 10.0f;
  // The file holds amount_jitter false and freeze true, so the version-1 case can show these are
  // ignored in favour of the defaults.
  a.profile.amount_jitter = false;
  a.profile.freeze = true;
  list.profiles.push_back(a);

  states::ProfileItem<states::FilmDamage> b{"No Hairs", "b", {}};
  b.profile.damage_types = states::in_catalogue_order({});
  // In catalogue order index 0 is dust and index 1 is hairs. The dust scale of 70 and hairs
  // switched off turn up later as those controls' defaults.
  b.profile.damage_types[0].scale.value = 70.0f;
  b.profile.damage_types[1].enabled = false;
  // The opacity is a global, and the first fixture test checks that 55 does not become the opacity
  // control's default.
  b.profile.opacity.value = 55.0f;
  list.profiles.push_back(b);
  return list;
}

// Serializes the list with write_profile_list and parses the text back, so the cases can edit
// single fields as JSON; a write error is recorded as a non-fatal failure.
json document(const states::ProfileList<states::FilmDamage>& list) {
  std::ostringstream out;
  EXPECT_FALSE(write_profile_list(list, out).is_error());
  return json::parse(out.str());
}

// Puts the text at the index path for -1 inside a freshly emptied bundle, loads it, then deletes
// the bundle again. Any check that follows therefore sees only what load kept in memory.
std::shared_ptr<const FilmDamagePresets> load_text(const fs::path& bundle, const std::string& text) {
  fs::remove_all(bundle);
  const fs::path path = FilmDamagePresets::index_path(bundle, -1);
  fs::create_directories(path.parent_path());
  // Binary mode writes the text byte for byte, without newline translation.
  std::ofstream(path, std::ios::binary) << text;
  auto repository = FilmDamagePresets::load(bundle);
  fs::remove_all(bundle);
  return repository;
}

// Files carry each type's keyed fields only; the rest must be the
// catalogue's for that id, and the version gates hold.
TEST(FilmDamagePresetFiles, ReadingRules) {
  // One folder serves every case, since load_text empties it before writing and after loading.
  const fs::path bundle = private_folder("velmarin_damage_reading");
  // Each case copies this unedited document, so one case's edits never reach the next.
  const json good = document(damage_list());
  struct Case {
    const char* name;
    std::function<void(json&)> edit;  // on the first preset's profile
    std::function<void(const FilmDamagePresets&)> check;
  };
  const std::vector<Case> cases = {
      {"types take the catalogue's unkeyed fields by id", [](json&) {},
       [](const FilmDamagePresets& r) {
         // The file keys scale and amount, so those come from the file (33 and 9). out_max,
         // random_warp and random_rotation come from the catalogue entry with the same id.
         // damage_list never sets period_jitter, so the true seen here is the default carried
         // through the file.
         const auto& types = r.at(0).profile.damage_types;
         ASSERT_EQ(ids_of(types), (std::vector<std::string>{"scratches", "dust"}));
         const PatchState scratches = catalogue("scratches");
         EXPECT_EQ(types[0].scale.out_max, scratches.scale.out_max);
         EXPECT_EQ(types[0].random_warp, scratches.random_warp);
         EXPECT_EQ(types[0].random_rotation, scratches.random_rotation);
         EXPECT_EQ(types[0].scale.value, 33.0f);
         EXPECT_EQ(types[1].scale.out_max, catalogue("dust").scale.out_max);
         EXPECT_EQ(types[1].amount.value, 9.0f);
         EXPECT_TRUE(r.at(0).profile.period_jitter);
         EXPECT_FALSE(r.at(0).profile.amount_jitter);
         EXPECT_TRUE(r.at(0).profile.freeze);
       }},
      {"an unknown id is dropped",
       [](json& p) {
         // Copies dust's entry under a new id and inserts it between scratches and dust. The
         // unknown entry disappears without shifting or dropping its neighbours.
         json smudge = p["damage_types"][1];
         smudge["id"] = "smudge";
         p["damage_types"].insert(p["damage_types"].begin() + 1, smudge);
       },
       [](const FilmDamagePresets& r) {
         EXPECT_EQ(ids_of(r.at(0).profile.damage_types), (std::vector<std::string>{"scratches", "dust"}));
       }},
      {"no period_jitter reads as false", [](json& p) { p.erase("period_jitter"); },
       [](const FilmDamagePresets& r) {
         ASSERT_EQ(r.size(), 2u);
         EXPECT_FALSE(r.at(0).profile.period_jitter);
         EXPECT_EQ(r.at(0).profile.period, 5);
       }},
      {"version 1 keeps the default jitter and freeze", [](json& p) { p["cereal_class_version"] = 1; },
       [](const FilmDamagePresets& r) {
         ASSERT_EQ(r.size(), 2u);
         EXPECT_TRUE(r.at(0).profile.amount_jitter);
         EXPECT_FALSE(r.at(0).profile.freeze);
       }},
      {"a period_jitter of the wrong type rejects the file", [](json& p) { p["period_jitter"] = 1.5; },
       [](const FilmDamagePresets& r) { EXPECT_TRUE(r.empty()); }},
      {"a repeated type keeps its first entry",
       [](json& p) {
         // Appends a thousand copies of dust with amount 100. Only the first dust entry, with
         // amount 9, survives, and the list stays two long.
         json repeated = p["damage_types"][1];
         repeated["amount"]["value"] = 100.0;
         for (int i = 0; i < 1000; ++i) p["damage_types"].push_back(repeated);
       },
       [](const FilmDamagePresets& r) {
         const auto& types = r.at(0).profile.damage_types;
         ASSERT_EQ(ids_of(types), (std::vector<std::string>{"scratches", "dust"}));
         EXPECT_EQ(types[1].amount.value, 9.0f);
       }},
  };
  // Each case edits the first preset's profile in its copy, writes it through load_text and checks
  // the result; SCOPED_TRACE labels any failure with the case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json d = good;
    c.edit(d["dirt"]["profiles"][0]["profile"]);
    c.check(*load_text(bundle, d.dump()));
  }
}

class FilmDamagePresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bundle = private_folder("velmarin_damage_presets");
    // The fixture's groups use this repository, built from damage_list, instead of the shipped
    // presets.
    presets_ = std::make_shared<RepositoryPresetList<FilmDamagePresetTool, &State::film_damage>>(
        load_text(bundle, document(damage_list()).dump()));
    instance_ = plugin_.instance();
    // As a fresh instance: nothing chosen, no base.
    instance_->param("filmDamageGlobalPresetSelector").text = "";
    instance_->param("filmDamagePresetBase").text = "";
  }

  FilmDamageContext group(ofxhost::Instance& instance) {
    // Each group is built over the instance's effect and presets_ with the all-features mask and
    // the product's default-enabled mask, so presets_ must be set before group() is called.
    return FilmDamageContext({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(instance)},
                             presets_);
  }
  FilmDamageContext group() { return group(*instance_); }
  OFX::ImageEffect& effect() { return effect_of(*instance_); }
  double number(const char* name) { return effect().fetchDoubleParam(name)->getValue(); }
  int integer(const char* name) { return effect().fetchIntParam(name)->getValue(); }
  bool flag(const char* name) { return effect().fetchBooleanParam(name)->getValue(); }
  // Reads the host's kOfxParamPropSecret property directly, that is, whether the host hides the
  // param.
  bool secret(const std::string& name) { return instance_->param(name).props.get_int(kOfxParamPropSecret) != 0; }
  // Writes the host-side text with no change notice. Tests then call changed_param themselves,
  // choosing which reason the notice carries.
  void select(const char* id) { instance_->param("filmDamageGlobalPresetSelector").text = id; }

  std::shared_ptr<const PresetList> presets_;
  InProcessPlugin plugin_{kAllFeaturesId};
  std::unique_ptr<ofxhost::Instance> instance_;
};

// Fifteen names: three types in catalogue order, each with five fields in a fixed order, matching
// the order the bundle test expects.
std::vector<std::string> per_type_names() {
  std::vector<std::string> names;
  for (const char* type : {"Dust", "Hairs", "Scratches"}) {
    for (const char* field : {"_amount", "_scale", "_size_balance", "_negative_balance", "_enabled"}) {
      names.push_back(std::string("filmDamageGroup") + type + field);
    }
  }
  return names;
}

// kHiddenGlobals are hidden while a preset is chosen and shown under "custom"; the kVisible
// controls stay shown in either mode.
constexpr const char* kHiddenGlobals[] = {"filmDamageGlobalPeriod", "filmDamageGlobalOpacity",
                                          "filmDamageGlobalChromaticity"};
constexpr const char* kVisible[] = {"amountImpactDamageGroup", "filmDamageAmountJitter", "filmDamageEnabled"};

TEST_F(FilmDamagePresetsTest, ANewInstanceStartsOnTheDefaultWhichGivesOnlyThePerTypeDefaults) {
  // Building the group alone moves the empty selector to the default "b".
  FilmDamageContext damage = group();
  auto* selector = effect().fetchStrChoiceParam("filmDamageGlobalPresetSelector");
  std::vector<std::string> options;
  // The options are "custom" first, then the presets in list order.
  for (int i = 0; i < selector->getNOptions(); ++i) options.push_back(selector->getEnum(i));
  EXPECT_EQ(options, (std::vector<std::string>{"custom", "a", "b"}));
  EXPECT_EQ(selector->getValue(), "b");
  // The chosen preset's per-type values become the controls' defaults, but its globals do not:
  // opacity keeps 100.
  EXPECT_EQ(effect().fetchDoubleParam("filmDamageGroupDust_scale")->getDefault(), 70.0);
  EXPECT_FALSE(effect().fetchBooleanParam("filmDamageGroupHairs_enabled")->getDefault());
  EXPECT_EQ(effect().fetchDoubleParam("filmDamageGlobalOpacity")->getDefault(), 100.0);  // not b's 55

  // With a preset chosen, the per-type controls and three globals are secret. A user edit to
  // "custom" reveals all of them.
  for (const std::string& name : per_type_names()) EXPECT_TRUE(secret(name)) << name;
  for (const char* name : kHiddenGlobals) EXPECT_TRUE(secret(name)) << name;
  for (const char* name : kVisible) EXPECT_FALSE(secret(name)) << name;

  select("custom");
  damage.changed_param(State{}, kUserEdit, "filmDamageGlobalPresetSelector");
  for (const std::string& name : per_type_names()) EXPECT_FALSE(secret(name)) << name;
  for (const char* name : kHiddenGlobals) EXPECT_FALSE(secret(name)) << name;
}

TEST_F(FilmDamagePresetsTest, AUserSelectorEditLoadsThePresetAndOtherReasonsDoNothing) {
  FilmDamageContext damage = group();
  // Two keyframes, at times 0 and 10, are set on one per-type control and on two globals.
  const std::map<double, std::vector<double>> keys = {{0.0, {5.0}}, {10.0, {15.0}}};
  for (const char* name : {"filmDamageGroupScratches_scale", "amountImpactDamageGroup", "filmDamageGlobalOpacity"}) {
    instance_->param(name).keys = keys;
  }
  select("a");
  // A plug-in edit of the selector loads nothing: the keys remain and the period stays at its
  // default of 1.
  damage.changed_param(State{}, kPluginEdit, "filmDamageGlobalPresetSelector");
  EXPECT_EQ(instance_->param("filmDamageGroupScratches_scale").keys.size(), 2u);
  EXPECT_EQ(integer("filmDamageGlobalPeriod"), 1);

  // A user edit loads "a". The per-type control loses its keys and takes the preset's values; the
  // globals take the preset's values yet keep their keys.
  damage.changed_param(State{}, kUserEdit, "filmDamageGlobalPresetSelector");
  EXPECT_TRUE(instance_->param("filmDamageGroupScratches_scale").keys.empty());
  EXPECT_EQ(number("filmDamageGroupScratches_scale"), 33.0);
  EXPECT_EQ(integer("filmDamageGroupScratches_amount"), 7);
  EXPECT_EQ(integer("filmDamageGroupDust_amount"), 9);
  // The globals take the preset's values and keep their keys.
  EXPECT_EQ(instance_->param("amountImpactDamageGroup").keys.size(), 2u);
  EXPECT_EQ(instance_->param("filmDamageGlobalOpacity").keys.size(), 2u);
  EXPECT_EQ(number("amountImpactDamageGroup"), 10.0);
  EXPECT_EQ(integer("filmDamageGlobalPeriod"), 5);
  EXPECT_EQ(number("filmDamageGlobalChromaticity"), 30.0);
  // "a" has no hairs: its controls show the catalogue's, which "custom" will use.
  EXPECT_EQ(integer("filmDamageGroupHairs_amount"), static_cast<int>(catalogue("hairs").amount.value));
  // The hidden base records the last applied preset, and "custom" reads control-less fields from
  // it.
  EXPECT_EQ(effect().fetchStringParam("filmDamagePresetBase")->getValue(), "a");

  // A type switched off by a preset: the value, and the user may switch it on.
  select("b");
  damage.changed_param(State{}, kUserEdit, "filmDamageGlobalPresetSelector");
  auto* hairs = effect().fetchBooleanParam("filmDamageGroupHairs_enabled");
  EXPECT_FALSE(hairs->getValue());
  EXPECT_TRUE(hairs->getIsEnable());
  select("custom");
  damage.changed_param(State{}, kUserEdit, "filmDamageGlobalPresetSelector");
  EXPECT_FALSE(hairs->getValue());  // "custom" loads nothing
  EXPECT_TRUE(hairs->getIsEnable());
}

// Switched off by hand, the damage textures of every instance go at once; a
// texture a render still holds stays readable, and the next fetch uploads
// anew. Other reasons, switching on and the disable-all action keep them. The
// frozen pattern stays in every case, so switching back shows the same one.
TEST_F(FilmDamagePresetsTest, SwitchingOffByHandClearsThePatchCache) {
  const PatchRepository& repository = get_patch_repository();
  // Takes the repository's first bundle, its first size key and sprite 0, so a real texture can go
  // through the cache.
  const auto bundle = repository.get(repository.get_keys({}).front());
  ASSERT_NE(bundle, nullptr);
  const std::uint64_t size_key = bundle->get_keys().front();
  const auto sprite = bundle->get(size_key, 0);
  PatchCache& cache = get_patch_cache();
  PatchParamsCache& frozen = get_patch_params_cache();
  const states::PatchState& frozen_type = bundle->get_state();
  constexpr std::uint64_t kSlot = 41;
  // The first query for this type and slot gives back the index it is passed, 9. Later queries
  // passing 1 must still give 9, which shows the frozen choice survives.
  ASSERT_EQ(frozen.get_index(9, frozen_type, kSlot), 9u);

  FilmDamageContext damage = group();
  struct Case {
    const char* name;
    const OFX::InstanceChangedArgs* reason;  // null: the disable-all action
    const char* value;
    bool enabled_after;
    bool cleared;
  };
  // Of the four cases, only a user switch-off empties the cache. A plug-in switch-off leaves
  // enabled true, and the disable-all action gives false even though the param reads "1".
  for (const Case& c : {Case{"user switch-off", &kUserEdit, "0", false, true},
                        Case{"plugin switch-off", &kPluginEdit, "0", true, false},
                        Case{"user switch-on", &kUserEdit, "1", true, false},
                        Case{"disable", nullptr, "1", false, false}}) {
    SCOPED_TRACE(c.name);
    // held keeps the texture alive across any clear, so the test can read it afterwards.
    const auto held = cache.get_texture(velmarin::testing::shared_queue(), sprite, 0);
    ASSERT_NE(held, nullptr);
    // Sets the param without a change notice; the changed_param or disable call below plays the
    // notice.
    instance_->set_value_silently("filmDamageEnabled", c.value);
    State incoming;
    // The incoming State has enabled set to true, so a false result shows the group wrote it.
    incoming.film_damage.enabled = true;
    const State s = c.reason != nullptr ? damage.changed_param(incoming, *c.reason, "filmDamageEnabled")
                                        : damage.disable(incoming, kPluginEdit, "allDisableButton");
    EXPECT_EQ(s.film_damage.enabled, c.enabled_after);
    EXPECT_EQ(cache.size() == 0, c.cleared);
    const auto next = cache.get_texture(velmarin::testing::shared_queue(), sprite, 0);
    ASSERT_NE(next, nullptr);
    // After a clear, the next fetch uploads a new texture with a different pointer; otherwise the
    // cached one comes back.
    EXPECT_EQ(next != held, c.cleared);
    EXPECT_EQ(frozen.get_index(1, frozen_type, kSlot), 9u) << "the frozen choice stays";
    if (c.cleared) {
      // The held texture is still readable after the clear and holds the same floats as the fresh
      // upload.
      EXPECT_EQ(velmarin::testing::read_floats(held), velmarin::testing::read_floats(next));
    }
  }
  // The last case's disable-all action turned off both the enabled and the amount-jitter params,
  // even though enabled had been set to 1 just before.
  EXPECT_FALSE(flag("filmDamageEnabled"));
  EXPECT_FALSE(flag("filmDamageAmountJitter"));
  // Empties the patch cache so later tests start with no textures.
  cache.clear();
}

TEST_F(FilmDamagePresetsTest, APresetGivesItsTypesAndCustomGivesTheCataloguesInOrder) {
  FilmDamageContext damage = group();
  select("a");
  damage.changed_param(State{}, kUserEdit, "filmDamageGlobalPresetSelector");
  // With a preset chosen, the globals are read from their controls on top of the preset, while the
  // per-type controls are ignored.
  instance_->set_value_silently("filmDamageGlobalOpacity", "45");
  instance_->set_value_silently("filmDamageGroupScratches_scale", "12");  // not read with a preset
  instance_->set_value_silently("filmDamageEnabled", "1");
  State incoming;
  // include has no control, so the incoming false must pass through untouched.
  incoming.film_damage.include = false;

  const State preset = damage.update_state(incoming, render_at(0.0));
  const states::FilmDamage& p = preset.film_damage;
  EXPECT_EQ(ids_of(p.damage_types), (std::vector<std::string>{"scratches", "dust"}));
  EXPECT_EQ(p.damage_types[0].scale.value, 33.0f);
  EXPECT_EQ(p.opacity.value, 45.0f);  // the globals on top
  EXPECT_EQ(p.period, 5);
  EXPECT_EQ(p.total_amount.value, 10.0f);
  // length and freeze have no control, so they keep the preset's values.
  EXPECT_EQ(p.length, 60);  // the preset's own
  EXPECT_TRUE(p.freeze);
  EXPECT_TRUE(p.enabled);
  EXPECT_FALSE(p.include);

  // Under "custom", all three catalogue types come in catalogue order with their per-type values
  // read from the controls. The scale of 12 set earlier now shows, while unkeyed fields stay the
  // catalogue's.
  select("custom");
  instance_->set_value_silently("filmDamageGroupHairs_amount", "21");
  const State custom = damage.update_state(incoming, render_at(0.0));
  const states::FilmDamage& c = custom.film_damage;
  EXPECT_EQ(ids_of(c.damage_types), (std::vector<std::string>{"dust", "hairs", "scratches"}));
  const PatchState* scratches = find_type(c, "scratches");
  ASSERT_NE(scratches, nullptr);
  EXPECT_EQ(scratches->scale.value, 12.0f);
  EXPECT_EQ(scratches->scale.out_max, catalogue("scratches").scale.out_max);
  EXPECT_EQ(scratches->random_warp, catalogue("scratches").random_warp);
  EXPECT_EQ(find_type(c, "hairs")->amount.value, 21.0f);
  EXPECT_EQ(find_type(c, "hairs")->scale.out_max, catalogue("hairs").scale.out_max);
  // Control-less fields come from the base preset "a", which was recorded when "a" was applied.
  EXPECT_EQ(c.length, 60);  // the base preset's
  EXPECT_TRUE(c.freeze);
  EXPECT_FALSE(c.include);
}

// The product's instance has none of the group's params: under "custom"
// (no selector) every per-type field a missing param feeds becomes 0 or
// false, whatever the type came with; its range stays.
TEST(FilmDamageGroup, CustomWritesZeroForEveryMissingPerTypeParam) {
  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  // Built with no preset list, over the product's instance, which lacks every group param.
  FilmDamageContext damage({kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*instance)});
  const State s = damage.update_state(State{}, render_at(0.0));
  struct Field {
    const char* name;
    // A pointer to member lets one loop check all four ScaledParam fields on each type.
    ScaledParam PatchState::*member;
  };
  const Field fields[] = {{"amount", &PatchState::amount},
                          {"scale", &PatchState::scale},
                          {"size_balance", &PatchState::size_balance},
                          {"negative_balance", &PatchState::negative_balance}};
  ASSERT_EQ(ids_of(s.film_damage.damage_types), (std::vector<std::string>{"dust", "hairs", "scratches"}));
  for (const PatchState& type : s.film_damage.damage_types) {
    SCOPED_TRACE(type.id);
    const PatchState given = catalogue(type.id.c_str());
    for (const Field& field : fields) {
      SCOPED_TRACE(field.name);
      EXPECT_EQ((type.*field.member).value, 0.0f);
      // Only the value drops to zero; the range's max stays the catalogue's.
      EXPECT_EQ((type.*field.member).max, (given.*field.member).max);
    }
    EXPECT_FALSE(type.enabled);
  }
  EXPECT_FALSE(s.film_damage.enabled);
}

// A preset file may hold any finite number: applied, every value a control
// shows is held to that control's range, in the controls and in the State a
// render draws from (1e6 dust would be a million sprites a frame).
TEST_F(FilmDamagePresetsTest, AWildPresetIsHeldToTheControlsRangesWhenApplied) {
  states::ProfileList<states::FilmDamage> list = damage_list();
  // Every wild value is finite but far outside its control's range.
  states::FilmDamage& wild = list.profiles[0].profile;  // "a": scratches, then dust
  wild.damage_types[0].scale.value = -1e30f;
  wild.damage_types[1].amount.value = 1e6f;
  wild.opacity.value = 1e30f;
  wild.total_amount.value = -1e30f;
  presets_ = std::make_shared<RepositoryPresetList<FilmDamagePresetTool, &State::film_damage>>(
      load_text(private_folder("velmarin_damage_wild"), document(list).dump()));
  FilmDamageContext damage = group();
  select("a");
  damage.changed_param(State{}, kUserEdit, "filmDamageGlobalPresetSelector");
  // The values are held to each control's range: 1e6 dust becomes 128, a scale of -1e30 becomes 0,
  // an opacity of 1e30 becomes 100, and a total amount of -1e30 becomes -50.
  EXPECT_EQ(integer("filmDamageGroupDust_amount"), 128);
  EXPECT_EQ(number("filmDamageGroupScratches_scale"), 0.0);
  EXPECT_EQ(number("filmDamageGlobalOpacity"), 100.0);
  EXPECT_EQ(number("amountImpactDamageGroup"), -50.0);

  // update_state gives the same held values, so a render never sees the file's raw numbers.
  const State s = damage.update_state(State{}, render_at(0.0));
  ASSERT_NE(find_type(s.film_damage, "dust"), nullptr);
  EXPECT_EQ(find_type(s.film_damage, "dust")->amount.value, 128.0f);
  EXPECT_EQ(find_type(s.film_damage, "scratches")->scale.value, 0.0f);
  EXPECT_EQ(s.film_damage.opacity.value, 100.0f);
  EXPECT_EQ(s.film_damage.total_amount.value, -50.0f);
}

// The film damage sub-state's written form: equal forms, equal keyed fields.
std::string form(const states::FilmDamage& damage) {
  // Wraps the sub-state as the only profile under "dirt" and writes it. Equal strings therefore
  // mean equal keyed fields.
  states::ProfileList<states::FilmDamage> list;
  list.group_name = "dirt";
  list.profiles.push_back({"x", "x", damage});
  std::ostringstream out;
  EXPECT_FALSE(write_profile_list(list, out).is_error());
  return out.str();
}

std::string saved_text(ofxhost::HostParam& param) {
  // Text params are saved as they are. A numeric param saves its first number with %.17g, which
  // has enough digits for the double to read back unchanged and fits the 32-byte buffer.
  if (param.is_text()) return param.text;
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", param.numbers.at(0));
  return text;
}

TEST_F(FilmDamagePresetsTest, AReopenedProjectWritesTheSameStateInEitherMode) {
  // The first group applies "a", then a global and the enabled flag are changed silently; each
  // mode saves every group param as text and reopens from it.
  FilmDamageContext first = group();
  select("a");
  first.changed_param(State{}, kUserEdit, "filmDamageGlobalPresetSelector");
  instance_->set_value_silently("amountImpactDamageGroup", "-12");
  instance_->set_value_silently("filmDamageEnabled", "1");
  std::vector<std::string> names = per_type_names();
  names.insert(names.end(), {"amountImpactDamageGroup", "filmDamageGlobalPeriod", "filmDamageGlobalOpacity",
                             "filmDamageGlobalChromaticity", "filmDamageAmountJitter", "filmDamageEnabled",
                             "filmDamageGlobalPresetSelector", "filmDamagePresetBase"});
  for (const char* mode : {"a", "custom"}) {
    SCOPED_TRACE(mode);
    select(mode);
    // Under "custom", the dust amount changes, so the state differs from the preset mode's.
    if (std::string(mode) == "custom") instance_->set_value_silently("filmDamageGroupDust_amount", "17");
    ofxhost::SavedValues saved;
    for (const std::string& name : names) saved.emplace_back(name, saved_text(instance_->param(name)));
    auto reopened = plugin_.instance(make_frame(8, 4), saved);
    // The plug-in's own group, over the shipped presets, finds no "a" and
    // turns the selector to "custom"; this test's group knows "a".
    reopened->param("filmDamageGlobalPresetSelector").text = mode;
    FilmDamageContext second = group(*reopened);
    // Both groups, the original and the reopened, must write the same form.
    EXPECT_EQ(form(first.update_state(State{}, render_at(0.0)).film_damage),
              form(second.update_state(State{}, render_at(0.0)).film_damage));
  }
}

// The all-features bundle: the group, the selector, five controls per
// catalogue type in catalogue order, the six globals, the hidden base last;
// defaults and ranges from the catalogue and the default State.
TEST(FilmDamageBundle, TheAllFeaturesBundleDescribesTheGroupInOrder) {
  // Runs the host tool to describe the bundle as JSON; on a non-zero exit the failure message
  // prints stderr.
  const auto result = ofxhost::testing::run(ofxhost::testing::kOfxHostTool,
                                            {"describe", VELMARIN_ALL_FEATURES_BUNDLE, "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const json plugin = json::parse(result.out).at("plugins").at(0);
  std::vector<std::string> names;
  std::map<std::string, json> by_name;
  for (const json& param : plugin.at("parameters")) {
    const std::string name = param.at("name");
    // Keeps only the group's params, in the order the bundle lists them.
    if (name.starts_with("filmDamage") || name == "amountImpactDamageGroup") {
      names.push_back(name);
      by_name[name] = param;
    }
  }
  std::vector<std::string> expected = {"filmDamageGroup", "filmDamageGlobalPresetSelector"};
  for (const std::string& name : per_type_names()) expected.push_back(name);
  expected.insert(expected.end(), {"amountImpactDamageGroup", "filmDamageGlobalPeriod", "filmDamageGlobalOpacity",
                                   "filmDamageGlobalChromaticity", "filmDamageAmountJitter", "filmDamageEnabled",
                                   "filmDamagePresetBase"});
  EXPECT_EQ(names, expected);

  struct Case {
    const char* name;
    double value, min, max;
  };
  // Each case gives a control's default, min and max as the bundle describes them.
  for (const Case& c : {Case{"filmDamageGroupScratches_amount", 2, 0, 128},
                        Case{"filmDamageGroupScratches_scale", 20, 0, 100},
                        Case{"filmDamageGroupDust_size_balance", 50, 0, 100},
                        Case{"filmDamageGroupHairs_negative_balance", 0, 0, 100},
                        Case{"amountImpactDamageGroup", 0, -50, 50}, Case{"filmDamageGlobalPeriod", 1, 1, 120},
                        Case{"filmDamageGlobalOpacity", 100, 0, 100}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(by_name[c.name].at("default").get<double>(), c.value);
    EXPECT_EQ(by_name[c.name].at("min").get<double>(), c.min);
    EXPECT_EQ(by_name[c.name].at("max").get<double>(), c.max);
  }
  // The increment equals 0.1f widened to double, so the bundle stores the float's value, not the
  // double 0.1.
  EXPECT_EQ(by_name["amountImpactDamageGroup"].at("increment").get<double>(), static_cast<double>(0.1f));
  EXPECT_EQ(by_name["filmDamageGroupHairs_enabled"].at("default"), 1);
  EXPECT_EQ(by_name["filmDamageAmountJitter"].at("default"), 1);
  EXPECT_EQ(by_name["filmDamageEnabled"].at("default"), 0);  // the product's default-enabled mask
  EXPECT_EQ(by_name["filmDamageAmountJitter"].at("longLabel"), "Amount Jitter Enabled");
  EXPECT_EQ(by_name["filmDamageEnabled"].at("longLabel"), "All Damage Enabled");
  const json& base = by_name["filmDamagePresetBase"];
  // The base is secret and persistent: it is saved with the project but never shown.
  EXPECT_EQ(base.at("flags").at("secret"), true);
  EXPECT_EQ(base.at("flags").at("persistent"), true);
  const json& selector = by_name["filmDamageGlobalPresetSelector"];
  // The description lists no selector options; the first fixture test shows them present once a
  // group is built.
  EXPECT_TRUE(!selector.contains("options") || selector.at("options").empty());
}

// The sprites are decoded for the process by the first instance that can draw
// film damage, on the host's thread: describing decodes none, the product
// (no film damage) none, a second instance none, and a render that draws
// damage none either.
TEST(FilmDamageSprites, TheFirstInstanceThatCanDrawDamageDecodesThem) {
  // The decode counter must start at zero, which only holds in a process that has decoded nothing
  // before.
  ASSERT_EQ(sprite_decodes(), 0u) << "needs a process of its own, as CTest gives each test";
  {
    // Scoped so the product's instance is gone before the all-features plug-in loads.
    InProcessPlugin product(kProductId);
    const auto instance = product.instance();
    EXPECT_EQ(sprite_decodes(), 0u) << "the product never draws damage";
  }

  const BorrowedDeviceTypes any_device(device_type::gpu | device_type::cpu);
  InProcessPlugin all(kAllFeaturesId);
  EXPECT_EQ(sprite_decodes(), 0u) << "describing decodes nothing";
  ofxhost::Frame input = ramp_frame(64, 36, false);
  // "custom" with jitter off and dense, large dust, so rendered damage is sure to change the
  // pixels.
  const ofxhost::SavedValues crowded = {{"filmDamageGlobalPresetSelector", "custom"},
                                        {"filmDamageAmountJitter", "0"},
                                        {"filmDamageGroupDust_amount", "60"},
                                        {"filmDamageGroupDust_scale", "100"}};
  const auto first = all.instance(input, crowded);
  // The first capable instance decodes every built-in sprite once: the sizes of the three sets
  // together.
  const std::size_t built_in = dust_sprite_set.size() + hairs_sprite_set.size() + scratches_sprite_set.size();
  EXPECT_EQ(sprite_decodes(), built_in);
  const auto second = all.instance(input, crowded);
  EXPECT_EQ(sprite_decodes(), built_in) << "once per process";

  const auto render = [&](ofxhost::Instance& instance) {
    ofxhost::Frame output = make_frame(64, 36, -7.0f);
    EXPECT_EQ(instance.render({}, {&input, &output}), kOfxStatOK);
    return output;
  };
  // The other tools off, as the grain's large canvas would take long here.
  ASSERT_EQ(second->press("allDisableButton"), kOfxStatOK);
  ASSERT_EQ(second->edit("filmDamageEnabled", "1"), kOfxStatOK);
  const ofxhost::Frame damaged = render(*second);
  ASSERT_EQ(second->edit("filmDamageEnabled", "0"), kOfxStatOK);
  // The render with damage off differs from the damaged one, so the sprites drew without any
  // further decode.
  EXPECT_NE(damaged.pixels, render(*second).pixels) << "the sprites show";
  EXPECT_EQ(sprite_decodes(), built_in) << "no render decodes";
}

}  // namespace
}  // namespace velmarin::ofx
