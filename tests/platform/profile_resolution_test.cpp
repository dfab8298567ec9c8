/*
 * Exercises how camera, film and print profile ids become files inside a user's container, and how
 * the process-wide print profile list is built and swapped. The fixture makes a folder for each
 * test, points the user's local storage at it, and writes a catalogue of six rows with files for
 * four of them, so each test starts with profiles that are found, missing, or outside. Tests call
 * the resolve_* functions against a User, and call contain_path and contain_profile_file directly
 * for the path rules. TearDown resets the shared print list, which several tests replace through
 * set_print_profile_list.
 */
#include "velmarin/platform/profile_resolution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "catalogue_fixture.h"
#include "scoped_env.h"
#include "velmarin/common/text.h"
#include "velmarin/platform/container_path.h"
#include "velmarin/platform/profile_records.h"
#include "velmarin/platform/user.h"

namespace velmarin::platform {
namespace {

namespace fs = std::filesystem;
using catalogue_fixture::Profile;

class Resolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, e.g.
    // velmarin_resolution_4242_AFoundCameraProfileNamesItsConfinedFile, so test processes and
    // tests do not share a container.
    root_ = fs::temp_directory_path() / ("velmarin_resolution_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Both variables are set before User is created below, and nullopt clears
    // VELMARIN_TEST_MODE_PROFILES so a value from the surrounding environment cannot reach the
    // test.
    env_.set("VELMARIN_USER_LOCAL", root_.string());
    env_.set("VELMARIN_TEST_MODE_PROFILES", std::nullopt);
    user_ = std::make_shared<User>("org.velmarin.monitor.v7", 12);
    container_ = user_->get_container_dir();
    // The three kind folders must exist before the files below can be written, and
    // contain_profile_file compares paths against the camera folder.
    fs::create_directories(container_ + "/LUTs/camera");
    fs::create_directories(container_ + "/LUTs/film");
    fs::create_directories(container_ + "/LUTs/print");
    std::vector<Profile> rows;
    // alexa is stored in the backslash form; resolution is expected to turn it into
    // /LUTs/camera/alexa.clut.
    rows.push_back({.id = "alexa", .local_path = "\\LUTs\\camera\\alexa.clut"});
    rows.push_back({.id = "venice", .local_path = "/LUTs/camera/venice.clut"});
    // missing-file has a row but its file is never written, and escape's path climbs out of the
    // container.
    rows.push_back({.id = "missing-file", .local_path = "/LUTs/camera/gone.clut"});
    rows.push_back({.id = "escape", .local_path = "/../escape.clut"});
    rows.push_back({.id = "kodak", .local_path = "/LUTs/film/kodak.mlut"});
    rows.push_back({.id = "endura", .local_path = "/LUTs/print/endura.mlut"});
    catalogue_fixture::write_catalogues(container_, rows);
    // Only four of the six rows get a file; gone.clut stays absent.
    for (const char* file : {"/LUTs/camera/alexa.clut", "/LUTs/camera/venice.clut", "/LUTs/film/kodak.mlut",
                             "/LUTs/print/endura.mlut"}) {
      std::ofstream(container_ + file) << "lut";
    }
    // escape.clut really exists under root_/velmarin, so refusing the escape row cannot come from
    // a missing file.
    std::ofstream(root_ / "velmarin" / "escape.clut") << "lut";
  }
  void TearDown() override {
    // The print list is shared by the whole process; a default-built list keeps one test's entries
    // from reaching the next.
    set_print_profile_list(PrintProfileList());
    fs::remove_all(root_);
  }

  // Only with the input space set to VLMR_Camera does resolve_camera_profile fill more than the
  // id.
  State camera_state() const {
    State state;
    state.input.space.type = VLMR_Camera;
    return state;
  }

