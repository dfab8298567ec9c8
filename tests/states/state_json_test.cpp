/*
 * Tests state_to_json, which writes a State to a stream as one JSON document and uses a
 * platform::User to resolve profile files. A hand-kept table of each record type's keys in written
 * order, plus the versions written, drives a recursive walk that checks every object's key order
 * and where "cereal_class_version" may appear. Other tests pin default values and absent keys, the
 * text form of numbers, strings and indentation, and identical output from two threads at once.
 * They also cover profile resolution against the user's container directory, and refusal with an
 * error and empty output for non-finite floats, invalid UTF-8 or a failed stream. Each test first
 * points VELMARIN_USER_LOCAL at a per-process temporary directory, which TearDown deletes.
 */
#include "velmarin/states/state_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "../platform/scoped_env.h"
#include "catalogue_fixture.h"
#include "velmarin/platform/user.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The written form, transcribed once: per type its keys in written order,
// each with the type of its value when that is a record ("" for a plain
// value, "[T]" for a list of T).
using KeyList = std::vector<std::pair<const char*, const char*>>;
// Maps a type name to its keys; a non-empty child string names another entry of this same map,
// which lets check_object recurse, and at() throws if a named child type has no entry. Dotted
// names such as "space.type" or "enabled.grain" are single literal keys in the document, not
// nested objects. The map is built once, on first call, as a function-local static.
const std::map<std::string, KeyList>& key_table() {
  static const std::map<std::string, KeyList> table = {
      {"State",
       {{"enabled", ""}, {"input", "Input"}, {"film", "FilmProfile"}, {"expand", "Expand"},
        {"print_options", "Print"}, {"grain_options", "Grain"}, {"bloom_options", "Bloom"},
        {"halation_options", "Halation"}, {"vignette_options", "Vignette"}, {"film_breath", "FilmBreath"},
        {"gate_weave", "GateWeave"}, {"output", "Output"}, {"export_options", "Export"},
        {"film_compression", "FilmCompression"}, {"film_damage", "FilmDamage"}, {"overscan", "Overscan"}}},
      {"Input",
       {{"enabled", ""}, {"space.type", ""}, {"space.id", ""}, {"space.name", ""}, {"space.expandable", ""},
        {"space.transform_func.is_identity", ""}, {"space.transform_lut.is_identity", ""}, {"camera", "Camera"},
        {"ca_reduction", "CAReduction"}, {"wb", "WhiteBalance"}, {"precision_half", ""}, {"space_active", ""},
        {"developer", "Developer"}}},
      {"Camera", {{"enabled", ""}, {"profile", "CLutFile"}, {"exposure", "Camera::Exposure"}}},
      {"Camera::Exposure", {{"enabled", ""}, {"compensation", ""}, {"min", ""}, {"max", ""}, {"delim", ""}}},
      {"CLutFile",
       {{"id", ""}, {"is_exist", ""}, {"normalize", ""}, {"id_hash", ""}, {"local_path", ""},
        {"cache_dir_path", ""}, {"storage_dir_path", ""}, {"path_hash", ""}, {"cache_dir_hash", ""},
        {"storage_dir_hash", ""}}},
      {"Param", {{"value", ""}, {"min", ""}, {"max", ""}}},
      {"WhiteBalance", {{"temperature", "Param"}, {"tint", "Param"}}},
      {"CAReduction", {{"enabled", ""}, {"basic_size", ""}, {"amount", "Param"}, {"details", "Param"}}},
      {"Developer",
       {{"enabled", ""}, {"contrast", "Param"}, {"midtone_point", "Param"}, {"color_contrast", "Param"},
        {"color_boost", "Param"}}},
      {"FilmProfile",
       {{"enabled", ""}, {"iso_index", ""}, {"compression_impact", "Param"}, {"compression_enabled", ""},
        {"profile", "CLutFile"}, {"compensate_paper", ""}}},
      {"FilmCompression",
       {{"enabled", ""}, {"impact", "Param"}, {"white_point", "Param"}, {"range", "Param"},
        {"color_density", "Param"}}},
      {"Expand",
       {{"enabled", ""}, {"auto_enabled", ""}, {"blacks", "Param"}, {"whites", "Param"}, {"value.mode", ""},
        {"value.impact", ""}, {"clipping", "Cut"}}},
      {"Cut", {{"low", ""}, {"high", ""}}},
      {"Print",
       {{"enabled", ""}, {"print_density", ""}, {"exposure", ""}, {"tonal_contrast", "Param"},
        {"color_density", "Param"}, {"saturation", "Param"}, {"print_film_emulation", ""}, {"print_model", ""},
        {"color_head", "ColorHead"}, {"cineon_print_space", ""}, {"print_media", "FilmProfile"},
        {"toning", "SplitToning"}}},
      {"ColorHead",
       {{"enabled", ""}, {"yellow", "Param"}, {"magenta", "Param"}, {"cyan", "Param"},
        {"preserve_exposure", "Param"}, {"blending", "ColorHead::Blending"}, {"preserve_density", ""},
        {"colors_gang", ""}}},
      {"ColorHead::Blending", {{"mode", ""}, {"opacity", "Param"}}},
      {"SplitToning",
       {{"enabled", ""}, {"shadows", "Param"}, {"midtones", "Param"}, {"highlights", "Param"}}},
      {"Grain",
       {{"scale", "Param"}, {"enabled", ""}, {"canvas_size", "canvas_size"}, {"amount", "Param"},
        {"shadows", "Param"}, {"midtones", "Param"}, {"highlights", "Param"}, {"color", "Param"},
        {"cluster_size", ""}, {"rotation", ""}, {"is_colored", ""}, {"is_clustered", ""},
        {"resolution_factor", "Param"}, {"resolution_type", ""}, {"type", ""}}},
      {"canvas_size", {{"width", ""}, {"height", ""}}},
      {"Halation",
       {{"enabled", ""}, {"basic_size", ""}, {"mask_view", "MaskView"}, {"exposure", "halation exposure"},
        {"local_diffusion", "Param"}, {"hue", "Param"}, {"power", "Param"}, {"blue_compensation", "Param"},
        {"global_diffusion", "Param"}, {"opacity", "Param"}, {"smoothness", "Param"}}},
      {"halation exposure", {{"threshold", "Param"}, {"low", "Param"}, {"high", "Param"}}},
      {"MaskView", {{"mode", ""}, {"level", ""}}},
      {"Bloom",
       {{"enabled", ""}, {"mask_view", "MaskView"}, {"basic_size", ""}, {"lights_mask_level", "Param"},
        {"edges_mask", "edges_mask"}, {"bloom", "bloom"}, {"falloff", "Param"}, {"saturation", "Param"},
        {"impact", "Param"}}},
      {"edges_mask",
       {{"edge_radius", ""}, {"edge_width", ""}, {"edge_strength", ""}, {"details_radius", "Param"}}},
      {"bloom",
       {{"thresholds", "thresholds"}, {"diffusion_amount", "Param"}, {"brightness_amplify", "Param"},
        {"inverse_mask", "inverse_mask"}}},
      {"thresholds", {{"upper_value", ""}, {"min", ""}, {"max", ""}}},
      {"inverse_mask", {{"edge_radius", ""}}},
      {"Vignette",
       {{"enabled", ""}, {"mask_view", "MaskView"}, {"gradient", "Param"}, {"exposure", "Param"},
        {"position", "position"}, {"ratio", "Param"}, {"opacity", "Param"}}},
      {"position", {{"coord", "float2"}, {"in_progress", ""}}},
      {"float2", {{"value0", ""}, {"value1", ""}}},
      {"FilmBreath",
       {{"enabled", ""}, {"period", ""}, {"length", ""}, {"exposure", "TimeCurve"}, {"contrast", "TimeCurve"},
        {"color", "TimeCurve"}, {"impact", "Param"}}},
      {"TimeCurve", {{"impact", "Param"}}},
      {"GateWeave",
       {{"enabled", ""}, {"auto_zoom", ""}, {"period", ""}, {"length", ""}, {"scale", ""}, {"translate_x", ""},
        {"translate_y", ""}, {"angle", ""}, {"translate_curve_x", "TimeCurve"},
        {"translate_curve_y", "TimeCurve"}, {"rotate", "TimeCurve"}, {"impact", "Param"}}},
      {"Output",
       {{"false_colors", "FalseColors"}, {"opacity", "Param"}, {"space_active", ""},
        {"clipping_colors", "ClippingColors"}}},
      {"FalseColors", {{"enabled", ""}, {"scale_enabled", ""}}},
      {"ClippingColors", {{"enabled", ""}}},
      {"Export",
       {{"options.resolution", ""}, {"enabled.grain", ""}, {"enabled.bloom", ""}, {"enabled.halation", ""},
        {"enabled.vignette", ""}, {"enabled.auto_expand", ""}, {"enabled.film_breath", ""},
        {"enabled.gate_weave", ""}, {"enabled.camera_profile", ""}, {"enabled.film_damage", ""},
        {"enabled.film_compression", ""}, {"enabled.developer", ""}, {"enabled.overscan", ""}}},
      {"FilmDamage",
       {{"enabled", ""}, {"opacity", "Param"}, {"chromaticity", "Param"}, {"total_amount", "Param"},
        {"period", ""}, {"length", ""}, {"period_jitter", ""}, {"damage_types", "[PatchState]"},
        {"amount_jitter", ""}, {"freeze", ""}}},
      {"PatchState",
       {{"enabled", ""}, {"id", ""}, {"name", ""}, {"amount", "Param"}, {"opacity", "Param"}, {"scale", "Param"},
        {"size_balance", "Param"}, {"negative_balance", "Param"}, {"chromaticity", "Param"}}},
      {"Overscan",
       {{"enabled", ""}, {"id", ""}, {"gate_shape_id", ""}, {"scale", "Param"}, {"gate_defocus", "Param"},
        {"exposure", ""}, {"static_gate", ""}, {"perforation_mode", ""}, {"flip", ""}, {"lens_zoom", "Param"},
        {"offset_x", "Param"}, {"offset_y", "Param"}, {"film_orientation", ""}}},
  };
  return table;
}

