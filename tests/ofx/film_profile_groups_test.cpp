// The film profile and film print groups: their description through the
// all-features test bundle and for the masks that shape them, the profile
// lists filled from catalogues written into a temporary user container, the
// resolution of the chosen profiles, ganging, the State each group writes,
// the disable-all button and a reopened project.

#include "velmarin/ofx/film_profile_groups.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "catalogue_fixture.h"
#include "scoped_env.h"
#include "test_plugins.h"
#include "test_support.h"
#include "velmarin/ofx/input_context.h"
#include "velmarin/platform/profile_resolution.h"
#include "velmarin/platform/user.h"
#include "velmarin/states/constants.h"

namespace velmarin::ofx {
namespace {

using namespace testing;
using catalogue_fixture::Profile;
using nlohmann::json;
namespace fs = std::filesystem;

// Exercises the film, developer, print and colour head parameter groups from two directions. The
// host tool describes the all-features bundle as JSON, and that output is matched row by row
// against the kDescribed table. In-process plug-ins built from feature-mask ids check which rows
// exist and how groups are shown. The ProfileGroups fixture writes film, print and camera
// catalogues into a per-test user container and builds FilmProfileContext, FilmPrintContext or
// InputContext over fresh instances. Each group is then driven through update_state, changed_param
// or refresh_profiles with a State passed in, and the returned State, the parameters' properties
// and get_update_warning are checked; where a stale shared print profile list would change the
// result, it is reset with set_print_profile_list first.
const std::filesystem::path kAllFeaturesBundle = VELMARIN_ALL_FEATURES_BUNDLE;

// The two groups' parameters in describing order, with the properties a host
// reads. A value of null: the property is not set.
const char* const kDescribed = R"table([
  {"name": "profilesGroup", "type": "OfxParamTypeGroup", "label": "Film", "shortLabel": "Film", "longLabel": "Film",
   "hint": "Velmarin Film Profiles", "parent": "", "flags": {"open": true, "secret": false}},
  {"name": "profileList", "type": "OfxParamTypeStrChoice", "label": "Profile", "shortLabel": "Profile",
   "longLabel": "Profile", "hint": "Choose Film Profile", "parent": "profilesGroup", "default": "", "options": [],
   "flags": {"animates": false, "persistent": true, "evaluateOnChange": true, "secret": false}},
  {"name": "filmDownloadButton", "type": "OfxParamTypePushButton", "label": "Download Profiles",
   "shortLabel": "Download Profiles", "longLabel": "Download Profiles", "hint": "", "parent": "profilesGroup",
   "flags": {"secret": true}},
  {"name": "indexISO", "type": "OfxParamTypeDouble", "label": "Push/Pull (Ev)", "shortLabel": "Push/Pull (Ev)",
   "hint": "Apply Film Pull/Push Correction", "parent": "profilesGroup", "default": 0.0, "min": -2.0, "max": 2.0,
   "displayMin": -2.0, "displayMax": 2.0, "increment": 0.01, "doubleType": "OfxParamDoubleTypeScale",
   "flags": {"animates": true, "persistent": true, "evaluateOnChange": true, "secret": false}},
  {"name": "profileEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "shortLabel": "Enabled",
   "longLabel": "Enabled", "hint": "", "parent": "profilesGroup", "default": 1,
   "flags": {"animates": false, "evaluateOnChange": true, "secret": false}},
  {"name": "developerGroup", "type": "OfxParamTypeGroup", "label": "Film Developer", "shortLabel": "Developer",
   "longLabel": "Film Developer Preparation", "hint": "Film Developer Preparation", "parent": "",
   "flags": {"open": false, "secret": false}},
  {"name": "developerContrastGain", "type": "OfxParamTypeDouble", "label": "Contrast Boost", "hint": "Contrast Boost",
   "parent": "developerGroup", "default": 0.0, "min": -100.0, "max": 100.0, "displayMin": -100.0,
   "displayMax": 100.0, "increment": 0.1, "flags": {"animates": true, "evaluateOnChange": true}},
  {"name": "developerContrastBase", "type": "OfxParamTypeDouble", "label": "Gamma Correction",
   "hint": "Gamma Correction", "parent": "developerGroup", "default": 0.0, "min": -50.0, "max": 50.0,
   "increment": 0.1},
  {"name": "developerContrastColor", "type": "OfxParamTypeDouble", "label": "Color Separation",
   "hint": "Color Separation", "parent": "developerGroup", "default": 100.0, "min": 0.0, "max": 100.0,
   "increment": 0.1},
  {"name": "developerColorBoost", "type": "OfxParamTypeDouble", "label": "Color Boost", "hint": "Color Boost",
   "parent": "developerGroup", "default": 0.0, "min": -100.0, "max": 100.0, "increment": 0.1},
  {"name": "developerEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "longLabel": "Enabled",
   "parent": "developerGroup", "default": 0, "flags": {"animates": false, "evaluateOnChange": true}},

  {"name": "printCorrectionGroup", "type": "OfxParamTypeGroup", "label": "Print", "shortLabel": "Print",
   "longLabel": "Print", "hint": "Print Options", "parent": "", "flags": {"secret": false}},
  {"name": "printProfileList", "type": "OfxParamTypeStrChoice", "label": "Profile", "hint": "Choose Print Profile",
   "parent": "printCorrectionGroup", "default": "linear",
   "options": [{"id": "linear", "text": "Linear"}, {"id": "cineon:film-log", "text": "Cineon Film Log"},
               {"id": "kodak:endura-glossy:paper", "text": "Kodak Endura Glossy Paper"}],
   "flags": {"animates": false, "persistent": true, "evaluateOnChange": true, "secret": false}},
  {"name": "printDownloadButton", "type": "OfxParamTypePushButton", "label": "Download Profiles",
   "longLabel": "Download Profiles", "hint": "", "parent": "printCorrectionGroup", "flags": {"secret": true}},
  {"name": "printIndexISO", "type": "OfxParamTypeDouble", "label": "Target White", "hint": "Target White",
   "parent": "printCorrectionGroup", "default": 0.0, "min": -2.0, "max": 2.0, "displayMin": -2.0,
   "displayMax": 2.0, "increment": 0.01, "flags": {"animates": true, "evaluateOnChange": true, "secret": false}},
  {"name": "printProfileHash", "type": "OfxParamTypeInteger", "label": "Current Print Hash",
   "longLabel": "Current Print Hash", "hint": "", "parent": "printCorrectionGroup", "default": 0,
   "flags": {"animates": false, "evaluateOnChange": true, "secret": true}},
  {"name": "printCorrectionExposure", "type": "OfxParamTypeDouble", "label": "Exposure (Ev)",
   "hint": "Apply film positive slide Exposure correction", "parent": "printCorrectionGroup", "default": 0.0,
   "min": -3.0, "max": 3.0, "displayMin": -3.0, "displayMax": 3.0, "increment": 0.01,
   "doubleType": "OfxParamDoubleTypeScale", "flags": {"animates": true, "evaluateOnChange": true}},
  {"name": "printCorrectionContrast", "type": "OfxParamTypeDouble", "label": "Tonal Contrast",
   "hint": "Apply film positive slide Contrast correction", "parent": "printCorrectionGroup", "default": 0.0,
   "min": -50.0, "max": 50.0, "increment": 1.0},
  {"name": "printCorrectionColorDensity", "type": "OfxParamTypeDouble", "label": "Color Density",
   "hint": "Apply film positive slide Color Density correction", "parent": "printCorrectionGroup",
   "default": 0.0, "min": -100.0, "max": 100.0, "increment": 1.0},
  {"name": "printCorrectionSaturation", "type": "OfxParamTypeDouble", "label": "Saturation",
   "hint": "Apply film saturation correction", "parent": "printCorrectionGroup", "default": 100.0, "min": 0.0,
   "max": 100.0, "increment": 1.0},
  {"name": "printCorrectionFilmEmulation", "type": "OfxParamTypeBoolean", "label": "Analogue Range Limiter",
   "longLabel": "Analogue Range Limiter", "hint": "", "parent": "printCorrectionGroup", "default": 0,
   "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "printCorrectionEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled",
   "parent": "printCorrectionGroup", "default": 1, "flags": {"animates": false, "evaluateOnChange": true}},

