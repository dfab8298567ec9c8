// The preset repositories over index files written into a temporary bundle.
#include "velmarin/ofx/tool_presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "presets.h"
#include "special_files.h"
#include "velmarin/common/text.h"
#include "velmarin/states/tool_profiles.h"

namespace velmarin::ofx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixture giving each test its own bundle folder under the system temp directory; it is wiped
// before and after every test, so no index file survives from one run into the next.
class ToolPresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the current test's name, so tests in one binary never share a
    // bundle.
    bundle_ = fs::temp_directory_path() /
              ("velmarin_presets_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears whatever an earlier run that stopped before TearDown left behind.
    fs::remove_all(bundle_);
  }
  void TearDown() override { fs::remove_all(bundle_); }

  // Writes raw text where Repository expects the index for a category; -1 is the uncategorised
  // index the repositories offer presets from.
  template <class Repository>
  void write_text(int category, const std::string& text) {
    const fs::path path = Repository::index_path(bundle_, category);
    // Needed because SetUp removed the whole bundle, profiles folders included.
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes exactly as given, which the damaged-byte and non-UTF-8 cases
    // rely on. The temporary stream closes at the end of the statement, so the file is complete
    // before any load.
    std::ofstream(path, std::ios::binary) << text;
  }

  // Three bloom presets, the 2nd the default, each with its own falloff.
  static states::ProfileList<states::Bloom> bloom_list() {
    // Falloff comes out 10, 20 and 30 and the upper threshold 61, 62 and 63, so each preset can be
    // told apart after a load; for i = 2 that gives id "p2", falloff 20.
    states::ProfileList<states::Bloom> list;
    list.name = "bloom";
    list.group_name = "film";
    list.default_id = "p2";
    for (int i = 1; i <= 3; ++i) {
      states::ProfileItem<states::Bloom> item;
      item.id = "p" + std::to_string(i);
      item.name = "Preset " + std::to_string(i);
      item.profile.falloff.value = 10.0f * static_cast<float>(i);
      item.profile.bloom.thresholds.upper_value = 60.0f + static_cast<float>(i);
      list.profiles.push_back(item);
    }
    return list;
  }

  // Serialises through the project's own writer and parses the result, so cases can edit members
  // as JSON. A writer error is only recorded, and parsing still runs.
  template <class List>
  static json document(const List& list) {
    std::ostringstream out;
    EXPECT_FALSE(write_profile_list(list, out).is_error());
    return json::parse(out.str());
  }

  // The sentence an unreadable uncategorised bloom file gives.
  std::string warning_for(const std::string& reason) const {
    // For the reason "it is empty" this gives "The bloom presets <index path> could not be read:
    // it is empty; only Custom is offered."
    return "The bloom presets " + BloomPresets::index_path(bundle_, -1).string() + " could not be read: " + reason +
           "; only Custom is offered.";
  }

  fs::path bundle_;
};