// The types that write "cereal_class_version", with the version written.
const std::map<std::string, int>& written_versions() {
  // Types missing here, such as Param, CLutFile, MaskView or float2, must never carry the version
  // key. Types listed with version 0 still write it, with the value 0.
  static const std::map<std::string, int> table = {
      {"State", 7},           {"Input", 8},       {"Developer", 2},      {"FilmProfile", 3},
      {"FilmCompression", 1}, {"Expand", 2},      {"SplitToning", 2},    {"Print", 5},
      {"ColorHead", 2},       {"Camera", 2},      {"Halation", 3},       {"Bloom", 2},
      {"Grain", 5},           {"Vignette", 2},    {"FilmDamage", 3},     {"FilmBreath", 2},
      {"GateWeave", 2},       {"Overscan", 2},    {"FalseColors", 3},    {"ClippingColors", 1},
      {"Output", 4},          {"Export", 4},      {"CAReduction", 1},    {"WhiteBalance", 1},
      {"Cut", 1},             {"PatchState", 2},  {"Camera::Exposure", 0}, {"ColorHead::Blending", 0},
      {"TimeCurve", 0},
  };
  return table;
}

// Walks every object in document order and checks its keys against the
// table, with "cereal_class_version" first in exactly the first object of
// each versioned type.
void check_object(const ordered_json& object, const std::string& type, const std::string& pointer,
                  std::map<std::string, bool>& seen) {
  // Each failure names its object path and type, for example "/state/film_damage/damage_types/1
  // (PatchState)".
  SCOPED_TRACE(pointer + " (" + type + ")");
  ASSERT_TRUE(object.is_object());
  std::vector<std::string> expected;
  const auto version = written_versions().find(type);
  // seen is shared by the whole walk, so only the first object of a type in document order expects
  // the version. For example, the first TimeCurve is /state/film_breath/exposure; later ones, such
  // as film_breath/contrast or gate_weave/rotate, must lack the key, and only the first PatchState
  // in damage_types carries it.
  if (version != written_versions().end() && !seen[type]) {
    seen[type] = true;
    expected.push_back("cereal_class_version");
    EXPECT_EQ(object["cereal_class_version"], version->second);
  }
  const KeyList& keys = key_table().at(type);
  for (const auto& [key, child] : keys) expected.emplace_back(key);
  std::vector<std::string> actual;
  for (const auto& item : object.items()) actual.push_back(item.key());
  // Comparing the whole ordered list fails on any extra, missing or reordered key. A failed ASSERT
  // returns only from this call, so the caller's walk goes on with its remaining keys.
  ASSERT_EQ(actual, expected);
  for (const auto& [key, child] : keys) {
    const std::string child_type = child;
    const ordered_json& value = object[key];
    if (child_type.empty()) {
      // A key whose table type is "" must hold a scalar: string, number, bool or null.
      EXPECT_FALSE(value.is_object() || value.is_array()) << key;
    } else if (child_type.front() == '[') {
      ASSERT_TRUE(value.is_array()) << key;
      // Strips the brackets, so "[PatchState]" becomes "PatchState".
      const std::string element = child_type.substr(1, child_type.size() - 2);
      for (std::size_t i = 0; i < value.size(); ++i) {
        // An empty array visits nothing, so no element of that type is marked as seen.
        check_object(value[i], element, pointer + "/" + key + "/" + std::to_string(i), seen);
      }
    } else {
      check_object(value, child_type, pointer + "/" + key, seen);
    }
  }
}

