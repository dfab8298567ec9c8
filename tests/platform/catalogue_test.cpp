/*
 * Exercises the film, print and camera profile catalogues, which are SQLite files in a per-test
 * container folder. The tests go through the ProfileStorage classes, User and the
 * profile-resolution functions. Each test writes catalogues with catalogue_fixture, opens storages
 * read-only or writable, and checks listings, lookups, error codes and the user-facing messages.
 * Many compare a snapshot of every file taken before and after a call, to show that reading
 * changed nothing. Damage cases cover missing, locked, truncated, special and randomly mutated
 * files, unfinished journals and folders that cannot be entered. Where this process can enter a
 * mode-000 folder, those checks run in an unprivileged child process.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue_fixture.h"
#include "profile_fixture.h"
#include "scoped_env.h"
#include "special_files.h"
#include "velmarin/common/text.h"
#include "velmarin/platform/profile_resolution.h"
#include "velmarin/platform/profile_storage.h"
#include "velmarin/platform/user.h"

namespace velmarin::platform {
namespace {

namespace fs = std::filesystem;
using catalogue_fixture::Blob;
using catalogue_fixture::Profile;

// With this variable present, even at an empty value, listings include unpublished rows and camera
// lookups find them.
constexpr const char* kTestMode = "VELMARIN_TEST_MODE_PROFILES";

// A missing or unreadable file gives an empty string, because the stream then yields no
// characters.
std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes the bytes unchanged. The temporary stream closes, and
// so flushes, at the end of the statement.
void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every file below the folder with its bytes, to show a call changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // A folder that does not exist gives an empty map, so two snapshots still compare after a test
  // removed the folder.
  if (!fs::exists(dir)) return files;
  // Only regular files are recorded, keyed by full path. Folders and other entries are skipped, so
  // a FIFO placed by a test is never opened here and cannot block.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().string()] = read_bytes(entry.path());
  }
  return files;
}

// The container is made for this identifier, and the User in the plain-words test is built with
// it. That User must resolve to the same folder.
constexpr const char* kIdentifier = "org.velmarin.catalogue";

// The container of a user of its own, so that a User made in a test reads
// the catalogues written there.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root joins the process id and the test's name, so concurrent test processes and
    // successive tests get separate folders. Anything an earlier run left there is removed first.
    root_ = fs::temp_directory_path() / ("velmarin_catalogue_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    container_ = make_container_dir(root_.string(), kIdentifier);
    fs::create_directories(container_ / "LUTs" / "film");
    // Test mode starts unset in every test, whatever the surrounding environment holds.
    // VELMARIN_USER_LOCAL then points User lookups at this root.
    env_.set(kTestMode, std::nullopt);
    env_.set("VELMARIN_USER_LOCAL", root_.string());
  }
  void TearDown() override {
    // Resets the list set through set_print_profile_list to a default-constructed one, so a print
    // list built in one test does not reach the next.
    set_print_profile_list(PrintProfileList());
    fs::remove_all(root_);
  }

  std::string dir() const { return container_.string(); }
  std::string film_db() const { return (container_ / "film_profiles_1_4.db").string(); }
  // The camera file name is singular, unlike the film one.
  std::string camera_db() const { return (container_ / "camera_profile_1_4.db").string(); }
  // substr(1) drops the leading '/', because joining an absolute path with operator/ would replace
  // the container instead of appending. For example, "/LUTs/film/g.mlut" becomes
  // container/LUTs/film/g.mlut.
  void touch(const std::string& local) const { write_bytes(container_ / local.substr(1), "lut"); }

  fs::path root_;
  fs::path container_;
  testing::ScopedEnv env_;
};

// Eight rows, each changing one fixture default. Two have LUT paths, one is unpublished, one is
// not for video and one is not current. Two are revisions 3 and 5 of "revised", and only 5 carries
// the caption "newest". The last is at data version 179.
std::vector<Profile> film_rows() {
  std::vector<Profile> rows;
  rows.push_back({.id = "a-lower", .local_path = "/LUTs/film/a.mlut"});
  rows.push_back({.id = "B-upper", .local_path = "/LUTs/film/b.mlut"});
  rows.push_back({.id = "unpublished", .published = false});
  rows.push_back({.id = "photo-only", .video = false});
  rows.push_back({.id = "inactive", .is_actual = false});
  rows.push_back({.id = "revised", .revision = 3});
  rows.push_back({.id = "revised", .caption = "newest", .revision = 5});
  rows.push_back({.id = "old-version", .db_version = 179});
  return rows;
}

TEST_F(Catalogue, FilmListingAndLookUpFollowTheRowsFlags) {
  catalogue_fixture::write_film_catalogue(film_db(), film_rows());
  const std::string before = read_bytes(film_db());
  // The second argument is the read-only flag, so this storage must never write the file.
  const film::ProfileStorage storage(dir(), true);

  // Two current revisions of one id are listed once.
  const std::vector<std::string> listed = {"B-upper", "a-lower", "old-version", "revised"};
  // "B-upper" comes before "a-lower", as a byte-wise comparison orders them. The unpublished,
  // photo-only and inactive rows are absent.
  EXPECT_EQ(storage.get_profiles(), listed);
  {
    // The nested ScopedEnv turns test mode on only for this block; its presence alone adds
    // "unpublished" to the listing.
    testing::ScopedEnv empty_value;
    empty_value.set(kTestMode, "");
    const std::vector<std::string> with_unpublished = {"B-upper", "a-lower", "old-version", "revised",
                                                       "unpublished"};
    EXPECT_EQ(storage.get_profiles(), with_unpublished);
  }

  struct Case {
    const char* id;
    int min_version;
    int code;
    const char* caption;
  };
  // "revised" with no minimum gets revision 5's caption. A minimum above the row's data version
  // refuses it: 200 for "revised", and 180 against old-version's 179. photo-only and unpublished
  // are found by id although not listed, while inactive is not. The quote-laden id and the empty
  // id match nothing.
  const Case cases[] = {
      {"revised", -1, 0, "newest"},  {"revised", 200, 602, ""},     {"inactive", -1, 602, ""},
      {"photo-only", -1, 0, "photo-only"}, {"unpublished", -1, 0, "unpublished"}, {"old-version", 180, 602, ""},
      {"x' OR '1'='1", -1, 602, ""},  {"", -1, 602, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Expected<FilmProfileRecord> record = storage.get_profile(c.id, c.min_version);
    if (c.code == 0) {
      ASSERT_TRUE(record.has_value()) << record.error().message();
      EXPECT_EQ(record->caption, c.caption);
    } else {
      ASSERT_FALSE(record.has_value());
      EXPECT_EQ(record.error().value(), c.code);
      // Every refusal carries this same message, whatever the cause.
      EXPECT_EQ(record.error().message(), "Film profile has not been found...");
    }
  }
  // The index is not the listing position: "B-upper" is first in get_profiles yet has index 1, and
  // a non-current row gets -1.
  EXPECT_EQ(storage.get_profile_index("B-upper"), 1);
  EXPECT_EQ(storage.get_profile_index("inactive"), -1);
  // The read-only storage left the catalogue byte-identical.
  EXPECT_EQ(read_bytes(film_db()), before);
}

TEST_F(Catalogue, ARecordNamingAnotherIdIsNotReturned) {
  std::vector<Profile> rows;
  rows.push_back({.id = "first", .caption = "First"});
  rows.push_back({.id = "impostor", .record_overrides = R"({"id": "first"})"});
  rows.push_back({.id = "third", .hash = string_hash("first")});
  catalogue_fixture::write_catalogues(dir(), rows);
  const film::ProfileStorage film(dir(), true);
  const print::ProfileStorage print(dir(), true);
  const camera::ProfileStorage camera(dir(), true);
  // In all three catalogues, a record whose decoded id differs from the id asked for is refused
  // with 602.
  EXPECT_EQ(film.get_profile("impostor").error().value(), 602);
  EXPECT_EQ(print.get_profile("impostor").error().value(), 602);
  EXPECT_EQ(camera.get_profile("impostor").error().value(), 602);
  // A row carrying another id's hash is not that id's profile.
  EXPECT_EQ(film.get_profile("first")->caption, "First");
  // The "third" row stores the hash of "first", yet the lookup still returns First's own record.
  EXPECT_EQ(camera.get_profile("first")->caption, "First");
}

TEST_F(Catalogue, TwoIdsWithAnEqualHashGetTheirOwnRecords) {
  std::vector<Profile> rows;
  const std::uint64_t shared = string_hash("first");
  rows.push_back({.id = "first", .caption = "First"});
  rows.push_back({.id = "second", .caption = "Second", .hash = shared});
  catalogue_fixture::write_catalogues(dir(), rows);
  // Both rows carry the hash "second" is looked up by, as a collision would.
  SQLite::Database db(film_db(), SQLite::OPEN_READWRITE);
  // Every row's hash becomes that of "second". The int64 cast stores the unsigned hash as SQLite's
  // signed integer, since SQLite has no unsigned type.
  db.exec("UPDATE profiles SET hash = " + std::to_string(static_cast<std::int64_t>(string_hash("second"))));
  SQLite::Database cam(camera_db(), SQLite::OPEN_READWRITE);
  cam.exec("UPDATE profiles SET hash = " + std::to_string(static_cast<std::int64_t>(string_hash("second"))));

  const film::ProfileStorage film(dir(), true);
  const camera::ProfileStorage camera(dir(), true);
  // With two rows under one hash, the lookup compares ids and returns the row that really is
  // "second".
  EXPECT_EQ(film.get_profile("second")->caption, "Second");
  EXPECT_EQ(camera.get_profile("second")->caption, "Second");
  // The row for "first" now sits under another id's hash, so neither a lookup nor an index search
  // by "first" finds it.
  EXPECT_FALSE(film.get_profile("first").has_value());
  EXPECT_EQ(film.get_profile_index("first"), -1);
}

TEST_F(Catalogue, CameraQueriesFollowTheRowsFlags) {
  std::vector<Profile> rows;
  rows.push_back({.id = "z-cam", .caption = "Same"});
  rows.push_back({.id = "a-cam", .caption = "Same"});
  rows.push_back({.id = "first", .caption = "A caption"});
  rows.push_back({.id = "photo", .video = false});
  rows.push_back({.id = "hidden", .published = false});
  rows.push_back({.id = "other-model", .model_id = "other"});
  rows.push_back({.id = "old", .db_version = 10});
  catalogue_fixture::write_camera_catalogue(camera_db(), rows);

  const auto ids = [](const std::vector<CameraProfileRecord>& records) {
    std::vector<std::string> out;
    for (const CameraProfileRecord& r : records) out.push_back(r.id);
    return out;
  };
  {
    const camera::ProfileStorage storage(dir(), true);
    // Equal captions keep the database's order.
    const std::vector<std::string> expected = {"first", "z-cam", "a-cam", "old"};
    // Only rows for this vendor and model, for video and published are listed. This drops
    // other-model, photo and hidden. "first" leads because "A caption" precedes "Same", and a
    // minimum of 11 drops "old" at data version 10.
    EXPECT_EQ(ids(storage.get_profiles("demo-vendor", "demo-model", -1)), expected);
    EXPECT_EQ(ids(storage.get_profiles("demo-vendor", "demo-model", 11)),
              (std::vector<std::string>{"first", "z-cam", "a-cam"}));
    // A direct lookup finds the non-video row that listings omit; the unpublished row stays hidden
    // outside test mode.
    EXPECT_TRUE(storage.get_profile("photo").has_value());
    EXPECT_EQ(storage.get_profile("hidden").error().value(), 602);
    EXPECT_EQ(storage.get_profile("hidden").error().message(), "Camera profile has not been found...");
    ASSERT_EQ(storage.get_vendors().size(), 1u);
    // demo-vendor has two models: the default one and the one other-model's row names.
    EXPECT_EQ(storage.get_models("demo-vendor").size(), 2u);
    EXPECT_TRUE(storage.get_models("x' OR '1'='1").empty());
  }
  env_.set(kTestMode, "");
  const camera::ProfileStorage test_mode(dir(), true);
  EXPECT_TRUE(test_mode.get_profile("hidden").has_value());
  // Test mode adds "hidden" to the four listed before; photo still stays out.
  EXPECT_EQ(test_mode.get_profiles("demo-vendor", "demo-model", -1).size(), 5u);
}

TEST_F(Catalogue, OneBadCameraRowIsSkippedNotTheWholeList) {
  std::vector<Profile> rows;
  rows.push_back({.id = "good", .caption = "1"});
  rows.push_back({.id = "bad", .caption = "2", .blob = Blob::bad});
  rows.push_back({.id = "deep", .caption = "3", .blob = Blob::deep});
  rows.push_back({.id = "huge", .caption = "4", .blob = Blob::huge});
  rows.push_back({.id = "typed", .caption = "5", .record_overrides = R"({"revision": -1})"});
  rows.push_back({.id = "also-good", .caption = "6"});
  rows.push_back({.id = "mistyped", .caption = "7", .column_values = {{"revision", "'abc'"}}});
  catalogue_fixture::write_camera_catalogue(camera_db(), rows);
  const camera::ProfileStorage storage(dir(), true);
  // Rows with the bad, deep or huge blob are skipped without ending the listing. So is a row whose
  // record holds revision -1, and one with text in the revision column. The rest keep their order.
  const auto records = storage.get_profiles("demo-vendor", "demo-model", -1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "good");
  EXPECT_EQ(records[1].id, "also-good");
  for (const char* id : {"bad", "deep", "huge", "typed", "mistyped"}) {
    SCOPED_TRACE(id);
    // Looked up singly, each damaged row gives 400 rather than 602, so damage is told apart from
    // absence.
    EXPECT_EQ(storage.get_profile(id).error().value(), 400);
  }
}

TEST_F(Catalogue, AWritableCameraCatalogueFillsMissingHashesOfOldRowsOnly) {
  std::vector<Profile> rows;
  rows.push_back({.id = "old", .db_version = 180, .hash = 0});
  rows.push_back({.id = "new", .db_version = 181, .hash = 0});
  catalogue_fixture::write_camera_catalogue(camera_db(), rows);
  // A writable open fills the missing hash (0) only for rows at data version 180 or below. "old"
  // becomes findable while "new", at 181, stays unfound with 602.
  const camera::ProfileStorage storage(dir(), false);
  EXPECT_TRUE(storage.get_profile("old").has_value());
  EXPECT_EQ(storage.get_profile("new").error().value(), 602);
}

TEST_F(Catalogue, ReadOnlyOnAMissingFileCreatesNothing) {
  const auto before = snapshot(container_);
  const film::ProfileStorage film(dir(), true);
  const camera::ProfileStorage camera(dir(), true);
  EXPECT_TRUE(film.get_profiles().empty());
  // Without a file, every query reports 605 and listings are empty. Opening read-only creates no
  // database, journal or folder.
  EXPECT_EQ(film.get_profile("a").error().value(), 605);
  EXPECT_EQ(film.get_profile_index("a"), -1);
  EXPECT_EQ(camera.get_profile("a").error().value(), 605);
  EXPECT_EQ(camera.check_installed().value(), 605);
  EXPECT_TRUE(camera.get_vendors().empty());
  EXPECT_FALSE(fs::exists(film_db()));
  EXPECT_FALSE(fs::exists(camera_db()));
  EXPECT_EQ(snapshot(container_), before);
}

// SQLite opens a catalogue by name and would block on a FIFO: a special file
// at a catalogue, or at the journal beside one, is taken as a file that cannot
// be opened, read-only or not; nothing blocks, nothing is written through a
// link, and an empty journal is no journal.
TEST_F(Catalogue, SpecialFilesAtACatalogueCannotBeOpenedAndNothingBlocks) {
  std::vector<Profile> rows;
  rows.push_back({.id = "good", .local_path = "/LUTs/film/g.mlut"});
  const struct {
    const char* file;  // where the special file is
    ProfileKind db;    // the catalogue read
    bool journal;
  } sites[] = {
      {"film_profiles_1_4.db", ProfileKind::film, false},
      {"print_profiles_1_4.db", ProfileKind::print, false},
      {"camera_profile_1_4.db", ProfileKind::camera, false},
      {"film_profiles_1_4.db-journal", ProfileKind::film, true},
  };
  // Every site is tried with every special-file kind, both read-only and writable.
  for (const auto& site : sites) {
    for (const testing::SpecialFile& special : testing::kSpecialFiles) {
      for (const bool read_only : {true, false}) {
        SCOPED_TRACE(std::string(site.file) + " is " + special.name + (read_only ? ", read-only" : ", writable"));
        // The container is rebuilt for each combination, since the previous special file or
        // writable open may have changed it.
        fs::remove_all(container_);
        fs::create_directories(container_ / "LUTs" / "film");
        touch(rows[0].local_path);  // a writable catalogue keeps only rows whose file is there
        catalogue_fixture::write_catalogues(dir(), rows);
        const fs::path path = container_ / site.file;
        testing::make_special(special.kind, path.string());
        const auto before = snapshot(container_);
        // without_hanging runs the storage work and is given the special file's name. The lambda
        // returns a default Error when the lookup succeeded.
        const Error error = testing::without_hanging(special.name, [&] {
          if (site.db == ProfileKind::camera) {
            const camera::ProfileStorage camera(dir(), read_only);
            EXPECT_TRUE(camera.get_vendors().empty());
            const Expected<CameraProfileRecord> record = camera.get_profile("good");
            return record ? Error() : record.error();
          }
          const film::ProfileStorage film(dir(), site.db, read_only);
          const Expected<FilmProfileRecord> record = film.get_profile("good");
          // The listing is checked only when the lookup failed, since with an empty journal the
          // lookup succeeds.
          if (!record) {
            EXPECT_TRUE(film.get_profiles().empty());
          }
          return record ? Error() : record.error();
        });
        // For every kind but the empty one, the error names the catalogue as the user knows it and
        // ends with the reason. A journal site names the journal's own path.
        if (special.kind != testing::Special::empty) {
          EXPECT_EQ(error.value(), error_codes::exception);
          // The file as the user knows it, and what stands in its way.
          EXPECT_NE(error.message().find(dir() + "/" + catalogue_file_name(site.db) + " could not be read"),
                    std::string::npos)
              << error.message();
          const std::string reason =
              site.journal ? "its journal " + path.string() + " is not a regular file." : "it is not a regular file.";
          EXPECT_TRUE(error.message().ends_with(reason)) << error.message();
          EXPECT_EQ(snapshot(container_), before);
        } else {
          // An empty file in place of a catalogue is still an error, but an empty journal beside
          // an intact catalogue is ignored and the lookup succeeds.
          EXPECT_EQ(error.is_error(), !site.journal);
        }
        // No file appears at the special file's path with ".gone" appended.
        EXPECT_FALSE(fs::exists(path.string() + ".gone"));
      }
    }
  }
}

// The download tool may hold the file while it writes: a short hold delays
// a read, a long one makes it give up with 400 well before the hold ends.
TEST_F(Catalogue, ALockedCatalogueWaitsBrieflyThenFails) {
  catalogue_fixture::write_film_catalogue(film_db(), film_rows());
  const film::ProfileStorage storage(dir(), true);
  for (const int hold_ms : {100, 2000}) {
    SCOPED_TRACE(hold_ms);
    // An exclusive transaction blocks every reader until the thread below commits it hold_ms
    // later.
    SQLite::Database writer(film_db(), SQLite::OPEN_READWRITE);
    writer.exec("BEGIN EXCLUSIVE");
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
      writer.exec("COMMIT");
    });
    const auto start = std::chrono::steady_clock::now();
    const Expected<FilmProfileRecord> record = storage.get_profile("a-lower");
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before writer leaves scope at the end of the iteration, because the thread uses it by
    // reference.
    release.join();
    // A 100 ms hold is outlasted by the storage's wait. The 2000 ms hold must give 400, and the
    // storage must return before the hold ends.
    if (hold_ms < 250) {
      EXPECT_TRUE(record.has_value());
    } else {
      ASSERT_FALSE(record.has_value());
      EXPECT_EQ(record.error().value(), 400);
      EXPECT_LT(waited, std::chrono::milliseconds(hold_ms));
    }
  }
}

TEST_F(Catalogue, PutProfileKeepsTheNewestRevisionWhole) {
  // Writable storage on an absent file, so the first put_profile creates the catalogue.
  film::ProfileStorage storage(dir(), false);
  FilmProfileRecord record;
  record.id = "kodak";
  record.caption = "rev 70000";
  record.revision = 70000;
  record.local_path = "/LUTs/film/k.mlut";
  ASSERT_FALSE(storage.get_profile("kodak").has_value());
  EXPECT_FALSE(storage.put_profile(record).is_error());

  FilmProfileRecord older = record;
  older.revision = 4464;  // what 70000 becomes when cut to 16 bits
  older.caption = "rev 4464";
  // The older revision is ignored. That holds only because revisions compare at full width: cut to
  // 16 bits, both would be 4464 and this write would win.
  EXPECT_FALSE(storage.put_profile(older).is_error());
  EXPECT_EQ(storage.get_profile("kodak")->caption, "rev 70000");

  FilmProfileRecord same = record;
  same.caption = "same revision";
  // An equal revision is ignored too, unless the second argument is true, which forces the write.
  EXPECT_FALSE(storage.put_profile(same).is_error());
  EXPECT_EQ(storage.get_profile("kodak")->caption, "rev 70000");
  EXPECT_FALSE(storage.put_profile(same, true).is_error());
  EXPECT_EQ(storage.get_profile("kodak")->caption, "same revision");
  {
    SQLite::Database db(film_db());
    // Exactly one row remains, holding the full revision and data version 180 as put_profile
    // writes them.
    SQLite::Statement q(db, "SELECT revision, db_version, count(*) FROM profiles");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 70000);
    EXPECT_EQ(q.getColumn(1).getInt(), 180);
    EXPECT_EQ(q.getColumn(2).getInt(), 1);
  }
  // A stored data version below this catalogue's always rewrites.
  {
    SQLite::Database db(film_db(), SQLite::OPEN_READWRITE);
    db.exec("UPDATE profiles SET db_version = 179");
  }
  same.caption = "rewritten";
  EXPECT_FALSE(storage.put_profile(same).is_error());
  EXPECT_EQ(storage.get_profile("kodak")->caption, "rewritten");

  film::ProfileStorage read_only(dir(), true);
  // A read-only storage refuses to write with 604.
  EXPECT_EQ(read_only.put_profile(record).value(), 604);
}

// The old row is deleted before the new one is inserted: a failed insert must
// leave the old row in place.
TEST_F(Catalogue, AFailedPutProfileLeavesTheStoredRow) {
  film::ProfileStorage storage(dir(), false);
  FilmProfileRecord record;
  record.id = "kodak";
  record.caption = "first";
  record.revision = 1;
  ASSERT_FALSE(storage.put_profile(record).is_error());
  {
    SQLite::Database db(film_db(), SQLite::OPEN_READWRITE);
    // The trigger aborts every insert with the message "injected", so the replacing write fails
    // partway.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON profiles BEGIN SELECT RAISE(ABORT, 'injected'); END");
  }
  record.caption = "second";
  record.revision = 2;
  const Error error = storage.put_profile(record);
  // The failure is 400, and the engine's message is kept in it.
  EXPECT_EQ(error.value(), 400);
  EXPECT_NE(error.message().find("injected"), std::string::npos);
  EXPECT_EQ(storage.get_profile("kodak")->caption, "first");
}

TEST_F(Catalogue, ValidationFollowsTheLutFilesBothWays) {
  std::vector<Profile> rows;
  // a's path uses backslashes, yet it resolves to the file that touch later makes with slashes.
  rows.push_back({.id = "a", .local_path = "\\LUTs\\film\\a.mlut"});
  rows.push_back({.id = "b", .local_path = "/LUTs/film/b.mlut"});
  // This path leaves the container, and outside.mlut exists one level above it. The row must still
  // stay out of the listing.
  rows.push_back({.id = "escape", .local_path = "/../outside.mlut"});
  catalogue_fixture::write_film_catalogue(film_db(), rows);
  write_bytes(container_.parent_path() / "outside.mlut", "lut");
  { const film::ProfileStorage storage(dir(), false); }
  EXPECT_TRUE(film::ProfileStorage(dir(), true).get_profiles().empty());

  // Once a.mlut exists, the next writable open lists "a" again. A row hidden by one validation
  // returns at a later one, while b, without a file, stays out.
  touch("/LUTs/film/a.mlut");
  { const film::ProfileStorage storage(dir(), false); }
  const film::ProfileStorage storage(dir(), true);
  EXPECT_EQ(storage.get_profiles(), std::vector<std::string>{"a"});
  EXPECT_EQ(storage.get_profile_index("a"), 0);
  // outside.mlut lies outside the container, so it is removed here explicitly.
  fs::remove(container_.parent_path() / "outside.mlut");
}

// A current film row whose record has not yet taken its file's expand
// settings takes them at the next writable open (a file without them gives
// mode 0 and impact 1); a record that has them, or whose file is no profile
// document, keeps what it holds.
TEST_F(Catalogue, ValidationTakesTheExpandSettingsFromTheFilmFiles) {
  const profile_fixture::Key key = profile_fixture::random_key();
  // Builds a profile document around a 2-wide identity LUT under a random key, with extra
  // attributes appended to the default ones.
  const auto document = [&](std::vector<std::pair<std::string, std::string>> attributes) {
    profile_fixture::DocumentOptions options;
    options.attributes.insert(options.attributes.end(), attributes.begin(), attributes.end());
    return profile_fixture::profile_document(
        true, key, {profile_fixture::lut_png(profile_fixture::LutPattern::identity, 2)}, options);
  };
  const std::string with_expand = document({{"nsexpandBlendingMode", "3"}, {"nsexpandImpact", "0.25"}});
  struct Case {
    const char* id;
    std::string file;
    const char* record_overrides;
    std::int32_t mode;
    float impact;
  };
  // "with-expand" takes mode 3 and impact 0.25 from its file. "without-expand" gets 0 and 1.
  // "not-a-document" keeps the record's -1 and 0. "already-taken" keeps its stored 2 and 0.5,
  // although its file says otherwise.
  const Case cases[] = {
      {"with-expand", with_expand, "", 3, 0.25f},
      {"without-expand", document({}), "", 0, 1.0f},
      {"not-a-document", "lut", "", -1, 0.0f},
      {"already-taken", with_expand, R"({"expand_mode": 2, "expand_impact": 0.5})", 2, 0.5f},
  };
  std::vector<Profile> rows;
  for (const Case& c : cases) {
    rows.push_back({.id = c.id, .local_path = std::string("/LUTs/film/") + c.id + ".mlut",
                    .record_overrides = c.record_overrides});
    write_bytes(container_ / "LUTs" / "film" / (std::string(c.id) + ".mlut"), c.file);
  }
  catalogue_fixture::write_film_catalogue(film_db(), rows);
  { const film::ProfileStorage storage(dir(), false); }

  const film::ProfileStorage storage(dir(), true);
  // All four are listed, because each row's file exists.
  EXPECT_EQ(storage.get_profiles(),
            (std::vector<std::string>{"already-taken", "not-a-document", "with-expand", "without-expand"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Expected<FilmProfileRecord> record = storage.get_profile(c.id);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->expand_mode, c.mode);
    EXPECT_EQ(record->expand_impact, c.impact);
    EXPECT_EQ(record->local_path, std::string("/LUTs/film/") + c.id + ".mlut");
  }
}

TEST_F(Catalogue, FixtureDatabasesNeedNoRebuild) {
  std::vector<Profile> rows = film_rows();
  // pop_back drops old-version and erase removes revision 3 of "revised", leaving one row per id.
  rows.pop_back();
  rows.erase(rows.begin() + 5);  // the camera catalogue keys profiles by id alone
  catalogue_fixture::write_catalogues(dir(), rows);
  const auto table_sql = [](const std::string& path) {
    SQLite::Database db(path);
    // Joins the SQL of every table and index, so any schema change made by opening the file shows
    // up in the comparison.
    SQLite::Statement q(db, "SELECT group_concat(sql, ';') FROM sqlite_master");
    q.executeStep();
    return q.getColumn(0).getString();
  };
  const std::string film_before = table_sql(film_db());
  const std::string camera_before = table_sql(camera_db());
  { const film::ProfileStorage film(dir(), false); }
  { const camera::ProfileStorage camera(dir(), false); }
  // Writable opens left both schemas as the fixture wrote them.
  EXPECT_EQ(table_sql(film_db()), film_before);
  EXPECT_EQ(table_sql(camera_db()), camera_before);
}

// Damaged inputs: each gives its documented empty list, 602, 400 or -1,
// without a crash, and leaves every file as it was.
TEST_F(Catalogue, DamagedCataloguesFailQuietlyAndChangeNothing) {
  std::vector<Profile> rows;
  rows.push_back({.id = "good", .local_path = "/LUTs/film/g.mlut"});
  catalogue_fixture::write_catalogues(dir(), rows);
  const std::string film_bytes = read_bytes(film_db());
  const std::string camera_bytes = read_bytes(camera_db());
  struct Case {
    const char* name;
    std::string film;    // the bytes of both files
    std::string camera;
    int code;
  };
  // The fixed seed makes the noise the same on every run.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // Whether truncated, random, text or empty, each file gives 400 on lookup rather than 602 or
  // 605.
  const Case cases[] = {
      {"truncated", film_bytes.substr(0, film_bytes.size() / 3), camera_bytes.substr(0, camera_bytes.size() / 3),
       400},
      {"random bytes", noise, noise, 400},
      {"not a database", "just text\n", "just text\n", 400},
      {"empty", "", "", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(film_db(), c.film);
    write_bytes(camera_db(), c.camera);
    const auto before = snapshot(container_);
    const film::ProfileStorage film(dir(), true);
    const camera::ProfileStorage camera(dir(), true);
    EXPECT_TRUE(film.get_profiles().empty());
    EXPECT_EQ(film.get_profile("good").error().value(), c.code);
    EXPECT_EQ(film.get_profile_index("good"), -1);
    EXPECT_EQ(camera.get_profile("good").error().value(), c.code);
    EXPECT_TRUE(camera.get_vendors().empty());
    EXPECT_TRUE(camera.get_profiles("demo-vendor", "demo-model").empty());
    EXPECT_EQ(snapshot(container_), before);
  }

  // A container that is a regular file.
  const fs::path file = container_ / "plain";
  write_bytes(file, "x");
  // A container path that names a regular file gives 400 for both kinds, and the file keeps its
  // byte.
  const film::ProfileStorage film(file.string(), true);
  const camera::ProfileStorage camera(file.string(), true);
  EXPECT_EQ(film.get_profile("good").error().value(), 400);
  EXPECT_EQ(camera.get_profile("good").error().value(), 400);
  EXPECT_EQ(read_bytes(file), "x");
}

// What a profile choice tells the user: the code of the catalogue's answer
// and the one sentence the tool group shows.
struct Said {
  // A code of 0 means the catalogue returned the record.
  int code = 0;
  std::string text;
};

// `said` as a user whom the folder `closed`, at mode 000, stops. Root passes
// through such a folder; where this process does, `said` runs in a child
// process that takes the unprivileged uid and gid 65534 and sends back what it
// said through a pipe. The error is why neither could be arranged.
std::expected<Said, std::string> said_where_closed(const fs::path& closed, const std::function<Said()>& said) {
  const auto enters = [](const fs::path& folder) {
    // AT_EACCESS checks with the effective ids, which the child below changes.
    return ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0;
  };
  // When this process is already kept out of the folder, `said` runs here directly.
  if (!enters(closed)) return said();
  int ends[2];
  if (::pipe(ends) != 0) return std::unexpected("no pipe for a child process");
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return std::unexpected("no child process");
  }
  if (child == 0) {
    ::close(ends[0]);
    std::string report;
    // Supplementary groups go first and the gid before the uid, because once the uid is dropped
    // the process can no longer change the others.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      report = "!this process passes through a folder at mode 000 and cannot take the uid 65534";
    } else if (!enters(closed.parent_path())) {
      report = "!the uid 65534 cannot reach " + closed.parent_path().string();
    } else if (enters(closed)) {
      report = "!the uid 65534 passes through a folder at mode 000";
    } else {
      const Said out = said();
      // A report is the code, a newline, then the text; a leading '!' marks a reason the check
      // could not be arranged.
      report = std::to_string(out.code) + "\n" + out.text;
    }
    // Writes until the whole report is sent or a write fails. The child then ends with _exit, so
    // the test framework it inherited does not run its exit handlers again.
    for (std::size_t sent = 0; sent < report.size();) {
      const ssize_t n = ::write(ends[1], report.data() + sent, report.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  // The parent closed its write end first, so read returns 0 once the child's end closes and the
  // loop ends.
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof(buffer))) > 0;) {
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::size_t newline = report.find('\n');
  // A '!' report becomes the error, and the caller skips the case.
  if (report.starts_with('!')) return std::unexpected(report.substr(1));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || newline == std::string::npos) {
    ADD_FAILURE() << "the unprivileged child ended without a report, status " << status;
    return Said{};
  }
  // For example, "400\nThe film profile catalogue …" gives code 400 and the text after the first
  // newline.
  return Said{std::stoi(report.substr(0, newline)), report.substr(newline + 1)};
}

// At mode 000 while it lives, then as it was.
class ClosedFolder {
 public:
  // mode_ reads folder_, which is declared first and so is initialised first. The copy is deleted,
  // so the saved mode is restored exactly once.
  explicit ClosedFolder(fs::path folder) : folder_(std::move(folder)), mode_(fs::status(folder_).permissions()) {
    fs::permissions(folder_, fs::perms::none);
  }
  ~ClosedFolder() { fs::permissions(folder_, mode_); }
  ClosedFolder(const ClosedFolder&) = delete;
  ClosedFolder& operator=(const ClosedFolder&) = delete;

 private:
  fs::path folder_;
  fs::perms mode_;
};

std::string with(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    // The search resumes after the inserted value, so a value containing the name is not scanned
    // again. For example, "{db}-journal" with {db} as "/c/f.db" gives "/c/f.db-journal".
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

// What a user reads when a catalogue, or a profile's entry in it, cannot be
// had: that no profiles of the kind are installed when its file is not there,
// else the file and the reason in plain words, naming the journal or folder
// it is about, never the database engine's own text. The three kinds say it
// alike, print too, whose choices are looked up in the list built from its
// catalogue. Nothing is written, and no journal is rolled back.
TEST_F(Catalogue, ACatalogueThatCannotBeHadIsExplainedInPlainWords) {
  // Damaged entries: records that do not decode, and values of types no
  // catalogue writes, in columns read or not.
  const std::vector<Profile> damaged = {
      {.id = "bad", .blob = Blob::bad},
      {.id = "deep", .blob = Blob::deep},
      {.id = "huge", .blob = Blob::huge},
      {.id = "null-revision", .record_overrides = R"({"revision": null})"},
      {.id = "number-data", .column_values = {{"data", "12345"}}},
      {.id = "text-data", .column_values = {{"data", "'plain text'"}}},
      {.id = "text-revision", .column_values = {{"revision", "'abc'"}}},
      {.id = "text-hash", .column_values = {{"hash", "'not a number'"}}},
      {.id = "blob-caption", .column_values = {{"caption", "x'00ff'"}}},
      {.id = "text-version", .column_values = {{"db_version", "'new'"}}},
  };
  // The good row follows the damaged ones, so its lookup shows that one damaged entry does not
  // spoil the rest.
  std::vector<Profile> rows = damaged;
  rows.push_back({.id = "good", .local_path = "/LUTs/film/g.mlut"});
  catalogue_fixture::write_catalogues(dir(), rows);
  // Intact bytes of each kind's catalogue, written back before every case.
  std::map<ProfileKind, std::string> intact;
  for (const ProfileKind kind : {ProfileKind::camera, ProfileKind::film, ProfileKind::print}) {
    intact[kind] = read_bytes(container_ / catalogue_file_name(kind));
  }
  enum class Setup { missing, locked, text, empty, truncated, unfinished, closed, closed_above, intact };
  struct Case {
    std::string name;
    Setup setup;
    std::string id;
    int code;
    // After "<file> could not be read: ", or the whole missing sentence;
    // {db} is the catalogue, {folder} the container, {above} its parent.
    std::optional<std::string> words;
  };
  std::vector<Case> cases = {
      {"missing", Setup::missing, "good", 605, std::nullopt},
      {"locked", Setup::locked, "good", 400, "another program holds it locked"},
      {"not a database", Setup::text, "good", 400, "it is not a database."},
      {"empty", Setup::empty, "good", 400, "it does not hold the tables of a profile catalogue."},
      {"truncated", Setup::truncated, "good", 400, "it is damaged."},
      {"an unfinished write", Setup::unfinished, "good", 400,
       "a write to it was left unfinished in its journal {db}-journal, which the next program that writes the "
       "catalogue, such as the profile download tool, completes or rolls back."},
      {"a folder that may not be entered", Setup::closed, "good", 400,
       "permission to enter the folder {folder} is denied."},
      {"a folder above that may not be entered", Setup::closed_above, "good", 400,
       "permission to enter the folder {above} is denied."},
  };
  // Each damaged entry is looked up against an intact catalogue and must be named by its id in the
  // message.
  for (const Profile& p : damaged) {
    cases.push_back(
        {"a damaged entry: " + p.id, Setup::intact, p.id, 400, "its entry for \"" + p.id + "\" is damaged."});
  }
  // Engine wording that must never reach the user.
  const char* const engine_texts[] = {"unable to open", "file is not a database", "malformed", "database is locked",
                                      "no such table", "readonly", "read-only"};
  // The User is read-only for film, print and camera, and must resolve to the fixture's container
  // through VELMARIN_USER_LOCAL.
  const User user(kIdentifier, kFilmPrintReadOnly | kCameraReadOnly);
  ASSERT_EQ(user.get_container_dir(), dir());
  // Takes the storage's code for the id, then runs the kind's resolver and builds the warning. The
  // state selects camera input and enables print options, and the profile is read from the field
  // the resolver fills.
  const auto said = [&user](ProfileKind kind, const std::string& id) {
    Said out;
    State state;
    state.input.space.type = VLMR_Camera;
    state.print_options.enabled = true;
    std::string unapplied;
    Error error;
    const states::CLutFile* profile = nullptr;
    // 0 for a record, else the error's code.
    const auto code = [](const auto& record) { return record ? 0 : record.error().value(); };
    switch (kind) {
      case ProfileKind::camera:
        out.code = code(user.get_camera_storage()->get_profile(id));
        error = resolve_camera_profile(state, id, user, &unapplied);
        profile = &state.input.camera.profile;
        break;
      case ProfileKind::film:
        out.code = code(user.get_film_storage()->get_profile(id));
        error = resolve_film_profile(state, id, user, &unapplied);
        profile = &state.film.profile;
        break;
      case ProfileKind::print: {
        out.code = code(user.get_print_storage()->get_profile(id));
        // The print group says the catalogue's reason when the list cannot be built.
        const auto list = rebuild_print_profile_list(*user.get_print_storage());
        if (!list) {
          out.text = list.error().message();
          return out;
        }
        error = resolve_print_profile(state, id, user, &unapplied);
        profile = &state.print_options.print_media.profile;
        break;
      }
    }
    // The text shown is the warning resolution_warning builds from the profile, the resolver's
    // error and what was left unapplied.
    out.text = resolution_warning(kind, *profile, error, unapplied);
    return out;
  };
  for (const ProfileKind kind : {ProfileKind::camera, ProfileKind::film, ProfileKind::print}) {
    const std::string db = (container_ / catalogue_file_name(kind)).string();
    const std::string name = profile_kind_name(kind);
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.name);
      // Each case starts from the intact file with no journal, since the previous case may have
      // damaged or locked it.
      fs::remove(db + "-journal");
      write_bytes(db, intact[kind]);
      std::optional<catalogue_fixture::ExclusiveLock> lock;
      switch (c.setup) {
        case Setup::missing:
          fs::remove(db);
          break;
        case Setup::locked:
          lock.emplace(db);
          break;
        case Setup::text:
          write_bytes(db, std::string(2048, 'x'));
          break;
        case Setup::empty:
          write_bytes(db, "");
          break;
        case Setup::truncated:
          write_bytes(db, intact[kind].substr(0, intact[kind].size() / 2));
          break;
        case Setup::unfinished:
          catalogue_fixture::leave_unfinished_write(db);
          ASSERT_TRUE(fs::exists(db + "-journal"));
          break;
        case Setup::closed:
        case Setup::closed_above:
        case Setup::intact:
          break;
      }
      const auto before = snapshot(container_);
      Said out;
      if (c.setup == Setup::closed || c.setup == Setup::closed_above) {
        const fs::path folder = c.setup == Setup::closed ? container_ : container_.parent_path();
        // The immediately invoked lambda scopes ClosedFolder, so the folder's mode is restored
        // before a skip and before the snapshot comparison reads the folder.
        const auto closed = [&] {
          const ClosedFolder closing(folder);
          return said_where_closed(folder, [&] { return said(kind, c.id); });
        }();
        if (!closed) {
          std::printf("[ SKIPPED  ] %s: %s: %s\n", name.c_str(), c.name.c_str(), closed.error().c_str());
          continue;
        }
        out = *closed;
      } else {
        out = said(kind, c.id);
      }
      EXPECT_EQ(out.code, c.code);
      // When words are given, the message names the catalogue and the reason, with placeholders
      // filled in. Without them, the message says no profiles of the kind are installed.
      const std::string expected =
          c.words ? "The " + name + " profile catalogue " + db + " could not be read: " +
                        with(*c.words, {{"{db}", db}, {"{folder}", dir()}, {"{above}", container_.parent_path()}})
                  : "No " + name + " profiles are installed: " + db + " does not exist.";
      // starts_with allows more text after the expected sentence.
      EXPECT_TRUE(out.text.starts_with(expected)) << out.text << "\n" << expected;
      for (const char* text : engine_texts) EXPECT_EQ(out.text.find(text), std::string::npos) << text;
      // The lock is released before the next case rewrites the file.
      lock.reset();
      EXPECT_EQ(snapshot(container_), before);
    }
  }
}

// The journal an interrupted write left is for a writer to settle: the
// read-only catalogues leave it, and once a writer such as the profile
// download tool has opened the file, it reads as before the write.
TEST_F(Catalogue, AnUnfinishedWriteIsSettledByTheNextWriter) {
  catalogue_fixture::write_film_catalogue(film_db(), {{.id = "good", .caption = "Good"}});
  catalogue_fixture::leave_unfinished_write(film_db());
  const std::string journal = read_bytes(film_db() + "-journal");
  // Read-only storage neither rolls back nor removes the journal, so both queries fail and the
  // journal stays byte-identical.
  const film::ProfileStorage storage(dir(), true);
  EXPECT_FALSE(storage.get_profile("good").has_value());
  EXPECT_FALSE(storage.list_profiles().has_value());
  EXPECT_EQ(read_bytes(film_db() + "-journal"), journal);
  {
    // A read-write connection that reads the file rolls back the hot journal, as SQLite does, and
    // removes it.
    SQLite::Database writer(film_db(), SQLite::OPEN_READWRITE);
    SQLite::Statement count(writer, "SELECT count(*) FROM profiles");
    ASSERT_TRUE(count.executeStep());
  }
  EXPECT_FALSE(fs::exists(film_db() + "-journal"));
  // The storage made before the rollback now reads the row, so it does not keep the earlier
  // failure.
  EXPECT_EQ(storage.get_profile("good")->caption, "Good");
}

// Random damage to the files and to single blobs: every query returns, and
// quickly, whatever the bytes.
TEST_F(Catalogue, RandomlyMutatedCataloguesNeverCrash) {
  std::vector<Profile> rows;
  for (int i = 0; i < 6; ++i) rows.push_back({.id = "p" + std::to_string(i), .caption = std::to_string(i)});
  catalogue_fixture::write_catalogues(dir(), rows);
  const std::string film_bytes = read_bytes(film_db());
  const std::string camera_bytes = read_bytes(camera_db());
  // A fixed seed makes every run damage the same bytes.
  std::mt19937 random(20261212);
  const auto start = std::chrono::steady_clock::now();
  // 60 rounds, each changing 8 random bytes in each catalogue; every query must return whatever
  // the result.
  for (int round = 0; round < 60; ++round) {
    std::string film = film_bytes;
    std::string camera = camera_bytes;
    for (int flips = 0; flips < 8; ++flips) {
      film[random() % film.size()] = static_cast<char>(random());
      camera[random() % camera.size()] = static_cast<char>(random());
    }
    write_bytes(film_db(), film);
    write_bytes(camera_db(), camera);
    const film::ProfileStorage film_storage(dir(), true);
    const camera::ProfileStorage camera_storage(dir(), true);
    (void)film_storage.get_profiles();
    for (const Profile& p : rows) {
      (void)film_storage.get_profile(p.id);
      (void)film_storage.get_profile_index(p.id);
      (void)camera_storage.get_profile(p.id);
    }
    (void)camera_storage.get_vendors();
    (void)camera_storage.get_models("demo-vendor");
    (void)camera_storage.get_profiles("demo-vendor", "demo-model");
  }
  // Blobs: random bytes, and the bytes of a record with some changed.
  const std::vector<std::uint8_t> record = catalogue_fixture::record_blob(rows[0], false);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> blob = record;
    // Even rounds cut the blob to under 64 bytes and randomise all of it. Odd rounds keep its
    // length and change each byte with a chance of 1 in 16.
    if (round % 2 == 0) blob.resize(random() % 64);
    for (std::uint8_t& b : blob) {
      if (round % 2 == 0 || random() % 16 == 0) b = static_cast<std::uint8_t>(random());
    }
    // A refusal through std::exception is accepted; any other exception or a crash fails the test.
    try {
      (void)read_film_record(blob);
      (void)read_camera_profile_record(blob);
    } catch (const std::exception&) {
      // Refused, as expected of most.
    }
  }
  // Both loops together must finish within 20 seconds, so no damaged input may make a query slow.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace velmarin::platform