  fs::path root_;
  testing::ScopedEnv env_;
  std::shared_ptr<User> user_;
  std::string container_;
};

TEST_F(Resolution, OutsideTheCameraStreamOnlyTheIdChanges) {
  // A default State is not in the camera stream, so even a profile with a file leaves the path
  // fields and is_exist alone.
  State state;
  const State before = state;
  EXPECT_FALSE(resolve_camera_profile(state, "alexa", *user_).is_error());
  EXPECT_EQ(state.input.camera.profile.id, "alexa");
  EXPECT_EQ(state.input.camera.profile.storage_dir_path, before.input.camera.profile.storage_dir_path);
  EXPECT_FALSE(state.input.camera.profile.is_exist);
}

TEST_F(Resolution, AFoundCameraProfileNamesItsConfinedFile) {
  State state = camera_state();
  // enabled is cleared first, so the test shows that a found profile turns the camera stream on
  // while film compression stays off.
  state.input.camera.enabled = false;
  ASSERT_FALSE(resolve_camera_profile(state, "alexa", *user_).is_error());
  const states::CLutFile& profile = state.input.camera.profile;
  EXPECT_EQ(profile.id, "alexa");
  // id_hash is string_hash of the id; for an unknown id it is UINT64_MAX instead.
  EXPECT_EQ(profile.id_hash, string_hash("alexa"));
  EXPECT_EQ(profile.local_path, "/LUTs/camera/alexa.clut");
  // get_file_path joins the container and the normalized local path.
  EXPECT_EQ(profile.get_file_path(), container_ + "/LUTs/camera/alexa.clut");
  EXPECT_EQ(profile.cache_dir_path, user_->get_camera_cache_dir());
  EXPECT_TRUE(profile.is_exist);
  EXPECT_TRUE(state.input.camera.enabled);
  EXPECT_FALSE(state.film.compression_enabled);

  // The catalogue knows the profile, but its file is gone, or outside, which
  // is refused naming the profile.
  ASSERT_FALSE(resolve_camera_profile(state, "missing-file", *user_).is_error());
  EXPECT_FALSE(state.input.camera.profile.is_exist);
  std::string unapplied;
  // The optional out-string receives the reason, and the call itself still returns no error.
  ASSERT_FALSE(resolve_camera_profile(state, "escape", *user_, &unapplied).is_error());
  EXPECT_TRUE(unapplied.starts_with("The camera profile \"escape\" is not applied:")) << unapplied;
  EXPECT_FALSE(state.input.camera.profile.is_exist);
  // The refusal clears local_path, so alexa's earlier path is not kept.
  EXPECT_EQ(state.input.camera.profile.local_path, "");
}

TEST_F(Resolution, TheDemoCameraProfilesResolveToTheirFiles) {
  catalogue_fixture::write_demo_camera_catalogues(container_);
  // Every demo profile must resolve to /LUTs/camera/<id>.clut once that file is written.
  for (const Profile& demo : catalogue_fixture::demo_camera_profiles()) {
    SCOPED_TRACE(demo.id);
    std::ofstream(container_ + "/LUTs/camera/" + demo.id + ".clut") << "lut";
    State state = camera_state();
    ASSERT_FALSE(resolve_camera_profile(state, demo.id, *user_).is_error());
    EXPECT_EQ(state.input.camera.profile.get_file_path(), container_ + "/LUTs/camera/" + demo.id + ".clut");
    EXPECT_TRUE(state.input.camera.profile.is_exist);
  }
}

// Once A was found, an unknown id must not keep A's file: the reopened
// project, which resolves the unknown id afresh, would not have it.
TEST_F(Resolution, AnUnknownIdAfterAFoundOneKeepsNoFile) {
  State state = camera_state();
  ASSERT_FALSE(resolve_camera_profile(state, "alexa", *user_).is_error());
  // These flags are flipped after the find, so the test shows that a failed lookup leaves them as
  // they are.
  state.input.camera.enabled = false;
  state.film.compression_enabled = true;
  const Error error = resolve_camera_profile(state, "retired", *user_);
  // Unlike a refused path, an unknown id is returned as an Error, code 602.
  EXPECT_EQ(error.value(), 602);
  EXPECT_EQ(error.message(), "Camera profile has not been found...");
  const states::CLutFile& profile = state.input.camera.profile;
  EXPECT_EQ(profile.id, "retired");
  EXPECT_EQ(profile.local_path, "");
  // The hash is reset to UINT64_MAX, not computed from "retired".
  EXPECT_EQ(profile.id_hash, UINT64_MAX);
  EXPECT_FALSE(profile.is_exist);
  // storage_dir_path still holds the container, though no file is named.
  EXPECT_EQ(profile.storage_dir_path, container_);
  EXPECT_FALSE(state.input.camera.enabled);
  EXPECT_TRUE(state.film.compression_enabled);

  State film;
  ASSERT_FALSE(resolve_film_profile(film, "kodak", *user_).is_error());
  EXPECT_TRUE(film.film.profile.is_exist);
  // Film resolution keeps the same rule: an empty id gives 602 and drops kodak's file.
  EXPECT_EQ(resolve_film_profile(film, "", *user_).value(), 602);
  EXPECT_FALSE(film.film.profile.is_exist);
  EXPECT_EQ(film.film.profile.local_path, "");
}

TEST_F(Resolution, LocalPathsAreConfinedToTheContainer) {
  // out leads to /etc outside the container; loop points at itself, so following it never ends.
  fs::create_symlink("/etc", container_ + "/LUTs/camera/out");
  fs::create_symlink("loop", container_ + "/LUTs/camera/loop");
  struct Case {
    const char* name;
    std::string local_path;
    const char* accepted_as;  // nullptr: refused
    // Cases that name no refusal expect outside, as the /etc symlink case does.
    PathRefusal refusal = PathRefusal::outside;
  };
  // Backslashes become slashes and a missing leading slash is added; any ".." segment is refused,
  // even one that would land back inside, and "//" still counts as absolute.
  const Case cases[] = {
      {"a backslash path", "\\LUTs\\camera\\x.clut", "/LUTs/camera/x.clut"},
      {"a relative path", "LUTs/camera/x.clut", "/LUTs/camera/x.clut"},
      {"a parent segment", "../x", nullptr, PathRefusal::parent_segment},
      {"a parent segment inside", "/LUTs/../../x", nullptr, PathRefusal::parent_segment},
      {"a backslash parent segment", "\\..\\x", nullptr, PathRefusal::parent_segment},
      {"still absolute", "//etc/x", nullptr, PathRefusal::absolute},
      {"a NUL byte", std::string("a\0b", 3), nullptr, PathRefusal::malformed},
      {"empty", "", nullptr, PathRefusal::empty},
      {"only a separator", "/", nullptr, PathRefusal::empty},
      {"a symlink leaving the container", "/LUTs/camera/out/passwd", nullptr},
      {"a symlink loop", "/LUTs/camera/loop/x", nullptr, PathRefusal::unresolvable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = contain_path(container_, c.local_path);
    if (c.accepted_as == nullptr) {
      ASSERT_FALSE(path.has_value());
      EXPECT_EQ(path.error(), c.refusal);
    } else {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(path->local_path, c.accepted_as);
      EXPECT_EQ(path->file_path, container_ + c.accepted_as);
    }
  }
  // An empty container path is refused as no_container.
  EXPECT_EQ(contain_path("", "/LUTs/camera/x.clut").error(), PathRefusal::no_container);
}

// A profile's file must also lie in its kind's folder, compared element by
// element; where the path leads elsewhere, a leading separator makes it a
// path of the machine. (What lies at the name: the groups' table.)
TEST_F(Resolution, ProfileFilesLieInTheirKindsFolder) {
  fs::create_directories(container_ + "/LUTs/camera/sub");
  for (const char* file : {"/LUTs/camera/x.clut", "/LUTs/camera/sub/x.clut", "/x.clut"}) {
    std::ofstream(container_ + file) << "lut";
  }
  struct Case {
    const char* name;
    std::string local_path;
    const char* accepted_as;  // nullptr: refused
    // Cases that name no refusal expect file.
    PathRefusal refusal = PathRefusal::file;
  };
  // The folder is /LUTs/camera, so /LUTs/cameras is refused although its text begins alike; paths
  // that lead elsewhere, the folder itself and a \\server share come back absolute, and x.clut at
  // the container root comes back outside_folder.
  const Case cases[] = {
      {"the download tool's form", "\\LUTs\\camera\\x.clut", "/LUTs/camera/x.clut"},
      {"without a leading separator", "LUTs/camera/x.clut", "/LUTs/camera/x.clut"},
      {"empty and . elements", "/LUTs//camera/./x.clut", "/LUTs/camera/x.clut"},
      {"a subfolder", "/LUTs/camera/sub/x.clut", "/LUTs/camera/sub/x.clut"},
      {"another kind's folder", "/LUTs/film/x.clut", nullptr, PathRefusal::absolute},
      {"a folder whose name begins alike", "/LUTs/cameras/x.clut", nullptr, PathRefusal::absolute},
      {"a machine's root", "\\\\server\\share\\x.clut", nullptr, PathRefusal::absolute},
      {"the container's root", "x.clut", nullptr, PathRefusal::outside_folder},
      {"a parent segment that comes back", "\\LUTs\\camera\\..\\camera\\x.clut", nullptr,
       PathRefusal::parent_segment},
      {"only the folder's name", "/LUTs", nullptr, PathRefusal::absolute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = contain_profile_file(container_, "/LUTs/camera", c.local_path);
    if (c.accepted_as == nullptr) {
      ASSERT_FALSE(file.has_value());
      EXPECT_EQ(file.error().reason, c.refusal);
    } else {
      // The streamed reason is built only when the assertion fails, so file.error() is read only
      // when no value is held.
      ASSERT_TRUE(file.has_value()) << static_cast<int>(file.error().reason);
      EXPECT_EQ(file->local_path, c.accepted_as);
      EXPECT_EQ(file->file_path, container_ + c.accepted_as);
    }
  }
}

TEST_F(Resolution, PrintProfilesResolveFromTheList) {
  PrintProfileList list;
  FilmProfileRecord endura;
  endura.id = "endura";
  endura.caption = "Endura";
  endura.local_path = "/LUTs/print/endura.mlut";
  FilmProfileRecord deleted = endura;
  deleted.id = "deleted";
  deleted.local_path = "/LUTs/print/deleted.mlut";
  FilmProfileRecord outside = endura;
  outside.id = "outside";
  outside.local_path = "/../escape.clut";
  // One record has a file, one has a file that was never written, one has a path leaving the
  // container, and one id has only an unreadable catalogue entry.
  for (const FilmProfileRecord& r : {endura, deleted, outside}) list.add_profile(r);
  list.add_unreadable("unreadable", "The print profile catalogue x could not be read: its entry for \"unreadable\" "
                                    "is damaged.");
  set_print_profile_list(list);

  struct Case {
    const char* id;
    bool print_enabled;
    bool is_exist;
    // These are the expected values after resolution; every case starts with all three true.
    bool normalize, compensate_paper, cineon;  // the copied flags
    // Why the reference has no file: never an error, said on the side.
    const char* unapplied = "";
  };
  // Traced from the rows: with printing on, a listed id turns normalize off and keeps
  // compensate_paper, and turns cineon on only for cineon:film-log; an unlisted or unreadable id
  // leaves all three flags true and only reports why. With printing off, compensate_paper and
  // cineon go off, normalize and is_exist stay as set, and nothing is reported, even for the
  // unreadable id.
  const Case cases[] = {
      {"cineon:film-log", true, false, false, true, true},
      {"endura", true, true, false, true, false},
      {"deleted", true, false, false, true, false, "its file /LUTs/print/deleted.mlut does not exist"},
      {"outside", true, false, false, true, false, "its file path /../escape.clut has a \"..\" segment"},
      {"endura", false, true, true, false, false},  // is_exist untouched (set true before)
      {"unknown", true, false, true, true, true, "not among the installed print profiles"},  // flags untouched
      {"unreadable", true, false, true, true, true, "could not be read: its entry for \"unreadable\" is damaged."},
      {"unreadable", false, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.print_enabled ? " enabled" : " disabled"));
    State state;
    state.print_options.enabled = c.print_enabled;
    // is_exist starts true, so each case shows whether resolution writes it.
    state.print_options.print_media.profile.is_exist = true;
    state.film.profile.normalize = true;
    state.film.compensate_paper = true;
    state.print_options.cineon_print_space = true;
    std::string unapplied;
    EXPECT_FALSE(resolve_print_profile(state, c.id, *user_, &unapplied).is_error());
    // An empty expected reason means the out-string must stay empty; otherwise it need only
    // contain the phrase.
    if (*c.unapplied == '\0') {
      EXPECT_EQ(unapplied, "");
    } else {
      EXPECT_THAT(unapplied, ::testing::HasSubstr(c.unapplied));
    }
    const states::CLutFile& profile = state.print_options.print_media.profile;
    EXPECT_EQ(profile.id, c.id);
    EXPECT_EQ(profile.is_exist, c.is_exist);
    EXPECT_EQ(state.film.profile.normalize, c.normalize);
    EXPECT_EQ(state.film.compensate_paper, c.compensate_paper);
    EXPECT_EQ(state.print_options.cineon_print_space, c.cineon);
    // The built-in cineon id has no file, so both paths stay empty.
    if (std::string(c.id) == "cineon:film-log") {
      EXPECT_EQ(profile.local_path, "");
      EXPECT_EQ(profile.storage_dir_path, "");
    }
  }
}

TEST_F(Resolution, StoredPrintProfilesGoBeforeTheLastEntry) {
  const auto ids = [](const PrintProfileList& list) {
    std::vector<std::string> out;
    for (const PrintProfileItem& item : list.items()) out.push_back(item.id);
    return out;
  };
  FilmProfileRecord a;
  a.id = "A";
  FilmProfileRecord b;
  b.id = "B";
  PrintProfileList list;
  list.add_profile(a);
  list.add_profile(b);
  // add_profile puts stored profiles after linear and cineon:film-log and before
  // kodak:endura-glossy:paper, in call order.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"linear", "cineon:film-log", "A", "B", "kodak:endura-glossy:paper"}));
  // A stored item carries string_hash of its id and has iso_index_enabled set.
  EXPECT_EQ(list.items()[2].id_hash, string_hash("A"));
  EXPECT_TRUE(list.items()[2].iso_index_enabled);
  // After add_builtins the list holds three items, so A and B do not survive it.
  list.add_builtins();
  EXPECT_EQ(list.items().size(), 3u);
}

// The list is always built anew from the catalogue: stored profiles in
// listing order before the last built-in, unreadable rows left out but their
// reasons kept, and an emptied catalogue leaving the built-ins only (never the
// stale entries). A
// catalogue that cannot be read (held by the download tool) says so, naming
// its file, and takes no stored profile away.
TEST_F(Resolution, RebuildingFromThePrintCatalogueAlwaysStartsFromTheBuiltIns) {
  const auto ids = [](const PrintProfileList& list) {
    std::vector<std::string> out;
    for (const PrintProfileItem& item : list.items()) out.push_back(item.id);
    return out;
  };
  const std::string db = user_->get_print_storage()->get_database_path();
  // Three rows, one with a bad blob, written to the print storage's own database file.
  catalogue_fixture::write_film_catalogue(
      db, {{.id = "endura", .local_path = "/LUTs/print/endura.mlut"},
           {.id = "damaged", .local_path = "/LUTs/print/damaged.mlut", .blob = catalogue_fixture::Blob::bad},
           {.id = "b-print", .local_path = "/LUTs/print/b.mlut"}});
  std::shared_ptr<const PrintProfileList> built = rebuild_print_profile_list(*user_->get_print_storage()).value();
  // b-print comes before endura although it was written after it, and damaged is left out.
  EXPECT_EQ(ids(*built),
            (std::vector<std::string>{"linear", "cineon:film-log", "b-print", "endura", "kodak:endura-glossy:paper"}));
  // Five items minus the three built-ins leaves 2 stored profiles.
  EXPECT_EQ(stored_profile_count(*built), 2u);
  // The rebuild also publishes: get_print_profile_list returns the same pointer.
  EXPECT_EQ(get_print_profile_list(), built);  // published
  ASSERT_NE(built->unreadable_reason("damaged"), nullptr);
  EXPECT_EQ(*built->unreadable_reason("damaged"),
            "The print profile catalogue " + db + " could not be read: its entry for \"damaged\" is damaged.");
  EXPECT_EQ(built->unreadable_reason("endura"), nullptr);

  {
    // While the fixture holds an exclusive lock on the file, the rebuild fails with 400, names the
    // file, and the published pointer stays the earlier one.
    const catalogue_fixture::ExclusiveLock lock(db);
    const auto refused = rebuild_print_profile_list(*user_->get_print_storage());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().value(), 400);
    EXPECT_NE(refused.error().message().find(db + " could not be read"), std::string::npos)
        << refused.error().message();
    EXPECT_EQ(get_print_profile_list(), built);
  }

  // An empty catalogue leaves the three built-ins and forgets the damaged row's reason.
  catalogue_fixture::write_film_catalogue(db, {});
  built = rebuild_print_profile_list(*user_->get_print_storage()).value();
  EXPECT_EQ(ids(*built), (std::vector<std::string>{"linear", "cineon:film-log", "kodak:endura-glossy:paper"}));
  EXPECT_EQ(stored_profile_count(*built), 0u);
  EXPECT_EQ(built->unreadable_reason("damaged"), nullptr);
  EXPECT_EQ(ids(*get_print_profile_list()), ids(*built));
}

// An id the list lacks must not keep the file of the profile resolved before.
TEST_F(Resolution, AnUnknownPrintIdDropsTheEarlierFile) {
  PrintProfileList list;
  FilmProfileRecord endura;
  endura.id = "endura";
  endura.local_path = "/LUTs/print/endura.mlut";
  list.add_profile(endura);
  set_print_profile_list(list);
  State state;
  ASSERT_FALSE(resolve_print_profile(state, "endura", *user_).is_error());
  ASSERT_TRUE(state.print_options.print_media.profile.is_exist);
  std::string unapplied;
  EXPECT_FALSE(resolve_print_profile(state, "vanished", *user_, &unapplied).is_error());
  // The reason names the id and says it is not installed; the call still returns no error.
  EXPECT_EQ(unapplied, "The print profile \"vanished\" is not applied: it is not among the installed print profiles.");
  const states::CLutFile& profile = state.print_options.print_media.profile;
  EXPECT_EQ(profile.id, "vanished");
  EXPECT_FALSE(profile.is_exist);
  EXPECT_EQ(profile.local_path, "");
  // The hash falls back to a default CLutFile's, not endura's.
  EXPECT_EQ(profile.id_hash, states::CLutFile{}.id_hash);
}

// The film id is empty, so film resolution fails first; the camera must
// still be resolved, as the LUT generator reads it from the same copy.
TEST_F(Resolution, ResolveProfilesRunsAllThreeAndReturnsTheFirstError) {
  State state = camera_state();
  state.input.camera.profile.id = "venice";
  // film's empty id gives the 602 that is returned, yet venice was still resolved and has its
  // file.
  const Error error = resolve_profiles(state, *user_);
  EXPECT_EQ(error.value(), 602);
  EXPECT_EQ(error.message(), "Film profile has not been found...");
  EXPECT_TRUE(state.input.camera.profile.is_exist);
  EXPECT_EQ(state.input.camera.profile.local_path, "/LUTs/camera/venice.clut");

  state.film.profile.id = "kodak";
  // With kodak set, the same state resolves with no error.
  EXPECT_FALSE(resolve_profiles(state, *user_).is_error());
  EXPECT_TRUE(state.film.profile.is_exist);
}

// One thread rebuilds the process-wide list while another resolves from it.
TEST_F(Resolution, RebuildingTheListWhileResolvingIsSafe) {
  FilmProfileRecord record;
  record.id = "endura";
  record.local_path = "/LUTs/print/endura.mlut";
  const auto make_list = [&record] {
    PrintProfileList list;
    // Each new list holds twenty copies of endura.
    for (int i = 0; i < 20; ++i) list.add_profile(record);
    return list;
  };
  set_print_profile_list(make_list());
  std::atomic<bool> stop{false};
  // This thread replaces the list in a loop until stop is set, while the main thread resolves 2000
  // times.
  std::thread rebuild([&] {
    while (!stop) set_print_profile_list(make_list());
  });
  int found = 0;
  for (int i = 0; i < 2000; ++i) {
    State state;
    EXPECT_FALSE(resolve_print_profile(state, "endura", *user_).is_error());
    // Finds are counted rather than asserted one by one, so a missing entry in any copy shows as a
    // short total.
    found += state.print_options.print_media.profile.is_exist ? 1 : 0;
  }
  // stop must be set before join, as the loop ends only on it.
  stop = true;
  rebuild.join();
  // Every copy was a whole list: the entry was always there.
  EXPECT_EQ(found, 2000);
}

}  // namespace
}  // namespace velmarin::platform