// Gives every test its own user-local root and a User built after that root is set in the
// environment.
class StateJson : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at once from sharing one directory.
    root_ = fs::temp_directory_path() / ("velmarin_state_json_" + std::to_string(getpid()));
    env_.set("VELMARIN_USER_LOCAL", root_.string());
    user_ = std::make_shared<platform::User>("org.velmarin.monitor.v7", 12);
  }
  // Removes the whole tree, including any catalogues and LUT files a test wrote under the
  // container.
  void TearDown() override { fs::remove_all(root_); }

  // Failure is only an EXPECT, so the text is still returned and the caller's parse or checks
  // report what went wrong.
  std::string write(const State& state) {
    std::ostringstream out;
    const Error error = state_to_json(state, out, *user_);
    EXPECT_FALSE(error.is_error()) << error.message();
    return out.str();
  }

  fs::path root_;
  testing::ScopedEnv env_;
  std::shared_ptr<platform::User> user_;
};

// The hair patch is a copy of dust, so the two differ only in id and name; the list ends up with
// exactly these two entries, whatever the default list held.
State with_two_patches() {
  State state;
  states::PatchState dust;
  dust.id = "dust";
  dust.name = "Dust";
  states::PatchState hair = dust;
  hair.id = "hair";
  hair.name = "Hair";
  state.film_damage.damage_types = {dust, hair};
  return state;
}

