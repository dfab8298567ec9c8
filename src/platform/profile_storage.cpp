#include "velmarin/platform/profile_storage.h"

#include <chrono>
#include <exception>
#include <iterator>
#include <optional>

#include "velmarin/clut/profile_file.h"
#include "velmarin/common/files.h"
#include "velmarin/common/format.h"
#include "velmarin/common/text.h"
#include "velmarin/platform/catalogue_schemas.h"
#include "velmarin/platform/container_path.h"
#include "velmarin/platform/sql_storage.h"

namespace velmarin::platform {

namespace {

using sql::Access;
using sql::Connection;
using sql::Query;
using sql::Transaction;

// The print catalogue says "Film" too: it is the same catalogue over another file.
constexpr const char* kFilmNotFound = "Film profile has not been found...";
constexpr const char* kTestModeVariable = "VELMARIN_TEST_MODE_PROFILES";

bool test_mode() { return has_env(kTestModeVariable); }

std::string join_db_path(const std::string& storage_dir, const std::string& db_name) {
  // No container, no database: the bare file name would lie at the root.
  return storage_dir.empty() ? std::string() : storage_dir + "/" + db_name;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Error exception_error(const std::exception& e) { return Error(error_codes::exception, e.what()); }

Error not_installed(ProfileKind kind, const std::string& db_path) {
  const char* name = profile_kind_name(kind);
  if (db_path.empty()) {
    return Error(error_codes::not_accessible,
                 format_plain("No %s profiles are installed: no user folder is known to hold them.", name));
  }
  return Error(error_codes::not_accessible,
               format_plain("No %s profiles are installed: %s does not exist.", name, db_path.c_str()));
}

// A catalogue that is there and fails: the message names the file, as the
// user has to find it to repair or replace it.
Error unreadable(ProfileKind kind, const std::string& db_path, const std::string& reason) {
  return Error(error_codes::exception, format_plain("The %s profile catalogue %s could not be read: %s.",
                                                    profile_kind_name(kind), db_path.c_str(), reason.c_str()));
}

// The reason of each failure, as the end of a sentence about the catalogue:
// "it" is the catalogue, "{}" the journal or folder the failure is about.
constexpr const char* kFailureReasons[] = {
    "it does not exist",
    "it is not a regular file",
    "{}, where its folder belongs, is not a folder",
    "permission to enter the folder {} is denied",
    "its journal {} is not a regular file",
    "a write to it was left unfinished in its journal {}, which the next program that writes the catalogue, "
    "such as the profile download tool, completes or rolls back",
    "it is not a database",
    "another program holds it locked, such as the profile download tool while it writes",
    "permission to read it is denied",
    "it is damaged",
    "it does not hold the tables of a profile catalogue",
    "the disk reported an input/output error",
    "the disk is full",
    "there is not enough memory",
    "it cannot be opened",
    "the database engine failed",
};
static_assert(std::size(kFailureReasons) == static_cast<std::size_t>(sql::Failure::unknown) + 1);

std::string failure_reason(const sql::Cause& cause) {
  std::string reason = kFailureReasons[static_cast<std::size_t>(cause.failure)];
  if (const std::size_t at = reason.find("{}"); at != std::string::npos) reason.replace(at, 2, cause.subject);
  return reason;
}

Error catalogue_failure(ProfileKind kind, const std::string& db_path, const std::exception& e) {
  const sql::Cause cause = sql::classify_failure(e, db_path);
  if (cause.failure == sql::Failure::missing) return not_installed(kind, db_path);
  std::string reason = failure_reason(cause);
  // Nothing better to say than the engine's own words, which then follow ours.
  if (cause.failure == sql::Failure::unknown) reason += std::string(" (") + e.what() + ")";
  return unreadable(kind, db_path, reason);
}

// Something that is not even an exception gives no reason to tell.
Error unknown_failure(ProfileKind kind, const std::string& db_path) {
  return unreadable(kind, db_path, failure_reason({sql::Failure::unknown, db_path}));
}

Error damaged_entry(ProfileKind kind, const std::string& db_path, const std::string& id) {
  return unreadable(kind, db_path, format_plain("its entry for \"%s\" is damaged", id.c_str()));
}

// The LUT file a record names when it is inside the container and readable.
std::optional<std::string> readable_lut_file(const std::string& container, const std::string& local_path) {
  const auto path = contain_path(container, local_path);
  if (!path || check_file_access(path->file_path, access_mode::read).is_error()) return std::nullopt;
  return path->file_path;
}

// Gives each listed row its 0-based position in the listing.
void renumber(Connection& db) {
  Query listing = db.query(
      "SELECT \"index\" FROM profiles WHERE is_actual = 1 AND db_version >= -1 AND is_video_enabled = 1 "
      "AND (is_published = 1 OR ?1) ORDER BY id");
  listing.bind(1, test_mode());
  std::vector<std::int64_t> rows;
  while (listing.step()) rows.push_back(listing.get_int64(0));
  Query update = db.query("UPDATE profiles SET ordered_index = ?1 WHERE \"index\" = ?2");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    update.bind(1, static_cast<std::int64_t>(i)).bind(2, rows[i]);
    update.run();
    update.reset();
  }
}

}  // namespace

namespace {

// Per kind, in ProfileKind's order: the word messages use and the catalogue's file.
struct KindRow {
  const char* name;
  const char* file;
};
constexpr KindRow kKinds[] = {
    {"camera", "camera_profile_1_4.db"},
    {"film", "film_profiles_1_4.db"},
    {"print", "print_profiles_1_4.db"},
};
static_assert(std::size(kKinds) == static_cast<std::size_t>(ProfileKind::print) + 1);

}  // namespace

const char* profile_kind_name(ProfileKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }

const char* catalogue_file_name(ProfileKind kind) { return kKinds[static_cast<std::size_t>(kind)].file; }

namespace film {

ProfileStorage::ProfileStorage(const std::string& storage_dir, ProfileKind kind, bool read_only)
    : storage_dir_(storage_dir),
      kind_(kind),
      db_path_(join_db_path(storage_dir, catalogue_file_name(kind))),
      read_only_(read_only) {
  validate();
}

ProfileStorage::ProfileStorage(const std::string& storage_dir, bool read_only)
    : ProfileStorage(storage_dir, ProfileKind::film, read_only) {}

Expected<std::vector<std::string>> ProfileStorage::list_profiles() const {
  std::unique_lock lock(lock_);
  std::vector<std::string> ids;
  if (db_path_.empty()) return ids;
  try {
    Connection db(db_path_, read_only_ ? Access::read_only : Access::read_write);
    // Once per id: a catalogue may hold several current revisions of a
    // profile, of which get_profile gives the newest. A row whose flags are
    // not numbers is listed too, so that choosing it says it is damaged.
    Query listing = db.query(
        "SELECT DISTINCT id FROM profiles WHERE (is_actual = 1 AND db_version >= -1 AND is_video_enabled = 1 "
        "AND (is_published = 1 OR ?1)) OR typeof(is_actual) <> 'integer' OR typeof(db_version) <> 'integer' "
        "OR typeof(is_video_enabled) <> 'integer' OR typeof(is_published) <> 'integer' ORDER BY id");
    listing.bind(1, test_mode());
    while (listing.step()) ids.push_back(listing.get_text(0));
  } catch (const std::exception& e) {
    return std::unexpected(catalogue_failure(kind_, db_path_, e));
  }
  return ids;
}

std::vector<std::string> ProfileStorage::get_profiles() const {
  return list_profiles().value_or(std::vector<std::string>());
}

Expected<FilmProfileRecord> ProfileStorage::get_profile(const std::string& id, std::int32_t min_version) const {
  std::unique_lock lock(lock_);
  if (db_path_.empty()) return std::unexpected(not_installed(kind_, db_path_));
  try {
    Connection db(db_path_, read_only_ ? Access::read_only : Access::read_write);
    // The rows of the id that the filter takes, and those whose filter
    // columns are not numbers, which no filter can judge: they are damaged.
    Query find = db.query(
        "SELECT data, * FROM profiles WHERE id = ?2 AND ((hash = ?1 AND is_actual = 1 AND db_version >= ?3) "
        "OR typeof(hash) <> 'integer' OR typeof(is_actual) <> 'integer' OR typeof(db_version) <> 'integer') "
        "ORDER BY revision DESC");
    find.bind(1, string_hash(id)).bind(2, id).bind(3, min_version);
    while (find.step()) {
      if (!find.holds_declared_types(film_schema::kProfiles)) {
        return std::unexpected(damaged_entry(kind_, db_path_, id));
      }
      FilmProfileRecord record;
      try {
        record = read_film_record(find.get_blob(0));
      } catch (const std::exception&) {
        return std::unexpected(damaged_entry(kind_, db_path_, id));
      }
      // A record that names another profile is not this one.
      if (record.id == id) return record;
    }
    return std::unexpected(Error(error_codes::not_found, kFilmNotFound));
  } catch (const std::exception& e) {
    return std::unexpected(catalogue_failure(kind_, db_path_, e));
  } catch (...) {
    return std::unexpected(unknown_failure(kind_, db_path_));
  }
}

std::int32_t ProfileStorage::get_profile_index(const std::string& id) const {
  std::unique_lock lock(lock_);
  if (db_path_.empty()) return -1;
  try {
    Connection db(db_path_, read_only_ ? Access::read_only : Access::read_write);
    Query find = db.query("SELECT ordered_index FROM profiles WHERE hash = ?1 AND id = ?2 AND is_actual = 1");
    find.bind(1, string_hash(id)).bind(2, id);
    if (!find.step()) return -1;
    return static_cast<std::int32_t>(find.get_int64(0));
  } catch (const std::exception&) {
    return -1;
  }
}

namespace {

// put_profile's write, inside the caller's transaction: the record replaces
// the stored revisions up to its own unless a newer, current one is stored
// under the same publication and data version (or `force`).
void write_record(Connection& db, const FilmProfileRecord& record, bool force) {
  Query current = db.query(
      "SELECT revision, db_version, is_published FROM profiles WHERE hash = ?1 AND id = ?2 AND is_actual = 1 "
      "ORDER BY revision DESC");
  current.bind(1, string_hash(record.id)).bind(2, record.id);
  const bool write = !current.step() || current.get_int64(0) < record.revision ||
                     current.get_int64(1) < kCatalogueDbVersion ||
                     (current.get_int64(2) != 0) != record.is_published || force;
  if (!write) return;

  const std::vector<std::uint8_t> data = to_msgpack(record);
  Query remove = db.query("DELETE FROM profiles WHERE id = ?1 AND revision <= ?2");
  remove.bind(1, record.id).bind(2, record.revision);
  remove.run();
  Query insert = db.query(
      "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, data, db_version, "
      "is_published, is_video_enabled, is_photo_enabled, color_type, film_type) "
      "VALUES (0, ?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  // The revision is stored whole: cut to 16 bits, an older revision would
  // later look newer than a stored one.
  insert.bind(1, now_seconds())
      .bind(2, record.id)
      .bind(3, record.caption)
      .bind(4, string_hash(record.id))
      .bind(5, record.revision)
      .bind(6, std::span<const std::uint8_t>(data))
      .bind(7, kCatalogueDbVersion)
      .bind(8, record.is_published)
      .bind(9, record.is_video_enabled)
      .bind(10, record.is_photo_enabled)
      .bind(11, record.color_type)
      .bind(12, record.film_type);
  insert.run();
  renumber(db);
}

}  // namespace

Error ProfileStorage::put_profile(const FilmProfileRecord& record, bool force) {
  if (read_only_) return Error(error_codes::unparsable, "Profile db is read only");
  std::unique_lock lock(lock_);
  if (db_path_.empty()) return Error(error_codes::not_found, kFilmNotFound);
  try {
    (void)sql::sync_schema_once(db_path_, kFilmSchema);
    Connection db(db_path_, Access::read_write);
    Transaction transaction(db);
    write_record(db, record, force);
    transaction.commit();
    return {};
  } catch (const std::exception& e) {
    return exception_error(e);
  } catch (...) {
    return Error(error_codes::exception, "unknown");
  }
}

void ProfileStorage::validate() {
  if (read_only_ || db_path_.empty()) return;
  std::unique_lock lock(lock_);
  try {
    if (!sql::sync_schema_once(db_path_, kFilmSchema)) return;
    Connection db(db_path_, Access::read_write);
    Transaction transaction(db);
    Query rows = db.query("SELECT \"index\", id, data FROM profiles ORDER BY id");
    Query update = db.query("UPDATE profiles SET is_actual = ?1 WHERE \"index\" = ?2");
    // Current records whose file's expand settings are not yet taken, with
    // their files; written once the listing has ended.
    std::vector<std::pair<FilmProfileRecord, std::string>> unexpanded;
    while (rows.step()) {
      bool actual = false;
      try {
        const FilmProfileRecord record = read_film_record(rows.get_blob(2));
        // The row's own record decides, so a row whose file came back is
        // current again.
        const std::optional<std::string> file =
            record.id == rows.get_text(1) ? readable_lut_file(storage_dir_, record.local_path) : std::nullopt;
        actual = file.has_value();
        if (actual && record.expand_mode < 0) unexpanded.emplace_back(record, *file);
      } catch (const std::exception&) {
        actual = false;
      }
      update.bind(1, actual).bind(2, rows.get_int64(0));
      update.run();
      update.reset();
    }
    for (auto& [record, file] : unexpanded) {
      // The attributes alone: neither key nor disk cache is needed.
      const Expected<XmpProfileFile> attributes = MlutXmpFile::read(file);
      if (!attributes) continue;
      record.expand_mode = MlutXmpFile::get_expand_blending_mode(*attributes);
      record.expand_impact = MlutXmpFile::get_expand_impact(*attributes);
      write_record(db, record, true);
    }
    renumber(db);
    transaction.commit();
  } catch (const std::exception&) {
    // Rolled back: the file stays as the last committed transaction left it.
  }
}

}  // namespace film

namespace print {
ProfileStorage::ProfileStorage(const std::string& storage_dir, bool read_only)
    : film::ProfileStorage(storage_dir, ProfileKind::print, read_only) {}
}  // namespace print

namespace camera {

namespace {
constexpr const char* kNotFound = "Camera profile has not been found...";
}  // namespace

ProfileStorage::ProfileStorage(const std::string& storage_dir, bool read_only)
    : storage_dir_(storage_dir),
      db_path_(join_db_path(storage_dir, catalogue_file_name(ProfileKind::camera))),
      read_only_(read_only),
      test_mode_(test_mode()) {
  if (read_only_ || db_path_.empty()) return;
  repair_hashes();
}

Error ProfileStorage::check_installed() const {
  if (db_path_.empty() || file_kind(db_path_) == FileKind::missing) return not_installed(ProfileKind::camera, db_path_);
  return {};
}

void ProfileStorage::repair_hashes() {
  try {
    if (!sql::sync_schema_once(db_path_, kCameraSchema)) return;
    Connection db(db_path_, Access::read_write);
    Transaction transaction(db);
    Query rows =
        db.query("SELECT id FROM profiles WHERE hash = 0 AND db_version <= ?1 ORDER BY caption");
    rows.bind(1, kCatalogueDbVersion);
    Query update = db.query("UPDATE profiles SET hash = ?1 WHERE id = ?2");
    while (rows.step()) {
      const std::string id = rows.get_text(0);
      update.bind(1, string_hash(id)).bind(2, id);
      update.run();
      update.reset();
    }
    transaction.commit();
  } catch (const std::exception&) {
    // Rolled back: the rows keep hash 0, which get_profile, narrowing by the
    // id's hash, does not match, until a later writable open repairs them.
  }
}

namespace {

// Runs a list query over `table` whose first column is the record, skipping
// rows whose record cannot be read or whose values are not of their columns'
// types: one damaged row must not hide the others.
template <typename Record, typename Bind>
std::vector<Record> read_list(const std::string& path, bool read_only, const sql::Table& table, sql::Sql statement,
                              Bind bind, Record (*read)(std::span<const std::uint8_t>)) {
  std::vector<Record> records;
  if (path.empty()) return records;
  try {
    if (!read_only) (void)sql::sync_schema_once(path, kCameraSchema);
    Connection db(path, read_only ? Access::read_only : Access::read_write);
    Query query = db.query(statement);
    bind(query);
    while (query.step()) {
      if (!query.holds_declared_types(table)) continue;
      try {
        records.push_back(read(query.get_blob(0)));
      } catch (const std::exception&) {
        continue;
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return records;
}

}  // namespace

std::vector<CameraVendorRecord> ProfileStorage::get_vendors() const {
  std::lock_guard lock(lock_);
  return read_list<CameraVendorRecord>(
      db_path_, read_only_, camera_schema::kVendors,
      "SELECT data, * FROM vendors WHERE (is_published = 1 OR ?1) ORDER BY name",
      [&](Query& q) { q.bind(1, test_mode_); }, &read_camera_vendor_record);
}

std::vector<CameraModelRecord> ProfileStorage::get_models(const std::string& vendor_id) const {
  std::lock_guard lock(lock_);
  return read_list<CameraModelRecord>(
      db_path_, read_only_, camera_schema::kModels,
      "SELECT data, * FROM models WHERE vendor_id = ?2 AND (is_published = 1 OR ?1) ORDER BY name",
      [&](Query& q) { q.bind(1, test_mode_).bind(2, vendor_id); }, &read_camera_model_record);
}

std::vector<CameraProfileRecord> ProfileStorage::get_profiles(const std::string& vendor_id,
                                                              const std::string& model_id,
                                                              std::int32_t min_version) const {
  std::lock_guard lock(lock_);
  return read_list<CameraProfileRecord>(
      db_path_, read_only_, camera_schema::kProfiles,
      "SELECT data, * FROM profiles WHERE (is_published = 1 OR ?1) AND vendor_id = ?2 AND model_id = ?3 "
      "AND is_video_enabled = 1 AND db_version >= ?4 ORDER BY caption, rowid",
      [&](Query& q) { q.bind(1, test_mode_).bind(2, vendor_id).bind(3, model_id).bind(4, min_version); },
      &read_camera_profile_record);
}

Expected<CameraProfileRecord> ProfileStorage::get_profile(const std::string& id, std::int32_t min_version) const {
  std::lock_guard lock(lock_);
  constexpr ProfileKind kKind = ProfileKind::camera;
  if (db_path_.empty()) return std::unexpected(not_installed(kKind, db_path_));
  try {
    if (!read_only_) (void)sql::sync_schema_once(db_path_, kCameraSchema);
    Connection db(db_path_, read_only_ ? Access::read_only : Access::read_write);
    // The id decides and the hash narrows; a row whose filter columns are
    // not numbers is taken too, as no filter can judge it: it is damaged.
    Query find = db.query(
        "SELECT data, * FROM profiles WHERE id = ?2 AND ((hash = ?1 AND (is_published = 1 OR ?3) "
        "AND db_version >= ?4) OR typeof(hash) <> 'integer' OR typeof(is_published) <> 'integer' "
        "OR typeof(db_version) <> 'integer')");
    find.bind(1, string_hash(id)).bind(2, id).bind(3, test_mode_).bind(4, min_version);
    while (find.step()) {
      if (!find.holds_declared_types(camera_schema::kProfiles)) {
        return std::unexpected(damaged_entry(kKind, db_path_, id));
      }
      CameraProfileRecord record;
      try {
        record = read_camera_profile_record(find.get_blob(0));
      } catch (const std::exception&) {
        return std::unexpected(damaged_entry(kKind, db_path_, id));
      }
      if (record.id == id) return record;
    }
    return std::unexpected(Error(error_codes::not_found, kNotFound));
  } catch (const std::exception& e) {
    return std::unexpected(catalogue_failure(kKind, db_path_, e));
  } catch (...) {
    return std::unexpected(unknown_failure(kKind, db_path_));
  }
}

}  // namespace camera

}  // namespace velmarin::platform