// A file that is there but offers nothing says why, in one sentence naming
// it; a file that reads, or none at all, says nothing.
TEST_F(ToolPresetsTest, BloomFilesOfferOnlyUsablePresetsAndAUsableDefault) {
  // Reference document. Every case below starts from it, so each case differs from a readable file
  // in one thing only.
  const json good = document(bloom_list());
  struct Case {
    const char* name;
    std::string text;  // empty: no file at all
    std::vector<std::string> ids;
    std::string default_id;
    std::string reason;  // empty: no warning
  };
  // Edits a copy under the "film" member, the group name bloom_list sets, and leaves the reference
  // untouched.
  auto edited = [&](auto&& edit) {
    json d = good;
    edit(d["film"]);
    return d.dump();
  };
  const std::string kEndsEarly = "its JSON ends before it is complete";
  // Overwrites in place with as many bytes as given, so the text keeps its length and only those
  // bytes change.
  auto damaged = [&](std::size_t at, std::string_view bytes) {
    std::string text = good.dump();
    text.replace(at, bytes.size(), bytes);
    return text;
  };
  // The text must contain from, or find returns npos and replace throws std::out_of_range.
  auto renamed = [&](std::string_view from, std::string_view to) {
    std::string text = good.dump();
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // A fault in the file or in any member drops every preset and falls back to "custom" with a
  // warning. A duplicate id, an empty name or an id of "custom" drops only that preset, silently.
  // A default that is unknown or empty becomes the first offered id, e.g. "p1" when default_id is
  // "gone".
  const std::vector<Case> cases = {
      {"good file", good.dump(), {"p1", "p2", "p3"}, "p2", ""},
      {"cut short", good.dump().substr(0, 40), {}, "custom", kEndsEarly},
      {"a lone brace", "{", {}, "custom", kEndsEarly},
      // {"film":{... with the colon after "film" and the brace after it replaced.
      {"damaged bytes", damaged(7, "\xff\x01"), {}, "custom", "it is not valid JSON at byte 8"},
      {"only blanks", " \n", {}, "custom", "it is empty"},
      {"not an object", "[1, 2]", {}, "custom", "it is not a JSON object"},
      {"no profiles", edited([](json& l) { l.erase("profiles"); }), {}, "custom",
       "the member \"film.profiles\" is missing"},
      {"preset without id", edited([](json& l) { l["profiles"][1].erase("id"); }), {}, "custom",
       "the member \"film.profiles.id\" is missing"},
      {"no class version", edited([](json& l) { l["profiles"][0]["profile"].erase("cereal_class_version"); }), {},
       "custom", "the member \"film.profiles.profile.cereal_class_version\" is missing"},
      {"wrong type", edited([](json& l) { l["profiles"][2]["profile"]["enabled"] = 1.5; }), {}, "custom",
       "the member \"film.profiles.profile.enabled\" holds a value of the wrong type"},
      {"float overflow", edited([](json& l) { l["profiles"][0]["profile"]["falloff"]["value"] = 1e39; }), {},
       "custom", "the member \"film.profiles.profile.falloff.value\" holds a number that is not finite as a float"},
      {"a name that is not UTF-8", renamed("Preset 2", "Preset \xc3\x28"), {}, "custom",
       "the member \"film.profiles.name\" holds text that is not UTF-8"},
      {"duplicate ids", edited([](json& l) { l["profiles"][2]["id"] = "p2"; }), {"p1", "p2"}, "p2", ""},
      {"unknown default", edited([](json& l) { l["default_id"] = "gone"; }), {"p1", "p2", "p3"}, "p1", ""},
      {"empty default", edited([](json& l) { l["default_id"] = ""; }), {"p1", "p2", "p3"}, "p1", ""},
      {"empty name", edited([](json& l) { l["profiles"][0]["name"] = ""; }), {"p2", "p3"}, "p2", ""},
      {"a preset named custom", edited([](json& l) { l["profiles"][0]["id"] = "custom"; }), {"p2", "p3"}, "p2", ""},
      {"no file", "", {}, "custom", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty bundle; the "no file" case depends on the previous case's
    // index being gone.
    fs::remove_all(bundle_);
    // Empty text stands for no file rather than an empty one; "only blanks" covers a file with
    // nothing readable.
    if (!c.text.empty()) write_text<BloomPresets>(-1, c.text);
    const auto repository = BloomPresets::load(bundle_);
    std::vector<std::string> ids;
    for (const auto& preset : repository->presets()) ids.push_back(preset.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(repository->default_id(), c.default_id);
    // Every offered id is found, and the lookup gives the offered preset.
    for (std::size_t i = 0; i < repository->size(); ++i) {
      // The comparison is by address: find must return a pointer into the repository's own
      // storage, not a copy.
      EXPECT_EQ(repository->find(repository->at(i).id), &repository->at(i));
    }
    // "custom" is reserved and never found, even when the file named a preset "custom".
    EXPECT_EQ(repository->find("custom"), nullptr);
    // Files that read, and an absent file, must leave the warning empty.
    EXPECT_EQ(repository->load_warning(), c.reason.empty() ? "" : warning_for(c.reason));
  }
}

// Index files are the bundle's own: a link to one is read, anything else that
// is not a regular file offers no presets, says what it is, and nothing blocks.
TEST_F(ToolPresetsTest, SpecialIndexFilesOfferNoPresetsAndNothingBlocks) {
  const fs::path path = BloomPresets::index_path(bundle_, -1);
  fs::create_directories(path.parent_path());
  // Every kind listed in testing::kSpecialFiles needs an entry here; reasons.at throws
  // std::out_of_range for any other.
  const std::map<testing::Special, std::string> reasons = {
      {testing::Special::fifo, "it is a FIFO (named pipe), not a regular file"},
      {testing::Special::directory, "it is a folder, not a file"},
      {testing::Special::link_to_dev_zero, "it is a device, not a regular file"},
      {testing::Special::dangling_link, "it is a link to a file that does not exist"},
      {testing::Special::empty, "it is empty"},
  };
  for (const testing::SpecialFile& special : testing::kSpecialFiles) {
    SCOPED_TRACE(special.name);
    testing::make_special(special.kind, path.string());
    // Opening a FIFO for reading with no writer can block, which is why the load runs inside
    // without_hanging.
    const auto repository = testing::without_hanging(special.name, [&] { return BloomPresets::load(bundle_); });
    EXPECT_TRUE(repository->empty());
    EXPECT_EQ(repository->default_id(), "custom");
    EXPECT_EQ(repository->load_warning(), warning_for(reasons.at(special.kind)));
  }

  // create_symlink throws if the path already exists, so the last special file is removed first.
  fs::remove_all(path);
  // The target sits at the bundle root, outside the profiles folder, so the load has to follow the
  // link to reach it.
  std::ofstream(bundle_ / "elsewhere.json") << document(bloom_list()).dump();
  fs::create_symlink(bundle_ / "elsewhere.json", path);
  // Three presets prove the link was followed and its target parsed.
  EXPECT_EQ(BloomPresets::load(bundle_)->size(), 3u);
}

// The reader recurses once per nesting level: a document nesting deeper than
// the bound is refused before it is parsed (300,000 levels overflowed the
// stack), while one at the bound is read, its unknown member ignored.
TEST_F(ToolPresetsTest, DocumentsNestingPastTheBoundAreRefusedBeforeParsing) {
  const struct {
    const char* name;
    std::size_t depth;
    std::size_t presets;
  } cases[] = {
      {"at the bound", kMaxJsonDepth, 3},
      {"one past the bound", kMaxJsonDepth + 1, 0},
      {"300,000 levels", 300000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The unknown "unread" member is the place where the nested arrays go, so at the bound the
    // reader must skip it without complaint.
    json marked = document(bloom_list());
    marked["film"]["unread"] = "here";
    std::string text = marked.dump();
    // Below the root object and the list object, depth - 2 levels of arrays.
    const std::string arrays = std::string(c.depth - 2, '[') + std::string(c.depth - 2, ']');
    // 6 is the length of "here" with its two quotes, so the whole string value is replaced.
    text.replace(text.find("\"here\""), 6, arrays);

    // The list's group_name tells the reader which root member to read.
    states::ProfileList<states::Bloom> list;
    list.group_name = "film";
    std::istringstream in(text);
    const Error error = read_profile_list(in, list);
    // A refused document reports error_codes::exception with the same message the repository later
    // puts into its warning.
    if (c.presets == 0) {
      EXPECT_EQ(error.value(), error_codes::exception);
      EXPECT_EQ(error.message(), json_too_deep_message());
    } else {
      EXPECT_FALSE(error.is_error()) << error.message();
    }
    // The same text then goes through the repository, which must refuse it the same way and offer
    // nothing.
    write_text<BloomPresets>(-1, text);
    const auto repository = BloomPresets::load(bundle_);
    EXPECT_EQ(repository->size(), c.presets);
    EXPECT_EQ(repository->load_warning(), c.presets == 0 ? warning_for(json_too_deep_message()) : "");
  }
}

// The third preset takes id "p1". Falloff 10 and "Preset 1" show the first entry kept, not the
// later one with falloff 30 and "Preset 3".
TEST_F(ToolPresetsTest, TheFirstOfADuplicateIdIsTheOneKept) {
  json d = document(bloom_list());
  d["film"]["profiles"][2]["id"] = "p1";
  write_text<BloomPresets>(-1, d.dump());
  const auto repository = BloomPresets::load(bundle_);
  ASSERT_NE(repository->find("p1"), nullptr);
  EXPECT_EQ(repository->find("p1")->profile.falloff.value, 10.0f);
  EXPECT_EQ(repository->find("p1")->name, "Preset 1");
}

TEST_F(ToolPresetsTest, FilesRoundTripEveryWrittenField) {
  const auto list = bloom_list();
  std::ostringstream out;
  ASSERT_FALSE(write_profile_list(list, out).is_error());
  write_text<BloomPresets>(-1, out.str());
  const auto repository = BloomPresets::load(bundle_);
  ASSERT_EQ(repository->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& read = repository->at(i);
    EXPECT_EQ(read.id, list.profiles[i].id);
    EXPECT_EQ(read.name, list.profiles[i].name);
    // The profile's form is the State's: equal forms mean equal keyed fields.
    states::ProfileList<states::Bloom> once, again;
    once.group_name = again.group_name = "film";
    once.profiles.push_back(list.profiles[i]);
    // The brace order is name, id, profile, as ProfileItem is built elsewhere in this file.
    again.profiles.push_back({read.name, read.id, read.profile});
    EXPECT_EQ(document(once), document(again));
  }
}

// The expected values hold period to 1..120 and length to 1..1000. Period 0 becomes 1 and 500
// becomes 120; length 2147483647 becomes 1000 and -3 becomes 1.
TEST_F(ToolPresetsTest, TimingIsHeldToTheCurvesRanges) {
  states::ProfileList<states::GateWeave> list;
  list.group_name = "film";
  states::ProfileItem<states::GateWeave> item;
  item.id = "shaky";
  item.name = "Shaky";
  item.profile.period = 0;
  // INT_MAX, so the upper clamp is reached without overflow.
  item.profile.length = 2147483647;
  list.profiles.push_back(item);
  item.id = "slow";
  item.profile.period = 500;
  item.profile.length = -3;
  list.profiles.push_back(item);
  write_text<GateWeavePresets>(-1, document(list).dump());
  const auto repository = GateWeavePresets::load(bundle_);
  ASSERT_EQ(repository->size(), 2u);
  EXPECT_EQ(repository->at(0).profile.period, 1);
  EXPECT_EQ(repository->at(0).profile.length, 1000);
  EXPECT_EQ(repository->at(1).profile.period, 120);
  EXPECT_EQ(repository->at(1).profile.length, 1);
}

// Files for categories 0 and 1 count towards category_size, yet with no uncategorised file there
// is nothing to offer and the default stays "custom".
TEST_F(ToolPresetsTest, CategoryFilesAreReadButNeverOffered) {
  write_text<BloomPresets>(0, document(bloom_list()).dump());
  json photo = document(bloom_list());
  // The last preset is dropped rather than the first, so the class versions written on the first
  // entry stay in the file.
  photo["film"]["profiles"].erase(2);  // the first carries the class versions
  write_text<BloomPresets>(1, photo.dump());
  const auto repository = BloomPresets::load(bundle_);
  EXPECT_TRUE(repository->empty());
  EXPECT_EQ(repository->default_id(), "custom");
  EXPECT_EQ(repository->category_size(0), 3u);
  EXPECT_EQ(repository->category_size(1), 2u);
}

// Keys that joined the grain and halation records later are asked for only
// from their versions on; of the grain's "scale" and "resolution_factor" only
// the value is read, while the other records bring their ranges.
TEST_F(ToolPresetsTest, OlderGrainAndHalationPresetsKeepTheDefaultsOfLaterKeys) {
  states::ProfileList<states::Grain> grain;
  grain.group_name = "film";
  states::ProfileItem<states::Grain> g{"Grain", "g", {}};
  // Only the value 3 must survive the read; the scale's range must come back as the Grain
  // defaults.
  g.profile.scale = {3.0f, 2.0f, 10.0f, 0.0f, 9.0f};
  // The second and third values are the ones expected back as amount.min and amount.max, 5 and 90,
  // because amount brings its range from the file.
  g.profile.amount = {30.0f, 5.0f, 90.0f};
  g.profile.resolution_factor = {40.0f, 50.0f, 10.0f, 0.0f, 1.0f};
  g.profile.resolution_type = 1;
  g.profile.type = 1;
  grain.profiles.push_back(g);
  const json grain_file = document(grain);
  struct GrainCase {
    int version;
    std::vector<const char*> dropped;
    float resolution_factor;
    int resolution_type, type;
  };
  const states::Grain defaults;
  // Version 1 takes none of the three later keys, even when they are present, giving 75, 0 and 0.
  // Version 2 takes resolution_factor and resolution_type (40 and 1), but type is absent, so it
  // stays 0. Version 5 takes all three.
  for (const GrainCase& c : {GrainCase{1, {"resolution_factor", "resolution_type", "type"}, 75.0f, 0, 0},
                             GrainCase{1, {}, 75.0f, 0, 0}, GrainCase{2, {"type"}, 40.0f, 1, 0},
                             GrainCase{5, {}, 40.0f, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << ", " << c.dropped.size() << " keys dropped");
    json d = grain_file;
    json& profile = d["film"]["profiles"][0]["profile"];
    // Overrides the written class version so an older file can be imitated without an older
    // writer.
    profile["cereal_class_version"] = c.version;
    for (const char* key : c.dropped) profile.erase(key);
    write_text<GrainPresets>(-1, d.dump());
    const auto repository = GrainPresets::load(bundle_);
    ASSERT_EQ(repository->size(), 1u);
    const states::Grain& read = repository->at(0).profile;
    EXPECT_EQ(read.resolution_factor.value, c.resolution_factor);
    EXPECT_EQ(read.resolution_factor.min, defaults.resolution_factor.min);
    EXPECT_EQ(read.resolution_factor.max, defaults.resolution_factor.max);
    EXPECT_EQ(read.resolution_type, c.resolution_type);
    EXPECT_EQ(read.type, c.type);
    EXPECT_EQ(read.scale.value, 3.0f);
    EXPECT_EQ(read.scale.min, defaults.scale.min);
    EXPECT_EQ(read.scale.max, defaults.scale.max);
    EXPECT_EQ(read.scale.out_max, defaults.scale.out_max);
    EXPECT_EQ(read.amount.min, 5.0f);
    EXPECT_EQ(read.amount.max, 90.0f);
  }

  states::ProfileList<states::Halation> halation;
  halation.group_name = "film";
  states::ProfileItem<states::Halation> h{"Halation", "h", {}};
  h.profile.smoothness = {30.0f, 10.0f, 60.0f, 0.0f, 1.0f};
  halation.profiles.push_back(h);
  const json halation_file = document(halation);
  for (const int version : {1, 3}) {
    SCOPED_TRACE(version);
    json d = halation_file;
    json& profile = d["film"]["profiles"][0]["profile"];
    profile["cereal_class_version"] = version;
    if (version < 2) profile.erase("smoothness");
    write_text<HalationPresets>(-1, d.dump());
    const auto repository = HalationPresets::load(bundle_);
    ASSERT_EQ(repository->size(), 1u);
    const states::Halation& read = repository->at(0).profile;
    // Smoothness is read only from version 2 on. Version 1 must keep a default Halation's
    // smoothness, and version 3 gets 30 within 10..60 as written.
    const ScaledParam expected = version < 2 ? states::Halation{}.smoothness : h.profile.smoothness;
    EXPECT_EQ(read.smoothness.value, expected.value);
    EXPECT_EQ(read.smoothness.min, expected.min);
    EXPECT_EQ(read.smoothness.max, expected.max);
  }
}

TEST_F(ToolPresetsTest, DamageFilesUseTheirOwnFolderAndGroup) {
  // Damage files live in their own "damage" folder and are named after the "dirt" group. Bloom
  // category 0 maps to index_cinematic_film.json.
  EXPECT_EQ(FilmDamagePresets::index_path(bundle_, -1),
            bundle_ / "Contents" / "Resources" / "profiles" / "damage" / "index_dirt.json");
  EXPECT_EQ(BloomPresets::index_path(bundle_, 0),
            bundle_ / "Contents" / "Resources" / "profiles" / "bloom" / "index_cinematic_film.json");
  states::ProfileList<states::FilmDamage> list;
  list.group_name = "dirt";
  states::ProfileItem<states::FilmDamage> item;
  item.id = "light";
  item.name = "Light";
  list.profiles.push_back(item);
  write_text<FilmDamagePresets>(-1, document(list).dump());
  const auto repository = FilmDamagePresets::load(bundle_);
  ASSERT_EQ(repository->size(), 1u);
  // A default item's damage_types must keep its size through a write and a read.
  EXPECT_EQ(repository->at(0).profile.damage_types.size(), item.profile.damage_types.size());
  // A file whose root member names another group is not this tool's.
  json wrong = document(list);
  // The same list moved under "film", a root member the damage reader does not read, so nothing is
  // offered.
  wrong["film"] = wrong["dirt"];
  wrong.erase("dirt");
  write_text<FilmDamagePresets>(-1, wrong.dump());
  EXPECT_TRUE(FilmDamagePresets::load(bundle_)->empty());
}

}  // namespace
}  // namespace velmarin::ofx

namespace velmarin::ofx {
namespace {

// Equal JSON forms mean equal keyed fields; the unkeyed ones are not shipped.
template <class List, class Repository>
void expect_shipped(const List& table, const Repository& repository) {
  // ASSERT returns from this function only, so a size mismatch skips the per-preset comparison
  // below.
  ASSERT_EQ(repository.size(), table.profiles.size());
  EXPECT_EQ(repository.default_id(), table.default_id);
  for (std::size_t i = 0; i < table.profiles.size(); ++i) {
    SCOPED_TRACE(table.profiles[i].id);
    // Both sides go through write_profile_list and are compared as text, so only fields the writer
    // emits have to match.
    List expected, read;
    expected.group_name = read.group_name = table.group_name;
    expected.profiles.push_back(table.profiles[i]);
    const auto& preset = repository.at(i);
    read.profiles.push_back({preset.name, preset.id, preset.profile});
    std::ostringstream a, b;
    ASSERT_FALSE(write_profile_list(expected, a).is_error());
    ASSERT_FALSE(write_profile_list(read, b).is_error());
    EXPECT_EQ(a.str(), b.str());
  }
}

TEST(ShippedToolPresets, EveryBundleCarriesTheTableItWasBuiltFrom) {
  // The three bundle paths come from build-time macros; each must hold index files equal to the
  // tables in tool_presets.
  for (const char* bundle : {VELMARIN_OPENCL_BUNDLE, VELMARIN_ALL_FEATURES_BUNDLE, VELMARIN_FIXTURE_BUNDLE}) {
    SCOPED_TRACE(bundle);
    expect_shipped(tool_presets::bloom_presets(), *BloomPresets::load(bundle));
    expect_shipped(tool_presets::grain_presets(), *GrainPresets::load(bundle));
    expect_shipped(tool_presets::halation_presets(), *HalationPresets::load(bundle));
    expect_shipped(tool_presets::film_breath_presets(), *FilmBreathPresets::load(bundle));
    expect_shipped(tool_presets::gate_weave_presets(), *GateWeavePresets::load(bundle));
    expect_shipped(tool_presets::film_damage_presets(), *FilmDamagePresets::load(bundle));
  }
}

}  // namespace
}  // namespace velmarin::ofx

namespace velmarin::ofx {
namespace {

// The class versions each tool's index file records: the list's, the first
// preset's and the first profile's.
struct FileVersions {
  // The expected cereal_class_version on the list, on the first preset entry and on the first
  // preset's profile.
  int list, item, profile;
};

template <class Tool>
void expect_versions(const json& document, const FileVersions& expected) {
  // at throws if the tool's group member is absent, which fails the test rather than reading past
  // it.
  const json& list = document.at(Tool::group);
  EXPECT_EQ(list.at("cereal_class_version"), expected.list);
  const json& profiles = list.at("profiles");
  ASSERT_FALSE(profiles.empty());
  EXPECT_EQ(profiles[0].at("cereal_class_version"), expected.item);
  EXPECT_EQ(profiles[0].at("profile").at("cereal_class_version"), expected.profile);
  // Entries after the first must carry no version at all, neither on the entry nor on its profile.
  for (std::size_t i = 1; i < profiles.size(); ++i) {
    EXPECT_FALSE(profiles[i].contains("cereal_class_version")) << i;
    EXPECT_FALSE(profiles[i].at("profile").contains("cereal_class_version")) << i;
  }
}

// Written by the project's own writer, shipped in every bundle, and read back
// from a file of an older writer (version 0 on the list and preset, as the
// bundles shipped before).
template <class Tool, class List>
void check_tool_versions(const List& table, const FileVersions& expected, const fs::path& scratch) {
  SCOPED_TRACE(Tool::name);
  std::ostringstream out;
  ASSERT_FALSE(write_profile_list(table, out).is_error());
  const json written = json::parse(out.str());
  {
    SCOPED_TRACE("written");
    expect_versions<Tool>(written, expected);
  }
  for (const char* bundle : {VELMARIN_OPENCL_BUNDLE, VELMARIN_ALL_FEATURES_BUNDLE}) {
    SCOPED_TRACE(bundle);
    // Reads the index each built bundle ships; json::parse throws on a file that is not JSON.
    std::ifstream in(ToolPresetRepository<Tool>::index_path(bundle, -1), std::ios::binary);
    expect_versions<Tool>(json::parse(in), expected);
  }
  // Only the list and preset versions drop to 0; the profile version stays as written, so profile
  // keys still decode.
  json older = written;
  older[Tool::group]["cereal_class_version"] = 0;
  older[Tool::group]["profiles"][0]["cereal_class_version"] = 0;
  const fs::path path = ToolPresetRepository<Tool>::index_path(scratch, -1);
  fs::create_directories(path.parent_path());
  // trunc replaces whatever an earlier tool's check left at this path.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << older.dump();
  const auto repository = ToolPresetRepository<Tool>::load(scratch);
  ASSERT_EQ(repository->size(), table.profiles.size());
  for (std::size_t i = 0; i < table.profiles.size(); ++i) {
    EXPECT_EQ(repository->at(i).id, table.profiles[i].id);
  }
}

// Film damage records 3 on all three levels; the other tools record 1 on the list and preset, and
// profile versions of 2, 3 or 5.
TEST_F(ToolPresetsTest, IndexFilesCarryTheClassVersionsAndOlderFilesStillRead) {
  namespace tp = tool_presets;
  check_tool_versions<BloomPresetTool>(tp::bloom_presets(), {1, 1, 2}, bundle_);
  check_tool_versions<GrainPresetTool>(tp::grain_presets(), {1, 1, 5}, bundle_);
  check_tool_versions<HalationPresetTool>(tp::halation_presets(), {1, 1, 3}, bundle_);
  check_tool_versions<FilmBreathPresetTool>(tp::film_breath_presets(), {1, 1, 2}, bundle_);
  check_tool_versions<GateWeavePresetTool>(tp::gate_weave_presets(), {1, 1, 2}, bundle_);
  check_tool_versions<FilmDamagePresetTool>(tp::film_damage_presets(), {3, 3, 3}, bundle_);
}

}  // namespace
}  // namespace velmarin::ofx