// The three cases cover the default list, two patches (the version only on the first one) and an
// empty list (no PatchState at all).
TEST_F(StateJson, EveryObjectHasTheWrittenKeysAndItsVersionOnlyOnce) {
  State no_patches;
  no_patches.film_damage.damage_types.clear();
  const std::pair<const char*, State> cases[] = {
      {"default", State{}}, {"two damage patches", with_two_patches()}, {"no damage patches", no_patches}};
  for (const auto& [name, state] : cases) {
    SCOPED_TRACE(name);
    const ordered_json document = ordered_json::parse(write(state));
    // The document's only top-level member is "state".
    ASSERT_EQ(document.size(), 1u);
    std::map<std::string, bool> seen;
    check_object(document.at("state"), "State", "/state", seen);
  }
}

TEST_F(StateJson, DefaultDocumentHoldsThePartsValues) {
  State state;
  state.film_damage.damage_types.clear();
  const ordered_json document = ordered_json::parse(write(state));
  struct Case {
    const char* pointer;
    std::optional<ordered_json> value;  // nullopt: the key is absent
  };
  // Besides values, the cases fix where the version must be absent: print_media is a FilmProfile
  // after /state/film, every CLutFile, and later TimeCurves. They also fix State members and
  // flags, such as blur, color_checker and include, that are never written.
  const Case cases[] = {
      {"/state/cereal_class_version", 7},
      {"/state/enabled", true},
      {"/state/input/cereal_class_version", 8},
      {"/state/input/enabled", false},
      {"/state/film/cereal_class_version", 3},
      {"/state/print_options/print_media/cereal_class_version", std::nullopt},
      {"/state/input/camera/profile/cereal_class_version", std::nullopt},
      {"/state/film/profile/cereal_class_version", std::nullopt},
      {"/state/print_options/print_media/profile/cereal_class_version", std::nullopt},
      {"/state/film_breath/exposure/cereal_class_version", 0},
      {"/state/gate_weave/translate_curve_x/cereal_class_version", std::nullopt},
      {"/state/gate_weave/rotate/cereal_class_version", std::nullopt},
      {"/state/grain_options/resolution_factor", ordered_json{{"value", 75.0}, {"min", 100.0}, {"max", 0.0}}},
      {"/state/input/camera/profile/id_hash", 18446744073709551615ull},
      {"/state/input/camera/profile/path_hash", 14695981039346656037ull},
      {"/state/input/camera/profile/cache_dir_hash", 14695981039346656037ull},
      {"/state/input/camera/profile/storage_dir_hash", 14695981039346656037ull},
      {"/state/film_damage/damage_types", ordered_json::array()},
      {"/state/vignette_options/position",
       ordered_json{{"coord", {{"value0", 0.0}, {"value1", 0.0}}}, {"in_progress", false}}},
      {"/state/input/camera/include", std::nullopt},
      {"/state/input/default_space", std::nullopt},
      {"/state/film/opacity", std::nullopt},
      {"/state/vignette_options/gradient_range", std::nullopt},
      {"/state/output/clipping_colors/low", std::nullopt},
      {"/state/output/clipping_colors/high", std::nullopt},
      {"/state/blur", std::nullopt},
      {"/state/color_checker", std::nullopt},
      {"/state/film_damage/lock", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    const ordered_json::json_pointer pointer(c.pointer);
    if (c.value) {
      // ASSERT stops this case before at() would throw on a missing path.
      ASSERT_TRUE(document.contains(pointer));
      EXPECT_EQ(document.at(pointer), *c.value);
    } else {
      EXPECT_FALSE(document.contains(pointer));
    }
  }
  // No PatchState version without a patch.
  EXPECT_EQ(write(state).find("\"damage_types\": []"), write(state).find("\"damage_types\""));
}

// Checks the exact text the writer emits, not just the parsed values.
TEST_F(StateJson, TextFormOfNumbersStringsAndIndent) {
  State state;
  // 0.8f is not exactly representable; widened to double and printed with 15 significant digits,
  // it appears as 0.800000011920929.
  state.print_options.exposure = 0.8f;
  state.overscan.id = "C:\\a\"b\x01";
  const std::string text = write(state);
  // The first piece fixes four-space indentation and the version before "enabled"; "100.0" shows
  // that integral floats keep their ".0".
  const char* expected[] = {
      "\n    \"state\": {\n        \"cereal_class_version\": 7,\n        \"enabled\": true,\n",
      "\"exposure\": 0.800000011920929,",
      "\"value\": 100.0,",
      "\"id_hash\": 18446744073709551615,",
      "\"id\": \"C:\\\\a\\\"b\\u0001\",",
  };
  for (const char* piece : expected) {
    SCOPED_TRACE(piece);
    EXPECT_NE(text.find(piece), std::string::npos);
  }
  // The text starts with the brace and ends with it too, with no trailing newline.
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
}

// Both threads share the same State and User while they write.
TEST_F(StateJson, DocumentsWrittenOnTwoThreadsAreIdentical) {
  const State state = with_two_patches();
  const std::string reference = write(state);
  std::vector<std::string> results(2);
  // Each thread writes 200 times and keeps the first output that fails or differs, otherwise the
  // reference, so a mismatch shows up in the EXPECTs below with its text.
  auto run = [&](std::string& result) {
    for (int i = 0; i < 200; ++i) {
      std::ostringstream out;
      if (state_to_json(state, out, *user_).is_error() || out.str() != reference) {
        result = out.str();
        return;
      }
    }
    result = reference;
  };
  // Each thread writes to its own element, so the two results never share storage.
  std::thread a(run, std::ref(results[0]));
  std::thread b(run, std::ref(results[1]));
  a.join();
  b.join();
  EXPECT_EQ(results[0], reference);
  EXPECT_EQ(results[1], reference);
}

// The document carries the profiles as the user's container resolves them
// now: the camera's whether or not a film profile is chosen, and the film's
// as well when it is. The caller's State keeps its own references.
TEST_F(StateJson, ProfilesAreResolvedAgainstTheUsersContainer) {
  // The container directory comes from the User, under the root set in SetUp.
  const std::string container = user_->get_container_dir();
  catalogue_fixture::write_demo_camera_catalogues(container);
  fs::create_directories(container + "/LUTs/camera");
  for (const catalogue_fixture::Profile& demo : catalogue_fixture::demo_camera_profiles()) {
    // Any content will do; the file only has to exist for is_exist to be true.
    std::ofstream(container + "/LUTs/camera/" + demo.id + ".clut") << "lut";
  }
  // A film profile lies in the film folder: the demo rows the film catalogue
  // also holds name camera files, which no film profile may use.
  catalogue_fixture::write_film_catalogue(container + "/film_profiles_1_4.db",
                                          {{.id = "demo-film", .local_path = "\\LUTs\\film\\demo-film.mlut"}});
  fs::create_directories(container + "/LUTs/film");
  std::ofstream(container + "/LUTs/film/demo-film.mlut") << "lut";
  struct Case {
    const char* film_id;
    bool film_found;
  };
  // With no film id, the film profile must be reported as not found with an empty path; with
  // "demo-film", it must be found.
  for (const Case& c : {Case{"", false}, Case{"demo-film", true}}) {
    SCOPED_TRACE(std::string("film id \"") + c.film_id + "\"");
    State state;
    state.input.space.type = VLMR_Camera;
    state.input.camera.profile.id = "demo-invert";
    state.film.profile.id = c.film_id;
    // Kept to show, at the end, that writing leaves the caller's State unchanged.
    const State before = state;
    const ordered_json document = ordered_json::parse(write(state));
    const ordered_json& camera = document.at(ordered_json::json_pointer("/state/input/camera/profile"));
    EXPECT_EQ(camera.at("id"), "demo-invert");
    EXPECT_EQ(camera.at("is_exist"), true);
    // storage_dir_path is the container itself, and local_path is relative to it.
    EXPECT_EQ(camera.at("local_path"), "/LUTs/camera/demo-invert.clut");
    EXPECT_EQ(camera.at("storage_dir_path"), container);
    const ordered_json& film = document.at(ordered_json::json_pointer("/state/film/profile"));
    EXPECT_EQ(film.at("id"), c.film_id);
    EXPECT_EQ(film.at("is_exist"), c.film_found);
    // The catalogue stores the film path with backslashes, but the document must hold it with
    // forward slashes.
    EXPECT_EQ(film.at("local_path"), c.film_found ? "/LUTs/film/demo-film.mlut" : "");
    // The written profile was resolved, yet the State passed in still reads is_exist false.
    EXPECT_FALSE(state.input.camera.profile.is_exist);
    EXPECT_EQ(state.input.camera.profile.local_path, before.input.camera.profile.local_path);
  }
}

// Each case spoils one field of a two-patch State and names the key that the error message must
// quote.
TEST_F(StateJson, InvalidValuesAndFailingStreamsGiveAnErrorAndWriteNothing) {
  struct Case {
    const char* name;
    void (*damage)(State&);
    const char* key;
  };
  // Floats cover NaN and both infinities. Strings cover a lone invalid byte, a cut-off multi-byte
  // sequence, an encoded surrogate and an overlong form.
  const Case cases[] = {
      {"NaN", [](State& s) { s.grain_options.cluster_size = std::numeric_limits<float>::quiet_NaN(); },
       "cluster_size"},
      {"infinity", [](State& s) { s.vignette_options.exposure.max = std::numeric_limits<float>::infinity(); },
       "max"},
      {"negative infinity",
       [](State& s) { s.overscan.exposure = -std::numeric_limits<float>::infinity(); }, "exposure"},
      {"bad UTF-8", [](State& s) { s.input.space.name = "Rec\xff"; }, "space.name"},
      {"truncated UTF-8", [](State& s) { s.overscan.gate_shape_id = "gate\xe2\x82"; }, "gate_shape_id"},
      {"surrogate", [](State& s) { s.input.camera.profile.local_path = "\xed\xa0\x80"; }, "local_path"},
      {"overlong", [](State& s) { s.film.profile.id = "\xc0\xaf"; }, "id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state = with_two_patches();
    c.damage(state);
    std::ostringstream out;
    const Error error = state_to_json(state, out, *user_);
    EXPECT_EQ(error.value(), error_codes::exception);
    // The key must appear in quotes, for example "\"cluster_size\"", so the test does not match on
    // a bare substring.
    EXPECT_NE(error.message().find(std::string("\"") + c.key + "\""), std::string::npos) << error.message();
    // Nothing may reach the stream, so a refused document is never half written.
    EXPECT_TRUE(out.str().empty());
  }

  std::ostringstream failing;
  // A stream already in the bad state must also give the exception code.
  failing.setstate(std::ios::badbit);
  EXPECT_EQ(state_to_json(State{}, failing, *user_).value(), error_codes::exception);
}

// A multi-byte name must parse back to exactly the bytes stored in the State.
TEST_F(StateJson, PatchNamesInAnyValidUtf8ReadBack) {
  State state = with_two_patches();
  state.film_damage.damage_types[0].name = "Kratzer \xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\x9e";
  const ordered_json document = ordered_json::parse(write(state));
  EXPECT_EQ(document["state"]["film_damage"]["damage_types"][0]["name"], state.film_damage.damage_types[0].name);
}

// Random States with odd floats and strings: each document strict-parses and
// reads back equal, or is refused with nothing written.
TEST_F(StateJson, RandomStatesWriteValidDocumentsOrNothing) {
  // The fixed seed makes every run draw the same 300 states.
  std::mt19937 random(20261212);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(), -0.0f, 1e-30f, 0.1f};
  auto random_float = [&] {
    // One draw in four takes a special value. NaN and the infinities must be refused, while
    // denormals, the largest float, -0.0, 1e-30 and 0.1 must round-trip.
    if (random() % 4 == 0) return specials[random() % std::size(specials)];
    return std::uniform_real_distribution<float>(-1e6f, 1e6f)(random);
  };
  auto random_string = [&] {
    // Zero to eleven bytes of any value, often invalid UTF-8, so some rounds are refused on
    // strings alone.
    std::string s(random() % 12, '\0');
    for (char& c : s) c = static_cast<char>(random() % 256);
    return s;
  };
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    State state = with_two_patches();
    state.print_options.exposure = random_float();
    state.grain_options.amount.value = random_float();
    state.overscan.exposure = random_float();
    state.film_damage.damage_types[1].name = random_string();
    state.input.space.name = random_string();
    std::ostringstream out;
    const Error error = state_to_json(state, out, *user_);
    if (error.is_error()) {
      EXPECT_EQ(error.value(), error_codes::exception);
      EXPECT_TRUE(out.str().empty());
      ++refused;
      continue;
    }
    const ordered_json document = ordered_json::parse(out.str());  // throws on anything invalid
    const ordered_json& s = document["state"];
    // The written double must parse back to exactly the float widened to double; -0.0 and 0.0
    // compare equal here.
    EXPECT_EQ(s["print_options"]["exposure"].get<double>(), static_cast<double>(state.print_options.exposure));
    EXPECT_EQ(s["grain_options"]["amount"]["value"].get<double>(),
              static_cast<double>(state.grain_options.amount.value));
    EXPECT_EQ(s["overscan"]["exposure"].get<double>(), static_cast<double>(state.overscan.exposure));
    EXPECT_EQ(s["film_damage"]["damage_types"][1]["name"], state.film_damage.damage_types[1].name);
    EXPECT_EQ(s["input"]["space.name"], state.input.space.name);
  }
  // Both outcomes must occur at least once in the 300 rounds, so the test exercises refusals as
  // well as valid documents.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 300);
}

}  // namespace
}  // namespace velmarin