  {"name": "colorHeadGroup", "type": "OfxParamTypeGroup", "label": "Color Head", "shortLabel": "YMC CH",
   "longLabel": "Color Head", "hint": "YMC Color Head", "parent": "", "flags": {"open": false, "secret": false}},
  {"name": "slideColorHeadYellow", "type": "OfxParamTypeDouble", "label": "Yellow - Blue",
   "hint": "Apply Yellow Filter", "parent": "colorHeadGroup", "default": 0.0, "min": -50.0, "max": 50.0,
   "displayMin": -50.0, "displayMax": 50.0, "increment": 1.0, "flags": {"animates": true}},
  {"name": "slideColorHeadMagenta", "type": "OfxParamTypeDouble", "label": "Magenta - Green",
   "hint": "Apply Magenta Filter", "parent": "colorHeadGroup", "default": 0.0, "min": -50.0, "max": 50.0},
  {"name": "slideColorHeadCyan", "type": "OfxParamTypeDouble", "label": "Cyan - Red", "hint": "Apply Cyan Filter",
   "parent": "colorHeadGroup", "default": 0.0, "min": -50.0, "max": 50.0},
  {"name": "colorHeadGang", "type": "OfxParamTypeBoolean", "label": "Gang", "shortLabel": "Gang",
   "longLabel": "Gang Filters", "parent": "colorHeadGroup", "default": 0,
   "flags": {"animates": false, "evaluateOnChange": true}},
  {"name": "colorHeadShadowsHue", "type": "OfxParamTypeDouble", "label": "Shadows Tone", "hint": "Shadow Tone",
   "parent": "colorHeadGroup", "default": 0.0, "min": -100.0, "max": 100.0, "increment": 1.0},
  {"name": "colorHeadMidtonesHue", "type": "OfxParamTypeDouble", "label": "Midtones Tone", "hint": "Midtones Tone",
   "parent": "colorHeadGroup", "default": 0.0, "min": -100.0, "max": 100.0},
  {"name": "colorHeadHighlightsHue", "type": "OfxParamTypeDouble", "label": "Highlights Tone",
   "hint": "Highlight Tone", "parent": "colorHeadGroup", "default": 0.0, "min": -100.0, "max": 100.0},
  {"name": "colorHeadPreserveExposure", "type": "OfxParamTypeDouble", "label": "Preserve Exposure",
   "hint": "Preserve Exposure", "parent": "colorHeadGroup", "default": 100.0, "min": 0.0, "max": 100.0},
  {"name": "colorHeadImpact", "type": "OfxParamTypeDouble", "label": "Impact", "hint": "CH Impact",
   "parent": "colorHeadGroup", "default": 100.0, "min": 0.0, "max": 100.0},
  {"name": "colorHeadEnabled", "type": "OfxParamTypeBoolean", "label": "Enabled", "shortLabel": "Enabled",
   "longLabel": "Enable Color Head", "parent": "colorHeadGroup", "default": 0,
   "flags": {"animates": true, "evaluateOnChange": true}}
])table";

// Not children of the page, though in a group.
const std::set<std::string> kNotPageChildren = {"profileEnabled", "developerEnabled", "printProfileHash"};

// Every key of `expected` as `actual` has it; null: absent or null.
void expect_subset(const json& expected, const json& actual, const std::string& path) {
  // Only the keys of expected are walked, so any property the host reports but the table leaves
  // out is ignored. Nested objects such as flags recurse with a dotted path, so a failure is
  // traced as, for example, profileList.flags.secret.
  for (const auto& [key, value] : expected.items()) {
    SCOPED_TRACE(path + "." + key);
    // A key that actual lacks becomes a null json value, which is why a null in the table asserts
    // that the property is absent or null.
    const json found = actual.contains(key) ? actual.at(key) : json();
    // Recursion happens only when actual has something at the key; an expected object against a
    // missing key falls to EXPECT_EQ and fails as null against the object.
    if (value.is_object() && !found.is_null()) {
      expect_subset(value, found, path + "." + key);
    } else {
      EXPECT_EQ(found, value);
    }
  }
}

// Runs the host tool as a separate process and takes the first plug-in of its JSON output. The 33
// rows are then checked twice: in describing order, property by property, and as the ordered
// children of the main page.
TEST(FilmProfileGroups, TheTestBundleDescribesBothGroupsInOrderWithEveryProperty) {
  const auto result = ofxhost::testing::run(ofxhost::testing::kOfxHostTool,
                                            {"describe", kAllFeaturesBundle.string(), "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const json plugin = json::parse(result.out).at("plugins").at(0);
  const json expected = json::parse(kDescribed);
  ASSERT_EQ(expected.size(), 33u);  // the film group's 11 and the print groups' 22
  std::set<std::string> names;
  for (const json& row : expected) names.insert(row.at("name").get<std::string>());

  // The description is filtered down to the table's names while keeping the host's order, so
  // position i of described has to match row i of expected.
  std::vector<json> described;
  std::vector<std::string> page_children;
  for (const json& param : plugin.at("parameters")) {
    if (names.contains(param.at("name").get<std::string>())) described.push_back(param);
    // main_page is the page parameter; only those of its children that are table names are kept,
    // in page order.
    if (param.at("name") == "main_page") {
      for (const json& child : param.at("children")) {
        if (names.contains(child.get<std::string>())) page_children.push_back(child);
      }
    }
  }
  // Asserting the count first keeps the indexed loop below from reading past the end of described.
  ASSERT_EQ(described.size(), expected.size());
  std::vector<std::string> expected_children;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string name = expected[i].at("name");
    SCOPED_TRACE(name);
    EXPECT_EQ(described[i].at("name"), name);
    expect_subset(expected[i], described[i], name);
    // Groups are never expected on the page, and neither are the kNotPageChildren rows, so
    // expected_children is the table order minus those rows.
    if (expected[i].at("type") != "OfxParamTypeGroup" && !kNotPageChildren.contains(name)) {
      expected_children.push_back(name);
    }
  }
  EXPECT_EQ(page_children, expected_children);
}

// Which rows a feature mask makes, and whether the groups show.
TEST(FilmProfileGroups, FeatureBitsShapeTheGroups) {
  // The rows the print profile bit adds inside the print group, including the hidden hash
  // parameter.
  const char* const profile_rows[] = {"printProfileList", "printDownloadButton", "printIndexISO", "printProfileHash"};
  // The developer group and its rows; none of the three ids below carries the bit that makes them.
  const char* const developer_rows[] = {"developerGroup", "developerContrastGain", "developerContrastBase",
                                        "developerContrastColor", "developerColorBoost", "developerEnabled"};
  // print_groups: the print and colour head groups exist; secret: they exist but are hidden;
  // profile_rows: the print profile rows are made.
  struct Case {
    const char* id;
    bool print_groups;
    bool secret;
    bool profile_rows;
  };
  // Three feature-mask ids. The first has hidden print groups without print profile rows, the
  // second has shown print groups with the rows, and the film-only id has neither group. Only the
  // film-only id gets profileList.
  const Case cases[] = {{kFilmBreathOnlyId, true, true, false},
                        {kPrintShownId, true, false, true},
                        {kFilmOnlyId, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    InProcessPlugin plugin(c.id);
    const std::vector<std::string> names = plugin.param_names();
    const auto has = [&names](const char* name) { return std::ranges::find(names, name) != names.end(); };
    for (const char* group : {"printCorrectionGroup", "colorHeadGroup"}) {
      ASSERT_EQ(has(group), c.print_groups) << group;
      if (c.print_groups) {
        // The secret flag is read from the group's described properties, so a hidden group is
        // still described and reports secret as 1.
        EXPECT_EQ(plugin.described(group).props.get_int(kOfxParamPropSecret), c.secret) << group;
      }
    }
    for (const char* row : profile_rows) EXPECT_EQ(has(row), c.profile_rows) << row;
    // The exposure row follows the groups rather than the print profile bit: it exists exactly
    // when the print groups do.
    EXPECT_EQ(has("printCorrectionExposure"), c.print_groups);
    EXPECT_EQ(has("profileList"), std::string(c.id) == kFilmOnlyId);
    // No id here carries the developer bit, so every developer row, group included, must be
    // absent.
    for (const char* row : developer_rows) EXPECT_FALSE(has(row)) << row;
  }
}

// Builds render arguments whose only set field is the time, with every other field
// value-initialised. The tests use it to choose the time at which animated parameters are read.
OFX::RenderArguments at_time(double time) {
  OFX::RenderArguments args{};
  args.time = time;
  return args;
}

// Hidden groups still write their fields; without the developer bit the
// developer fields stay as they came.
TEST(FilmProfileGroups, HiddenPrintGroupsWriteAndAFilmWithoutDeveloperLeavesItAlone) {
  {
    // This id has the print groups but keeps them secret. set_value_silently writes the values
    // without an edit, so only update_state can pick them up.
    InProcessPlugin plugin(kFilmBreathOnlyId);
    auto instance = plugin.instance();
    instance->set_value_silently("printCorrectionExposure", "1.25");
    instance->set_value_silently("slideColorHeadMagenta", "-7");
    instance->set_value_silently("colorHeadEnabled", "1");
    // group_of finds the instance's own FilmPrintContext. A default State goes in, so every field
    // checked below comes from the parameters.
    const State s = group_of<FilmPrintContext>(*instance).update_state(State{}, at_time(0.0));
    EXPECT_EQ(s.print_options.exposure, 1.25f);
    EXPECT_EQ(s.print_options.color_head.magenta.value, -7.0f);
    EXPECT_TRUE(s.print_options.color_head.enabled);
    // Toning has no switch in these groups; it follows colorHeadEnabled, as the colour head switch
    // test also shows.
    EXPECT_TRUE(s.print_options.toning.enabled);
    // printCorrectionEnabled was never set here, so its described default of 1 is what makes
    // print_options.enabled true.
    EXPECT_TRUE(s.print_options.enabled);
  }
  InProcessPlugin plugin(kFilmOnlyId);
  auto instance = plugin.instance();
  // The developer fields are set on the incoming State to show that, without the developer rows,
  // the film group passes them through instead of resetting them.
  State incoming;
  incoming.input.developer.enabled = true;
  incoming.input.developer.contrast.value = 33.0f;
  instance->set_value_silently("indexISO", "-1.5");
  const State s = group_of<FilmProfileContext>(*instance).update_state(incoming, at_time(0.0));
  EXPECT_TRUE(s.input.developer.enabled);
  EXPECT_EQ(s.input.developer.contrast.value, 33.0f);
  // iso_index comes from indexISO, which the film-only id does have.
  EXPECT_EQ(s.film.iso_index, -1.5f);
}

// ------------------------------------------------------------- with catalogues

// A user container of its own, whose catalogues each test writes; groups made
// over an all-features instance with that user stand for a new instance.
class ProfileGroups : public ::testing::Test {
 protected:
  // root_ joins the process id and the test's name, so concurrent runs and different tests never
  // share a container; the whole tree is removed in TearDown.
  void SetUp() override {
    // The plug-ins' own users are made first, in the shared test container.
    plugin_ = std::make_unique<InProcessPlugin>(kAllFeaturesId);
    root_ = fs::temp_directory_path() / ("velmarin_profile_groups_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // VELMARIN_USER_LOCAL points at root_ only inside this scope; the User constructed below is
    // made while it does.
    velmarin::testing::ScopedEnv env;
    env.set("VELMARIN_USER_LOCAL", root_.string());
    // The test's own user, with read-only film/print and camera flags. Its container directory is
    // where the catalogues and LUT files are written.
    user_ = std::make_shared<platform::User>("org.velmarin.test.groups",
                                             platform::kFilmPrintReadOnly | platform::kCameraReadOnly);
    container_ = user_->get_container_dir();
    // Both LUT folders are created up front because std::ofstream in write() does not create
    // directories.
    fs::create_directories(container_ + "/LUTs/film");
    fs::create_directories(container_ + "/LUTs/print");
  }
  void TearDown() override {
    // The print profile list is shared state set through a free function; resetting it keeps one
    // test's catalogue from showing up in the next.
    platform::set_print_profile_list(platform::PrintProfileList());
    fs::remove_all(root_);
  }

  // Catalogue rows whose LUT files exist (a damaged row has none).
  void write_films(const std::vector<Profile>& rows) { write(user_->get_film_storage()->get_database_path(), rows); }
  // Writes the print catalogue at the path the user's print storage reports, with the same file
  // rule as films.
  void write_prints(const std::vector<Profile>& rows) {
    write(user_->get_print_storage()->get_database_path(), rows);
  }
  // Writes the catalogue database at db, then writes a three-byte file at container_ plus
  // local_path for each row whose blob is a readable record. Rows with a bad blob get no file on
  // disk.
  void write(const std::string& db, const std::vector<Profile>& rows) {
    catalogue_fixture::write_film_catalogue(db, rows);
    for (const Profile& row : rows) {
      if (row.blob == catalogue_fixture::Blob::record) std::ofstream(container_ + row.local_path) << "lut";
    }
  }
  // Arguments for a group the test makes itself: every feature bit, the product's default-enabled
  // mask, this fixture's user instead of the plug-in's own, and the instance's effect.
  GroupArgs args(ofxhost::Instance& instance) const {
    return {kAllFeaturesMask, kProductDefaultEnabledMask, user_, &effect_of(instance)};
  }

  std::unique_ptr<InProcessPlugin> plugin_;
  fs::path root_;
  std::shared_ptr<platform::User> user_;
  std::string container_;
};

// Returns the choice ids from a snapshot of the instance's choice enum property.
std::vector<std::string> option_ids(ofxhost::HostParam& param) {
  return param.props.snapshot().at(kOfxParamPropChoiceEnum).strings;
}

// Across these tests the film group picks Kodak as its default, whether it comes first or second
// in the catalogue.
const Profile kKodak{.id = "kodak-vision3-250d", .caption = "Vision3 250D", .local_path = "/LUTs/film/kodak.mlut"};
const Profile kAgfa{.id = "agfa-vista", .caption = "Vista", .local_path = "/LUTs/film/agfa.mlut"};
const Profile kZeiss{.id = "zeiss-x", .caption = "X", .local_path = "/LUTs/film/zeiss.mlut"};
// The one stored print profile. In the print list it appears after linear and cineon:film-log and
// before kodak:endura-glossy:paper.
const Profile kStudio{.id = "studio-print", .caption = "Studio Print", .local_path = "/LUTs/print/studio.mlut"};

// An empty catalogue and one where every row has a bad blob are treated alike: the list holds only
// update_profiles, greyed out, and the download button shows.
TEST_F(ProfileGroups, AFilmCatalogueWithoutReadableProfilesOffersOnlyThePlaceholder) {
  Profile damaged = kKodak;
  damaged.blob = catalogue_fixture::Blob::bad;
  Profile other = kAgfa;
  other.blob = catalogue_fixture::Blob::bad;
  struct Case {
    const char* label;
    std::vector<Profile> rows;
  };
  const Case cases[] = {{"empty", {}}, {"every record unreadable", {damaged, other}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_films(c.rows);
    auto instance = plugin_->instance();
    FilmProfileContext film(args(*instance));
    // The second pass checks that the same placeholder state survives a refresh_profiles call made
    // for the download button.
    for (int refresh = 0; refresh < 2; ++refresh) {
      SCOPED_TRACE(refresh);
      ofxhost::HostParam& list = instance->param("profileList");
      EXPECT_EQ(option_ids(list), (std::vector<std::string>{"update_profiles"}));
      EXPECT_EQ(list.props.snapshot().at(kOfxParamPropChoiceOption).strings,
                (std::vector<std::string>{"Update Profiles"}));
      EXPECT_EQ(list.props.get_string(kOfxParamPropDefault), "update_profiles");
      EXPECT_EQ(list.props.get_string(kOfxParamPropHint), "Check updates to download profiles");
      // The list is disabled while the placeholder is its only option, so it cannot be chosen.
      EXPECT_EQ(list.props.get_int(kOfxParamPropEnabled), 0);
      EXPECT_EQ(instance->param("filmDownloadButton").props.get_int(kOfxParamPropSecret), 0);
      (void)film.refresh_profiles(State{}, kUserEdit, "filmDownloadButton");
    }
  }
}

// Kodak becomes both the value and the default even though Agfa comes first, and the download
// button is hidden once real profiles exist.
TEST_F(ProfileGroups, ANewInstanceTakesTheDefaultFilmProfileAndHidesTheButton) {
  write_films({kAgfa, kKodak, kZeiss});
  auto instance = plugin_->instance();
  FilmProfileContext film(args(*instance));
  ofxhost::HostParam& list = instance->param("profileList");
  EXPECT_EQ(option_ids(list), (std::vector<std::string>{"agfa-vista", "kodak-vision3-250d", "zeiss-x"}));
  EXPECT_EQ(list.props.snapshot().at(kOfxParamPropChoiceOption).strings,
            (std::vector<std::string>{"Vista", "Vision3 250D", "X"}));
  EXPECT_EQ(list.text, "kodak-vision3-250d");
  EXPECT_EQ(list.props.get_string(kOfxParamPropDefault), "kodak-vision3-250d");
  EXPECT_EQ(list.props.get_string(kOfxParamPropHint), "Choose Film Profile");
  EXPECT_EQ(list.props.get_int(kOfxParamPropEnabled), 1);
  EXPECT_EQ(instance->param("filmDownloadButton").props.get_int(kOfxParamPropSecret), 1);

  const State s = film.update_state(State{}, at_time(0.0));
  EXPECT_EQ(s.film.profile.id, "kodak-vision3-250d");
  EXPECT_EQ(s.film.profile.local_path, "/LUTs/film/kodak.mlut");
  // storage_dir_path is the user's container, the root that local_path is joined to.
  EXPECT_EQ(s.film.profile.storage_dir_path, container_);
  EXPECT_TRUE(s.film.profile.is_exist);
}

// The download tool has filled the empty catalogue: the refresh replaces the
// placeholder, which names no profile, with the default film profile.
TEST_F(ProfileGroups, ARefreshAfterADownloadReplacesThePlaceholder) {
  // The instance starts with the placeholder list; the catalogue is rewritten afterwards, the way
  // a download would fill it.
  write_films({});
  auto instance = plugin_->instance();
  FilmProfileContext film(args(*instance));
  ofxhost::HostParam& list = instance->param("profileList");
  list.text = "update_profiles";  // as a project saved while the catalogue was empty holds it
  write_films({kAgfa, kKodak});
  (void)film.refresh_profiles(State{}, kUserEdit, "filmDownloadButton");
  // After the refresh, the placeholder value is replaced by the default instead of being kept as
  // an unknown id, unlike a retired id in the next test.
  EXPECT_EQ(option_ids(list), (std::vector<std::string>{"agfa-vista", "kodak-vision3-250d"}));
  EXPECT_EQ(list.text, "kodak-vision3-250d");
  EXPECT_EQ(list.props.get_string(kOfxParamPropHint), "Choose Film Profile");
  EXPECT_EQ(list.props.get_int(kOfxParamPropEnabled), 1);
  EXPECT_EQ(instance->param("filmDownloadButton").props.get_int(kOfxParamPropSecret), 1);
  // The replaced choice resolves at once to an existing file.
  EXPECT_TRUE(film.update_state(State{}, at_time(0.0)).film.profile.is_exist);
}

// An id that names no readable profile keeps its value but never the file a
// previous frame resolved; the placeholder and an empty id are not looked up.
TEST_F(ProfileGroups, AFilmChoiceWithoutAProfileResolvesToNoFile) {
  // saved is the profileList value the instance is loaded with; storage_dir is "container" only
  // for an id that was looked up in the catalogue.
  struct Case {
    const char* label;
    std::vector<Profile> rows;
    const char* saved;
    const char* storage_dir;  // "container" when resolved
  };
  const Case cases[] = {{"vanished", {kKodak}, "retired-film", "container"},
                        {"placeholder", {}, "update_profiles", ""},
                        {"empty", {}, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_films(c.rows);
    // The pair list loads profileList as a saved project would, over an 8 by 4 frame.
    auto instance = plugin_->instance(make_frame(8, 4), {{"profileList", c.saved}});
    FilmProfileContext film(args(*instance));
    EXPECT_EQ(instance->param("profileList").text, c.saved);
    State incoming;
    // The incoming State claims an earlier resolved file with hash 42, so the checks show
    // update_state clears it rather than carrying it forward.
    incoming.film.profile.is_exist = true;
    incoming.film.profile.local_path = "/LUTs/film/earlier.mlut";
    incoming.film.profile.id_hash = 42;
    const State s = film.update_state(incoming, at_time(0.0));
    EXPECT_EQ(s.film.profile.id, c.saved);
    EXPECT_FALSE(s.film.profile.is_exist);
    EXPECT_EQ(s.film.profile.local_path, "");
    // id_hash returns to a default-constructed CLutFile's value instead of the incoming 42.
    EXPECT_EQ(s.film.profile.id_hash, states::CLutFile{}.id_hash);
    // Only the vanished id was looked up, so only it carries the container; the placeholder and
    // the empty id leave the storage directory empty.
    EXPECT_EQ(s.film.profile.storage_dir_path, *c.storage_dir == '\0' ? "" : container_);
  }
}

// The list cannot animate, so it has no keys for the host to delete.
TEST_F(ProfileGroups, EditingTheFilmListRestoresTheDefault) {
  // Editing any other parameter leaves a tampered default alone and raises no host events; only a
  // change to profileList resets the default to the Kodak pick.
  write_films({kKodak, kAgfa});
  auto instance = plugin_->instance();
  FilmProfileContext film(args(*instance));
  ofxhost::HostParam& list = instance->param("profileList");
  State incoming;
  incoming.film.iso_index = 0.5f;
  for (const char* other : {"indexISO", "profileEnabled", "printProfileList", "colorHeadGang"}) {
    SCOPED_TRACE(other);
    // The default is overwritten before each call so that a reset, if one happened, would be
    // visible.
    list.props.set_string(kOfxParamPropDefault, "changed");
    // Events are cleared so that the empty check below covers only this one call.
    instance->events().clear();
    // iso_index coming back as the incoming 0.5, not indexISO's default 0, shows changed_param
    // returns the State without rereading that parameter.
    EXPECT_EQ(film.changed_param(incoming, kUserEdit, other).film.iso_index, 0.5f);
    EXPECT_EQ(list.props.get_string(kOfxParamPropDefault), "changed");
    EXPECT_TRUE(instance->events().empty());
  }
  instance->events().clear();
  EXPECT_EQ(film.changed_param(incoming, kUserEdit, "profileList").film.iso_index, 0.5f);
  EXPECT_EQ(list.props.get_string(kOfxParamPropDefault), "kodak-vision3-250d");
  // The default is reset through the list's property alone, without any host event.
  EXPECT_TRUE(instance->events().empty());
}

// Two print lists: one built from the catalogue when the group is made, one rebuilt by
// refresh_profiles after the catalogue is emptied.
TEST_F(ProfileGroups, ThePrintListOffersTheBuiltInsAndTheStoredProfiles) {
  write_prints({kStudio});
  auto instance = plugin_->instance();
  FilmPrintContext print(args(*instance));
  ofxhost::HostParam& list = instance->param("printProfileList");
  ofxhost::HostParam& target_white = instance->param("printIndexISO");
  EXPECT_EQ(option_ids(list), (std::vector<std::string>{"linear", "cineon:film-log", "studio-print",
                                                        "kodak:endura-glossy:paper"}));
  EXPECT_EQ(list.props.get_string(kOfxParamPropDefault), "linear");
  EXPECT_EQ(list.text, "linear");
  EXPECT_EQ(instance->param("printDownloadButton").props.get_int(kOfxParamPropSecret), 1);
  // With linear chosen, the target white row starts disabled.
  EXPECT_EQ(target_white.props.get_int(kOfxParamPropEnabled), 0);

  // A stored profile enables the target white and resets it; a built-in
  // disables it and leaves its value.
  struct Case {
    const char* id;
    bool enabled;
    double value;
  };
  // Each case starts from a target white of 1.5. Only the stored profile enables it and resets it
  // to 0; both built-ins disable it and keep 1.5.
  const Case cases[] = {{"studio-print", true, 0.0}, {"cineon:film-log", false, 1.5}, {"linear", false, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    target_white.numbers = {1.5};
    list.text = c.id;
    (void)print.changed_param(State{}, kUserEdit, "printProfileList");
    // The row is enabled only for the stored profile.
    EXPECT_EQ(target_white.props.get_int(kOfxParamPropEnabled), c.enabled ? 1 : 0);
    EXPECT_EQ(target_white.numbers, (std::vector<double>{c.value}));
  }

  // The catalogue emptied: the list is the built-ins again, the button shows,
  // and the choice stays.
  write_prints({});
  (void)print.refresh_profiles(State{}, kUserEdit, "printDownloadButton");
  // Emptying the catalogue and refreshing drops studio-print and leaves the three built-ins in
  // their usual order.
  EXPECT_EQ(option_ids(list),
            (std::vector<std::string>{"linear", "cineon:film-log", "kodak:endura-glossy:paper"}));
  EXPECT_EQ(instance->param("printDownloadButton").props.get_int(kOfxParamPropSecret), 0);
  EXPECT_EQ(list.text, "linear");
  // The list the refresh built is also the one the shared getter now returns, so the option count
  // matches its items.
  EXPECT_EQ(option_ids(list).size(), platform::get_print_profile_list()->items().size());
}

// A catalogue may hold two current revisions of one profile: both lists
// offer it once, with the newest revision's caption.
TEST_F(ProfileGroups, TwoRevisionsOfOneProfileAreOfferedOnce) {
  // Both film revisions share kKodak's id and path; only revision and caption differ, and the old
  // one has "(old)" in its caption.
  Profile film_old = kKodak;
  film_old.revision = 1;
  film_old.caption = "Vision3 250D (old)";
  Profile film_new = kKodak;
  film_new.revision = 2;
  Profile print_old = kStudio;
  print_old.revision = 1;
  print_old.caption = "Studio Print (old)";
  Profile print_new = kStudio;
  print_new.revision = 2;
  // The film catalogue lists the old revision first and the print catalogue lists the new one
  // first, so the result does not depend on row order.
  write_films({kAgfa, film_old, film_new});
  write_prints({print_new, print_old});
  auto instance = plugin_->instance();
  FilmProfileContext film(args(*instance));
  FilmPrintContext print(args(*instance));
  struct Case {
    const char* param;
    std::vector<std::string> ids;
    std::vector<std::string> captions;
  };
  const Case cases[] = {
      {"profileList", {"agfa-vista", "kodak-vision3-250d"}, {"Vista", "Vision3 250D"}},
      {"printProfileList",
       {"linear", "cineon:film-log", "studio-print", "kodak:endura-glossy:paper"},
       {"Linear", "Cineon Film Log", "Studio Print", "Kodak Endura Glossy Paper"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    ofxhost::HostParam& list = instance->param(c.param);
    EXPECT_EQ(option_ids(list), c.ids);
    EXPECT_EQ(list.props.snapshot().at(kOfxParamPropChoiceOption).strings, c.captions);
  }
}

// A saved id the catalogue lacks is kept as it stands; only an empty saved value becomes linear.
// Target white is enabled only when the saved id is the stored profile.
TEST_F(ProfileGroups, ASavedPrintIdIsKeptAndOnlyAnEmptyOneBecomesLinear) {
  write_prints({kStudio});
  struct Case {
    const char* saved;
    const char* value;
    bool target_white;
  };
  const Case cases[] = {{"retired-print", "retired-print", false},
                        {"", "linear", false},
                        {"studio-print", "studio-print", true},
                        {"cineon:film-log", "cineon:film-log", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    auto instance = plugin_->instance(make_frame(8, 4), {{"printProfileList", c.saved}});
    FilmPrintContext print(args(*instance));
    EXPECT_EQ(instance->param("printProfileList").text, c.value);
    EXPECT_EQ(instance->param("printIndexISO").props.get_int(kOfxParamPropEnabled), c.target_white ? 1 : 0);
    const State s = print.update_state(State{}, at_time(0.0));
    EXPECT_EQ(s.print_options.print_media.profile.id, c.value);
  }
}

// A saved stored print profile that the list lacks because the print
// catalogue could not be read when the list was built is reported while the
// print is on, naming the catalogue; a built-in, or a catalogue that was read,
// has nothing to report.
TEST_F(ProfileGroups, APrintProfileLostToAnUnreadableCatalogueIsReported) {
  // The catalogue is readable on disk; an exclusive lock held while the instance is made is what
  // makes the read fail.
  write_prints({kStudio});
  const std::string db = user_->get_print_storage()->get_database_path();
  struct Case {
    const char* saved;
    bool locked;
    bool print_enabled;
    bool reported;
  };
  // Locked with the print on is reported. Locked with the print off, a built-in under the same
  // lock, and an unlocked read are not reported.
  const Case cases[] = {{"studio-print", true, true, true},
                        {"studio-print", true, false, false},
                        {"cineon:film-log", true, true, false},
                        {"studio-print", false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.saved) + (c.locked ? " locked" : "") + (c.print_enabled ? " on" : " off"));
    // Each case starts from an empty shared list, so the group built below reads the catalogue
    // while the lock is, or is not, held.
    platform::set_print_profile_list(platform::PrintProfileList());
    std::optional<catalogue_fixture::ExclusiveLock> lock;
    // The lock on the catalogue database makes reading it fail while the instance and group are
    // made.
    if (c.locked) lock.emplace(db);
    auto instance = plugin_->instance(make_frame(8, 4), {{"printProfileList", c.saved}});
    FilmPrintContext print(args(*instance));
    // The lock is released before update_state, so any report comes from the list built while it
    // was held, not from a fresh read.
    lock.reset();
    // Set silently, so the print switch reaches the group only through update_state.
    instance->set_value_silently("printCorrectionEnabled", c.print_enabled ? "1" : "0");
    (void)print.update_state(State{}, at_time(0.0));
    if (c.reported) {
      // Only this fragment is matched; the warning may hold more text around it.
      EXPECT_NE(print.get_update_warning().find(db + " could not be read"), std::string::npos)
          << print.get_update_warning();
    } else {
      EXPECT_EQ(print.get_update_warning(), "");
    }
  }
}

// What a catalogue row's file can be in the container, made by code; each
// layout but the links of the folders leaves the kind's folder a real one
// holding a good file, "good.lut", and puts at "x.lut" in it what it names.
enum class Layout { plain, fifo, folder, device, link_out, link_in, dangling_link, luts_link, kind_link, no_catalogue };

// Makes the layout under `container` for the kind `name`, with the files the
// links lead to in `outside`. False when this machine does not allow it (a
// device node needs the right to make one).
bool make_layout(Layout layout, const std::string& container, const std::string& name, const fs::path& outside) {
  // outside is rebuilt on every call with a bare x.lut and a LUTs/<kind>/x.lut, the targets of the
  // link layouts.
  fs::remove_all(outside);
  fs::create_directories(outside / "LUTs" / name);
  std::ofstream(outside / "x.lut") << "lut";
  std::ofstream(outside / "LUTs" / name / "x.lut") << "lut";
  // The container's whole LUTs tree is removed, so each layout starts from nothing and no earlier
  // case's files can be found.
  fs::remove_all(container + "/LUTs");
  const std::string folder = container + "/LUTs/" + name;
  const std::string x = folder + "/x.lut";
  // luts_link makes LUTs itself a link to outside/LUTs, whose kind folder holds x.lut but no
  // good.lut.
  if (layout == Layout::luts_link) {
    fs::create_symlink(outside / "LUTs", container + "/LUTs");
    return true;
  }
  // kind_link keeps a real LUTs folder but makes the kind folder a link to outside, which holds
  // x.lut at its top.
  if (layout == Layout::kind_link) {
    fs::create_directories(container + "/LUTs");
    fs::create_symlink(outside, folder);
    return true;
  }
  // Every other layout gets a real kind folder with good.lut in it.
  fs::create_directories(folder);
  std::ofstream(folder + "/good.lut") << "lut";
  switch (layout) {
    // These make nothing at x.lut. plain and no_catalogue look the same on disk, and the test
    // removes the catalogue for the latter; the two link layouts have already returned above.
    case Layout::plain:
    case Layout::no_catalogue:
    case Layout::luts_link:
    case Layout::kind_link:
      return true;
    case Layout::fifo:
      // Reports false when mkfifo fails.
      return ::mkfifo(x.c_str(), 0600) == 0;
    case Layout::folder:
      // create_directory returns false when it made nothing.
      return fs::create_directory(x);
    case Layout::device:
      // The node of /dev/null; making one needs the right to (root outside a
      // user namespace).
      return ::mknod(x.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    // x.lut becomes a link to the file outside the container.
    case Layout::link_out:
      fs::create_symlink(outside / "x.lut", x);
      return true;
    case Layout::link_in:
      // A link to good.lut in the same folder; x.lut is still a link.
      fs::create_symlink(folder + "/good.lut", x);
      return true;
    case Layout::dangling_link:
      // gone.lut is never created, so this link leads nowhere.
      fs::create_symlink(folder + "/gone.lut", x);
      return true;
  }
  // Reached only for a Layout value the switch does not list.
  return true;
}

// Each catalogue row whose file cannot be used, an id the catalogue lacks, a
// damaged entry and a missing catalogue are said by the camera, film and
// print groups alike, in one sentence naming the profile (or the catalogue)
// and the true reason, with the path as the catalogue wrote it. The reference
// keeps no file, so its stage, given none, passes the picture through and says
// nothing more (one warning per instance: FilmBundle's refused-row test).
TEST_F(ProfileGroups, AProfileThatGivesNoFileIsSaidNamingIt) {
  // The camera stream is turned on before the camera instances are made, since the camera kind
  // reads its profile through the input group.
  set_camera_stream_enabled(true);
  const fs::path outside = root_ / "outside";
  struct Case {
    const char* label;
    const char* id;
    Layout layout;
    std::string said;  // the whole warning
  };
  // The same case table runs for camera, film and print, with the kind's name, folder and
  // catalogue file name filled in.
  for (const platform::ProfileKind kind :
       {platform::ProfileKind::camera, platform::ProfileKind::film, platform::ProfileKind::print}) {
    const std::string name = platform::profile_kind_name(kind);
    // The catalogue sits in the container's root under the file name the platform gives the kind.
    const std::string db = container_ + "/" + platform::catalogue_file_name(kind);
    const std::string folder = "/LUTs/" + name;
    const std::string x = folder + "/x.lut";
    const std::string gone = folder + "/gone.lut";
    // A backslash path that climbs out of the kind folder and back into it; the warning shows it
    // as written and still refuses it for its .. segment.
    const std::string come_back = "\\LUTs\\" + name + "\\..\\" + name + "\\good.lut";
    // A backslash path that names the kind folder itself, with a trailing separator.
    const std::string kind_folder = "\\LUTs\\" + name + "\\";
    // An absolute path under root_, which lies outside the container.
    const std::string absolute = (root_ / "x.lut").string();
    // Builds the single refusal sentence for an id, with the reason between the fixed opening and
    // the full stop.
    const auto not_applied = [&name](const char* id, const std::string& reason) {
      return "The " + name + " profile \"" + id + "\" is not applied: " + reason + ".";
    };
    const std::string parent = " has a \"..\" segment, which the plug-in does not follow";
    const std::string not_followed = " is a symbolic link, which the plug-in does not follow";
    // The text both whole-folder link layouts share: it names x.lut's catalogue path and the
    // container as the profile folder.
    const std::string leads_out =
        "its file path " + x + " leads through a symbolic link outside the profile folder " + container_;
    const Case cases[] = {
        {"a parent segment", "parent", Layout::plain, not_applied("parent", "its file path ../../x.lut" + parent)},
        {"a parent segment that comes back", "come-back", Layout::plain,
         not_applied("come-back", "its file path " + come_back + parent)},
        {"an empty path", "empty", Layout::plain, not_applied("empty", "its catalogue entry names no file")},
        {"an absolute path", "absolute", Layout::plain,
         not_applied("absolute", "its file path " + absolute + " is an absolute path, and " + name +
                                     " profiles are read only from " + container_ + folder)},
        {"outside the kind's folder", "elsewhere", Layout::plain,
         not_applied("elsewhere",
                     "its file path x.lut lies outside the " + name + " profile folder " + container_ + folder)},
        {"a missing file", "missing", Layout::plain, not_applied("missing", "its file " + gone + " does not exist")},
        {"the kind's folder", "kind-folder", Layout::plain,
         not_applied("kind-folder", "its file " + kind_folder + " is a folder, not a profile file")},
        {"a FIFO", "x", Layout::fifo,
         not_applied("x", "its file " + x + " is a named pipe (FIFO), not a profile file")},
        {"a folder", "x", Layout::folder, not_applied("x", "its file " + x + " is a folder, not a profile file")},
        {"a device", "x", Layout::device, not_applied("x", "its file " + x + " is a device, not a profile file")},
        {"a link out", "x", Layout::link_out, not_applied("x", "its file " + x + not_followed)},
        {"a link to a good file inside", "x", Layout::link_in, not_applied("x", "its file " + x + not_followed)},
        {"a dangling link", "x", Layout::dangling_link, not_applied("x", "its file " + x + not_followed)},
        {"LUTs a link out", "x", Layout::luts_link, not_applied("x", leads_out)},
        {"the kind's folder a link out", "x", Layout::kind_link, not_applied("x", leads_out)},
        {"an unknown id", "retired", Layout::plain,
         not_applied("retired", "it is not among the installed " + name + " profiles")},
        {"no catalogue", "x", Layout::no_catalogue,
         "No " + name + " profiles are installed: " + db + " does not exist."},
        {"a damaged entry", "damaged", Layout::plain,
         "The " + name + " profile catalogue " + db + " could not be read: its entry for \"damaged\" is damaged."},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.label);
      // These two files sit outside the LUTs tree that make_layout clears; ../../x.lut from the
      // kind folder and the absolute row both reach the first.
      std::ofstream(root_ / "x.lut") << "lut";       // the absolute path's file, where ../../x.lut leads too
      std::ofstream(container_ + "/x.lut") << "lut";  // where x.lut leads
      // Only the device layout can fail this way; that row is skipped with a printed note instead
      // of failing the test.
      if (!make_layout(c.layout, container_, name, outside)) {
        std::printf("[  SKIPPED ROW ] %s, %s: this user may not make a device node\n", name.c_str(), c.label);
        continue;
      }
      // Every case writes the same nine rows. The case chooses which id the instance asks for and
      // how the folder looks; only damaged carries a bad blob.
      const std::vector<Profile> rows = {{.id = "parent", .local_path = "../../x.lut"},
                                         {.id = "come-back", .local_path = come_back},
                                         {.id = "empty", .local_path = ""},
                                         {.id = "absolute", .local_path = absolute},
                                         {.id = "elsewhere", .local_path = "x.lut"},
                                         {.id = "missing", .local_path = gone},
                                         {.id = "kind-folder", .local_path = kind_folder},
                                         {.id = "x", .local_path = x},
                                         {.id = "damaged", .local_path = gone, .blob = catalogue_fixture::Blob::bad}};
      // The camera kind has its own catalogue writer; film and print share one.
      if (kind == platform::ProfileKind::camera) {
        catalogue_fixture::write_camera_catalogue(db, rows);
      } else {
        catalogue_fixture::write_film_catalogue(db, rows);
      }
      // The catalogue is removed after it is written, so the rest of the layout stays in place.
      if (c.layout == Layout::no_catalogue) fs::remove(db);
      // Reset so the print instance builds its list from this case's catalogue.
      platform::set_print_profile_list(platform::PrintProfileList());

      std::string warning;
      states::CLutFile reference;
      switch (kind) {
        case platform::ProfileKind::camera: {
          // The camera reference is resolved through the input group, with the camera source and
          // the case's id as its format.
          auto instance = plugin_->instance(make_frame(8, 4), {{"inputSource", "camera"}, {"inputFormatId", c.id}});
          InputContext input(args(*instance));
          reference = input.update_state(State{}, at_time(0.0)).input.camera.profile;
          warning = input.get_update_warning();
          break;
        }
        case platform::ProfileKind::film: {
          auto instance = plugin_->instance(make_frame(8, 4), {{"profileList", c.id}});
          FilmProfileContext film(args(*instance));
          reference = film.update_state(State{}, at_time(0.0)).film.profile;
          warning = film.get_update_warning();
          break;
        }
        case platform::ProfileKind::print: {
          auto instance = plugin_->instance(make_frame(8, 4), {{"printProfileList", c.id}});
          FilmPrintContext print(args(*instance));
          reference = print.update_state(State{}, at_time(0.0)).print_options.print_media.profile;
          warning = print.get_update_warning();
          break;
        }
      }
      EXPECT_EQ(warning, c.said);
      // The asked-for id is kept even when nothing resolved.
      EXPECT_EQ(reference.id, c.id);
      EXPECT_FALSE(reference.is_exist);
      // No file for the stage to open, so it has nothing to say.
      EXPECT_EQ(reference.local_path, "");
      EXPECT_EQ(reference.get_file_path(), "");
    }
  }
}

// Part of the State each print choice resolves to, with the print on or off.
TEST_F(ProfileGroups, PrintChoicesResolveIntoTheState) {
  // deleted-print has a catalogue row, but its file is removed right after writing.
  Profile deleted = kStudio;
  deleted.id = "deleted-print";
  deleted.local_path = "/LUTs/print/deleted.mlut";
  write_prints({kStudio, deleted});
  fs::remove(container_ + deleted.local_path);
  // Columns: the chosen id and the print switch, then the expected is_exist, the three flags and
  // local_path.
  struct Case {
    const char* id;
    bool print_enabled;
    bool is_exist;
    bool normalize, compensate_paper, cineon;  // the flags the entry gives
    const char* local_path;
  };
  // The incoming State has every flag and is_exist set and an earlier file.
  const Case cases[] = {
      {"cineon:film-log", true, false, false, true, true, ""},
      {"cineon:film-log", false, true, true, false, false, "/LUTs/print/earlier.mlut"},  // the "linear" flags
      {"studio-print", true, true, false, true, false, "/LUTs/print/studio.mlut"},
      {"deleted-print", true, false, false, true, false, ""},                            // no file, no LUT
      {"retired-print", true, false, true, true, true, ""},                              // flags untouched
  };
  // One instance and group are reused; each case changes only the list text and the print switch.
  auto instance = plugin_->instance();
  FilmPrintContext print(args(*instance));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.print_enabled ? " on" : " off"));
    // Writing text directly changes the choice without raising an edit.
    instance->param("printProfileList").text = c.id;
    instance->set_value_silently("printCorrectionEnabled", c.print_enabled ? "1" : "0");
    State incoming;
    // earlier is a reference into incoming, so these writes shape the State passed in.
    states::CLutFile& earlier = incoming.print_options.print_media.profile;
    earlier.is_exist = true;
    earlier.local_path = "/LUTs/print/earlier.mlut";
    incoming.film.profile.normalize = true;
    incoming.film.compensate_paper = true;
    incoming.print_options.cineon_print_space = true;
    const State s = print.update_state(incoming, at_time(0.0));
    const states::CLutFile& profile = s.print_options.print_media.profile;
    EXPECT_EQ(profile.id, c.id);
    // With the print off, the cineon choice keeps the earlier path and is_exist and takes the
    // linear flags; with it on, a built-in clears the path.
    EXPECT_EQ(profile.is_exist, c.is_exist);
    EXPECT_EQ(profile.local_path, c.local_path);
    EXPECT_EQ(s.film.profile.normalize, c.normalize);
    EXPECT_EQ(s.film.compensate_paper, c.compensate_paper);
    EXPECT_EQ(s.print_options.cineon_print_space, c.cineon);
  }
}

// A first instance is configured, its persistent values are saved as text, and a second instance
// is loaded from them. Both must resolve identical file references and push values.
TEST_F(ProfileGroups, AReopenedProjectResolvesTheSameReferences) {
  write_films({kAgfa, kKodak});
  write_prints({kStudio});
  auto first = plugin_->instance();
  FilmProfileContext first_film(args(*first));
  FilmPrintContext first_print(args(*first));
  first->param("profileList").text = "agfa-vista";
  first->param("printProfileList").text = "studio-print";
  first->set_value_silently("indexISO", "0.75");
  first->set_value_silently("printIndexISO", "-0.5");

  // Saves what a host would persist: parameters that hold a value and whose persistent property is
  // not 0, with text as is and numbers joined by commas.
  ofxhost::SavedValues saved;
  for (const auto& param : first->params().params) {
    if (!param->has_value() || param->props.get_int(kOfxParamPropPersistant) == 0) continue;
    std::string text = param->text;
    if (!param->is_text()) {
      for (double v : param->numbers) {
        char number[32];
        // %.17g keeps enough digits to read a double back exactly; 0.75 prints as 0.75, while 0.1
        // would print as 0.10000000000000001.
        std::snprintf(number, sizeof(number), "%.17g", v);
        text += (text.empty() ? "" : ",") + std::string(number);
      }
    }
    saved.emplace_back(param->name, text);
  }
  // The second instance is loaded from the saved pairs, as a reopened project would be.
  auto second = plugin_->instance(make_frame(8, 4), saved);
  FilmProfileContext second_film(args(*second));
  FilmPrintContext second_print(args(*second));

  // Film resolves first and print resolves over film's result, the same order for both instances
  // so the States compare like for like.
  const auto resolved = [](FilmProfileContext& film, FilmPrintContext& print) {
    return print.update_state(film.update_state(State{}, at_time(0.0)), at_time(0.0));
  };
  const State a = resolved(first_film, first_print);
  const State b = resolved(second_film, second_print);
  // Compares every field that identifies the resolved file, including the hash and the cache
  // directory.
  const auto reference = [](const states::CLutFile& f) {
    return std::tuple(f.id, f.local_path, f.storage_dir_path, f.cache_dir_path, f.id_hash, f.is_exist);
  };
  EXPECT_EQ(reference(a.film.profile), reference(b.film.profile));
  EXPECT_EQ(reference(a.print_options.print_media.profile), reference(b.print_options.print_media.profile));
  EXPECT_EQ(b.film.profile.id, "agfa-vista");
  EXPECT_TRUE(b.film.profile.is_exist);
  EXPECT_EQ(b.print_options.print_media.profile.id, "studio-print");
  EXPECT_TRUE(b.print_options.print_media.profile.is_exist);
  EXPECT_EQ(b.film.iso_index, 0.75f);
  EXPECT_EQ(b.print_options.print_media.iso_index, -0.5f);
}

// One instance rebuilds the print list while another resolves from it.
TEST_F(ProfileGroups, RefreshingThePrintListWhileAnotherInstanceResolvesIsSafe) {
  // The refreshing group belongs to a second instance that shares the stored catalogue; the
  // resolving one has studio-print saved.
  write_prints({kStudio});
  auto first = plugin_->instance();
  auto second = plugin_->instance(make_frame(8, 4), {{"printProfileList", "studio-print"}});
  FilmPrintContext refreshing(args(*first));
  FilmPrintContext resolving(args(*second));
  std::atomic<bool> stop{false};
  // The refresh thread stops after 200 rounds or once the resolving loop is done, whichever comes
  // first.
  std::thread refresh([&] {
    // The refresh is called with an empty changed name.
    for (int i = 0; i < 200 && !stop; ++i) (void)refreshing.refresh_profiles(State{}, kUserEdit, "");
  });
  int found = 0;
  for (int i = 0; i < 500; ++i) {
    // Counts each resolve that found the stored file; any snapshot without studio-print would
    // lower the count.
    found += resolving.update_state(State{}, at_time(0.0)).print_options.print_media.profile.is_exist ? 1 : 0;
  }
  // Set before join, so the refresh thread stops its rounds once resolving has finished.
  stop = true;
  refresh.join();
  // Every snapshot held the stored profile.
  EXPECT_EQ(found, 500);
}

// --------------------------------------------------------- changes and switches

std::vector<double> slides(ofxhost::Instance& instance) {
  // The first value of each slide, in yellow, magenta, cyan order.
  return {instance.param("slideColorHeadYellow").numbers[0], instance.param("slideColorHeadMagenta").numbers[0],
          instance.param("slideColorHeadCyan").numbers[0]};
}

// Steps run in order on one instance, each starting from the slides the step before left.
TEST(FilmProfileGroups, GangedSlidesMoveTogetherOnUserEditsOnly) {
  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  instance->set_value_silently("slideColorHeadYellow", "10");
  instance->set_value_silently("slideColorHeadMagenta", "-5");
  instance->set_value_silently("slideColorHeadCyan", "20");
  struct Step {
    const char* name;
    const char* value;
    std::vector<double> slides;
  };
  const Step steps[] = {
      {"slideColorHeadYellow", "3", {3, -5, 20}},  // not ganged: alone
      {"colorHeadGang", "1", {0, 0, 0}},           // ganging resets all three
      {"slideColorHeadYellow", "12", {12, 12, 12}},
      {"slideColorHeadCyan", "-4", {-4, -4, -4}},
      {"printCorrectionExposure", "1", {-4, -4, -4}},
      {"colorHeadGang", "0", {-4, -4, -4}},        // ungang leaves them
      {"slideColorHeadMagenta", "7", {-4, 7, -4}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.name) + "=" + step.value);
    // edit is a user change through the host, which is what lets ganging act.
    ASSERT_EQ(instance->edit(step.name, step.value), kOfxStatOK);
    EXPECT_EQ(slides(*instance), step.slides);
  }
  // The plug-in's own edits do not gang, and the State passes through.
  instance->set_value_silently("colorHeadGang", "1");
  // Gang and yellow are set without an edit, so magenta and cyan keep the 7 and -4 the last step
  // left.
  instance->set_value_silently("slideColorHeadYellow", "9");
  State incoming;
  incoming.print_options.color_head.yellow.value = 5.0f;
  FilmPrintContext& print = group_of<FilmPrintContext>(*instance);
  for (const char* name : {"slideColorHeadYellow", "colorHeadGang"}) {
    SCOPED_TRACE(name);
    // kPluginEdit marks the change as the plug-in's own; the returned yellow of 5 is the incoming
    // State's, not the parameter's 9.
    EXPECT_EQ(print.changed_param(incoming, kPluginEdit, name).print_options.color_head.yellow.value, 5.0f);
    EXPECT_EQ(slides(*instance), (std::vector<double>{9, 7, -4}));
  }
}

// Animated doubles are read at the render time; the print-side switches are read from their
// current values regardless of keys.
TEST(FilmProfileGroups, DoublesAreReadAtTheRendersTimeAndPrintSwitchesAsTheyStand) {
  InProcessPlugin plugin(kAllFeaturesId);
  auto instance = plugin.instance();
  // Keys are time and value pairs. At time 5 each pair is read halfway: exposure 0 to 2 gives 1,
  // cyan -10 to 10 gives 0, shadows 40 to 60 gives 50, push -1 to 1 gives 0, developer gain 0 to
  // 50 gives 25.
  instance->param("printCorrectionExposure").keys = {{0.0, {0.0}}, {10.0, {2.0}}};
  instance->param("slideColorHeadCyan").keys = {{0.0, {-10.0}}, {10.0, {10.0}}};
  instance->param("colorHeadShadowsHue").keys = {{0.0, {40.0}}, {10.0, {60.0}}};
  instance->param("indexISO").keys = {{0.0, {-1.0}}, {10.0, {1.0}}};
  // The developer gain comes out through the film group as input.developer.contrast.
  instance->param("developerContrastGain").keys = {{0.0, {0.0}}, {10.0, {50.0}}};
  // The film switch is read at the time, the print switches as they stand.
  instance->param("profileEnabled").keys = {{0.0, {0.0}}, {4.0, {1.0}}};
  // These keys contradict the current values, 1 for the print and 0 for the colour head; the
  // asserts expect the current values at both times.
  instance->param("printCorrectionEnabled").keys = {{0.0, {0.0}}};
  instance->param("colorHeadEnabled").keys = {{0.0, {1.0}}};
  struct Case {
    double time;
    float exposure, cyan, shadows, push, contrast;
    bool film_enabled;
  };
  // At time 5 the film switch has stepped on at 4 while every double sits halfway between its
  // keys.
  const Case cases[] = {{0.0, 0.0f, -10.0f, 40.0f, -1.0f, 0.0f, false}, {5.0, 1.0f, 0.0f, 50.0f, 0.0f, 25.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    State s = group_of<FilmProfileContext>(*instance).update_state(State{}, at_time(c.time));
    s = group_of<FilmPrintContext>(*instance).update_state(s, at_time(c.time));
    EXPECT_EQ(s.print_options.exposure, c.exposure);
    EXPECT_EQ(s.print_options.color_head.cyan.value, c.cyan);
    EXPECT_EQ(s.print_options.toning.shadows.value, c.shadows);
    EXPECT_EQ(s.film.iso_index, c.push);
    EXPECT_EQ(s.input.developer.contrast.value, c.contrast);
    EXPECT_EQ(s.film.enabled, c.film_enabled);
    EXPECT_TRUE(s.print_options.enabled);
    EXPECT_FALSE(s.print_options.color_head.enabled);
    EXPECT_FALSE(s.print_options.toning.enabled);
  }
}

TEST(FilmProfileGroups, TheColourHeadSwitchDrivesTheHeadAndTheToningAndMissingSwitchesAreOff) {
  {
    InProcessPlugin plugin(kAllFeaturesId);
    auto instance = plugin.instance();
    for (const char* on : {"1", "0"}) {
      SCOPED_TRACE(on);
      instance->set_value_silently("colorHeadEnabled", on);
      const State s = group_of<FilmPrintContext>(*instance).update_state(State{}, at_time(0.0));
      // *on reads the first character, so "1" expects on and "0" expects off.
      EXPECT_EQ(s.print_options.color_head.enabled, *on == '1');
      EXPECT_EQ(s.print_options.toning.enabled, *on == '1');
    }
  }
  // Over the product's instance, which has none of the parameters.
  InProcessPlugin product(kProductId);
  // The product id's instance has none of the groups' parameters.
  auto bare = product.instance();
  // Every feature bit over the bare effect, with a null user.
  const GroupArgs args{kAllFeaturesMask, kProductDefaultEnabledMask, nullptr, &effect_of(*bare)};
  State incoming;
  incoming.print_options.enabled = true;
  incoming.print_options.print_film_emulation = true;
  incoming.print_options.color_head.enabled = true;
  incoming.print_options.toning.enabled = true;
  incoming.print_options.color_head.colors_gang = true;
  incoming.print_options.exposure = 1.5f;
  incoming.film.enabled = false;
  incoming.film.iso_index = 0.25f;
  // Switches the instance lacks come out off, while colors_gang and exposure keep their incoming
  // values.
  const State print = FilmPrintContext(args).update_state(incoming, at_time(0.0));
  EXPECT_FALSE(print.print_options.enabled);
  EXPECT_FALSE(print.print_options.print_film_emulation);
  EXPECT_FALSE(print.print_options.color_head.enabled);
  EXPECT_FALSE(print.print_options.toning.enabled);
  EXPECT_TRUE(print.print_options.color_head.colors_gang);  // kept
  EXPECT_EQ(print.print_options.exposure, 1.5f);
  // The film group likewise turns film off and leaves iso_index as it came when its parameters are
  // missing.
  const State film = FilmProfileContext(args).update_state(incoming, at_time(0.0));
  EXPECT_FALSE(film.film.enabled);
  EXPECT_EQ(film.film.iso_index, 0.25f);
}

// The disable-all button switches every tool off while the print choice and film emulation stay as
// they were.
TEST(FilmProfileGroups, DisableAllSwitchesTheToolsOffAndKeepsTheProfiles) {
  InProcessPlugin plugin(kAllEnabledId);
  // The saved values turn the print on with film emulation and choose the cineon print.
  auto instance = plugin.instance(make_frame(8, 4), {{"printProfileList", "cineon:film-log"},
                                                     {"printCorrectionEnabled", "1"},
                                                     {"printCorrectionFilmEmulation", "1"}});
  EXPECT_EQ(instance->param("colorHeadEnabled").numbers, (std::vector<double>{1.0}));  // on by its bit
  // developerEnabled also starts on for this id, though its described default is 0.
  EXPECT_EQ(instance->param("developerEnabled").numbers, (std::vector<double>{1.0}));
  // press triggers the button as a host would; all four switches must read 0 afterwards.
  ASSERT_EQ(instance->press("allDisableButton"), kOfxStatOK);
  for (const char* name : {"profileEnabled", "developerEnabled", "printCorrectionEnabled", "colorHeadEnabled"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(instance->param(name).numbers, (std::vector<double>{0.0}));
  }
  // Film emulation stays 1 and the print choice stays cineon:film-log.
  EXPECT_EQ(instance->param("printCorrectionFilmEmulation").numbers, (std::vector<double>{1.0}));
  EXPECT_EQ(instance->param("printProfileList").text, "cineon:film-log");
  // The State the effect holds after the press: every tool off, with the print profile id
  // unchanged.
  const State s = effect_of(*instance).get_current_state();
  EXPECT_FALSE(s.film.enabled);
  EXPECT_FALSE(s.input.developer.enabled);
  EXPECT_FALSE(s.print_options.enabled);
  EXPECT_FALSE(s.print_options.color_head.enabled);
  EXPECT_FALSE(s.print_options.toning.enabled);
  EXPECT_EQ(s.print_options.print_media.profile.id, "cineon:film-log");
}

}  // namespace
}  // namespace velmarin::ofx
