/*
 * Writes SQLite profile catalogues for tests: one film/print schema and one camera schema, each
 * built from its own DDL inside a single transaction, with rows whose MessagePack record blobs
 * come from record_blob. write_catalogues fills a container with three databases holding the same
 * profiles, and write_demo_camera_catalogues does so for the three demo profiles.
 * catalogue_command turns a command line into Profile values and calls write_catalogues.
 * leave_unfinished_write and ExclusiveLock leave a catalogue mid-write or locked, so readers can
 * be tested against those states.
 */
#include "catalogue_fixture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

namespace velmarin::catalogue_fixture {

namespace {

using nlohmann::json;

// FNV-1a 64, written out here rather than taken from the plug-in.
std::uint64_t fnv1a(std::string_view text) {
  // Starts from the FNV-1a 64 offset basis; each byte is XORed in first and then multiplied by the
  // FNV prime, which is the order that makes it the 1a variant.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    // The char is widened through uint8_t so that bytes above 0x7F XOR in as 0..255 rather than
    // sign-extended.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Executed in array order inside the write transaction, so the table comes before its indexes.
constexpr const char* kFilmDdl[] = {
    R"(CREATE TABLE "profiles" ("index" INTEGER NOT NULL UNIQUE PRIMARY KEY, "ordered_index" INTEGER NOT NULL,
       "updated_at" INTEGER NOT NULL, "id" TEXT NOT NULL, "caption" TEXT NOT NULL, "hash" INTEGER NOT NULL,
       "revision" INTEGER NOT NULL, "is_actual" INTEGER NOT NULL DEFAULT 1, "data" BLOB NOT NULL,
       "db_version" INTEGER NOT NULL DEFAULT 0, "is_published" INTEGER NOT NULL DEFAULT 0,
       "is_video_enabled" INTEGER NOT NULL DEFAULT 1, "is_photo_enabled" INTEGER NOT NULL DEFAULT 1,
       "color_type" INTEGER NOT NULL DEFAULT 0, "film_type" INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE UNIQUE INDEX "idx_profiles_table_id" ON "profiles" ("id", "revision"))",
    R"(CREATE INDEX "idx_profiles_table_ordered_index" ON "profiles" ("ordered_index"))",
    R"(CREATE INDEX "idx_profiles_table_hash" ON "profiles" ("hash"))",
    R"(CREATE INDEX "idx_profiles_table_db_version" ON "profiles" ("db_version"))",
    R"(CREATE INDEX "idx_profiles_actual" ON "profiles" ("hash", "is_actual", "db_version"))",
};

// Spliced between raw string literals by adjacent-literal concatenation; since the camera inserts
// never name updated_at, those rows get the current Unix time in seconds.
#define VELMARIN_FIXTURE_NOW "DEFAULT (CAST(strftime('%s', 'now') AS INTEGER))"
constexpr const char* kCameraDdl[] = {
    R"(CREATE TABLE "vendors" ("id" TEXT PRIMARY KEY NOT NULL, "name" TEXT NOT NULL,
       "is_published" INTEGER NOT NULL DEFAULT 0, "updated_at" INTEGER NOT NULL )" VELMARIN_FIXTURE_NOW R"(,
       "data" BLOB NOT NULL))",
    R"(CREATE TABLE "models" ("id" TEXT PRIMARY KEY NOT NULL, "name" TEXT NOT NULL, "vendor_id" TEXT NOT NULL,
       "is_published" INTEGER NOT NULL DEFAULT 0, "updated_at" INTEGER NOT NULL )" VELMARIN_FIXTURE_NOW R"(,
       "data" BLOB NOT NULL))",
    R"(CREATE TABLE "formats" ("id" TEXT PRIMARY KEY NOT NULL, "name" TEXT NOT NULL, "vendor_id" TEXT NOT NULL,
       "is_published" INTEGER NOT NULL DEFAULT 0, "updated_at" INTEGER NOT NULL )" VELMARIN_FIXTURE_NOW R"(,
       "data" BLOB NOT NULL))",
    R"(CREATE TABLE "profiles" ("id" TEXT PRIMARY KEY NOT NULL, "hash" INTEGER NOT NULL DEFAULT 0,
       "caption" TEXT NOT NULL, "is_published" INTEGER NOT NULL DEFAULT 0,
       "is_video_enabled" INTEGER NOT NULL DEFAULT 0, "is_photo_enabled" INTEGER NOT NULL DEFAULT 0,
       "db_version" INTEGER NOT NULL DEFAULT 0, "updated_at" INTEGER NOT NULL )" VELMARIN_FIXTURE_NOW R"(,
       "vendor_id" TEXT NOT NULL, "model_id" TEXT NOT NULL, "format_id" TEXT NOT NULL,
       "revision" INTEGER NOT NULL, "data" BLOB NOT NULL))",
    R"(CREATE INDEX "idx_vendor_name" ON "vendors" ("name"))",
    R"(CREATE INDEX "idx_model_name" ON "models" ("name"))",
    R"(CREATE INDEX "idx_model_vendor_id" ON "models" ("vendor_id"))",
    R"(CREATE INDEX "idx_format_name" ON "formats" ("name"))",
    R"(CREATE INDEX "idx_format_vendor_id" ON "formats" ("vendor_id"))",
    R"(CREATE UNIQUE INDEX "idx_profile_id" ON "profiles" ("vendor_id", "model_id", "format_id"))",
    R"(CREATE INDEX "idx_profile_caption" ON "profiles" ("caption"))",
    R"(CREATE INDEX "idx_profiles_table_hash" ON "profiles" ("hash"))",
};
#undef VELMARIN_FIXTURE_NOW

// An empty caption or format_id falls back to the id; with the shared default vendor and model,
// this keeps the camera unique index on (vendor_id, model_id, format_id) distinct per profile.
std::string caption_of(const Profile& p) { return p.caption.empty() ? p.id : p.caption; }
std::string format_of(const Profile& p) { return p.format_id.empty() ? p.id : p.format_id; }

SQLite::Database create(const std::string& path) {
  // Any earlier file is deleted, so each catalogue is rebuilt from scratch; a missing file is not
  // an error here.
  std::filesystem::remove(path);
  return SQLite::Database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

void bind_blob(SQLite::Statement& statement, int index, const std::vector<std::uint8_t>& blob) {
  // The blob's size is narrowed to int for the binding.
  statement.bind(index, blob.data(), static_cast<int>(blob.size()));
}

// Stores the profile's raw column values in the row just inserted; the
// names and literals are the test's own.
void store_column_values(SQLite::Database& db, const Profile& p) {
  // Each update targets last_insert_rowid(), so it must run right after its own row's insert and
  // before the next profile is inserted.
  for (const auto& [column, value] : p.column_values) {
    db.exec("UPDATE profiles SET \"" + column + "\" = " + value + " WHERE rowid = last_insert_rowid()");
  }
}

std::vector<std::uint8_t> owner_blob(const std::string& id, const std::string& vendor_id) {
  // A vendor is written with an empty vendor_id and gets only id, name, caption and description; a
  // model also gets its vendor_id and an empty formats array.
  json record{{"id", id}, {"name", id}, {"caption", id}, {"description", ""}};
  if (!vendor_id.empty()) {
    record["vendor_id"] = vendor_id;
    record["formats"] = json::array();
  }
  return json::to_msgpack(record);
}

}  // namespace

std::vector<std::uint8_t> record_blob(const Profile& p, bool camera) {
  switch (p.blob) {
    case Blob::bad:
      // A lone MessagePack string, a valid value that is not a map.
      return json::to_msgpack(json("not a record"));
    case Blob::deep: {
      std::vector<std::uint8_t> bytes(1000000, 0x91);  // fixarray of one item, nested
      // MessagePack nil closes the innermost array, so the bytes decode as 1000000 nested one-item
      // arrays.
      bytes.push_back(0xc0);
      return bytes;
    }
    case Blob::record:
    case Blob::huge:
      break;
  }
  json record{{"id", p.id},
              {"url", "https://profiles.invalid/" + p.id},
              {"file_size", 0},
              {"revision", p.revision},
              {"caption", caption_of(p)},
              {"author", "fixture"},
              {"maintainer", "fixture"},
              {"datetime", 0},
              {"local_path", p.local_path},
              {"is_published", p.published},
              {"is_photo_enabled", p.photo},
              {"is_video_enabled", p.video}};
  // Only camera rows carry their owner ids; film and print records omit them.
  if (camera) {
    record["vendor_id"] = p.vendor_id;
    record["model_id"] = p.model_id;
    record["format_id"] = format_of(p);
  }
  // 70 * 1024 = 71680 bytes of description alone, already past 64 KiB (65536) before the other
  // fields are added.
  if (p.blob == Blob::huge) record["description"] = std::string(70 * 1024, 'x');
  // Members of the parsed object replace or add top-level members of the record after all defaults
  // are set, so an override can also change id or the owner ids.
  if (!p.record_overrides.empty()) record.update(json::parse(p.record_overrides));
  return json::to_msgpack(record);
}

void write_film_catalogue(const std::string& path, const std::vector<Profile>& profiles) {
  SQLite::Database db = create(path);
  // All DDL and inserts share this transaction; if anything throws before commit, the transaction
  // object rolls it back.
  SQLite::Transaction transaction(db);
  for (const char* ddl : kFilmDdl) db.exec(ddl);
  // color_type and film_type are not named, so they take their defaults of 0; updated_at is the
  // literal 0.
  SQLite::Statement insert(db,
                           "INSERT INTO profiles (ordered_index, updated_at, id, caption, hash, revision, is_actual, "
                           "data, db_version, is_published, is_video_enabled, is_photo_enabled) "
                           "VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  int position = 0;
  for (const Profile& p : profiles) {
    // ordered_index follows the order of the input vector, counting from 0.
    insert.bind(1, position++);
    insert.bind(2, p.id);
    insert.bind(3, caption_of(p));
    insert.bind(4, static_cast<std::int64_t>(p.hash.value_or(fnv1a(p.id))));
    insert.bind(5, p.revision);
    insert.bind(6, p.is_actual ? 1 : 0);
    bind_blob(insert, 7, record_blob(p, false));
    insert.bind(8, p.db_version);
    insert.bind(9, p.published ? 1 : 0);
    insert.bind(10, p.video ? 1 : 0);
    insert.bind(11, p.photo ? 1 : 0);
    insert.exec();
    // Resets the statement so the next profile can run it again; every parameter is bound again on
    // each pass.
    insert.reset();
    store_column_values(db, p);
  }
  transaction.commit();
}

void write_camera_catalogue(const std::string& path, const std::vector<Profile>& profiles, bool owners_published) {
  SQLite::Database db = create(path);
  SQLite::Transaction transaction(db);
  for (const char* ddl : kCameraDdl) db.exec(ddl);
  // Each vendor and each (vendor, model) pair is inserted once, on the first profile that names
  // it, before any profile row is written.
  std::set<std::string> vendors;
  std::set<std::pair<std::string, std::string>> models;
  for (const Profile& p : profiles) {
    if (vendors.insert(p.vendor_id).second) {
      SQLite::Statement insert(db, "INSERT INTO vendors (id, name, is_published, data) VALUES (?, ?, ?, ?)");
      insert.bind(1, p.vendor_id);
      insert.bind(2, p.vendor_id);
      insert.bind(3, owners_published ? 1 : 0);
      const auto blob = owner_blob(p.vendor_id, "");
      bind_blob(insert, 4, blob);
      insert.exec();
    }
    if (models.insert({p.vendor_id, p.model_id}).second) {
      SQLite::Statement insert(db,
                               "INSERT INTO models (id, name, vendor_id, is_published, data) VALUES (?, ?, ?, ?, ?)");
      insert.bind(1, p.model_id);
      insert.bind(2, p.model_id);
      insert.bind(3, p.vendor_id);
      insert.bind(4, owners_published ? 1 : 0);
      const auto blob = owner_blob(p.model_id, p.vendor_id);
      bind_blob(insert, 5, blob);
      insert.exec();
    }
  }
  // The profiles' own insert runs after the owner rows, so every vendor_id and model_id a profile
  // names is already present.
  SQLite::Statement insert(db,
                           "INSERT INTO profiles (id, hash, caption, is_published, is_video_enabled, is_photo_enabled, "
                           "db_version, vendor_id, model_id, format_id, revision, data) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const Profile& p : profiles) {
    insert.bind(1, p.id);
    insert.bind(2, static_cast<std::int64_t>(p.hash.value_or(fnv1a(p.id))));
    insert.bind(3, caption_of(p));
    insert.bind(4, p.published ? 1 : 0);
    insert.bind(5, p.video ? 1 : 0);
    insert.bind(6, p.photo ? 1 : 0);
    insert.bind(7, p.db_version);
    insert.bind(8, p.vendor_id);
    insert.bind(9, p.model_id);
    insert.bind(10, format_of(p));
    insert.bind(11, p.revision);
    bind_blob(insert, 12, record_blob(p, true));
    insert.exec();
    insert.reset();
    store_column_values(db, p);
  }
  transaction.commit();
}

void write_catalogues(const std::string& container, const std::vector<Profile>& profiles) {
  std::filesystem::create_directories(container);
  // The same profile list goes into both film-schema files, so print rows are identical to film
  // rows.
  write_film_catalogue(container + "/film_profiles_1_4.db", profiles);
  write_film_catalogue(container + "/print_profiles_1_4.db", profiles);
  // Owners are published, through the default argument.
  write_camera_catalogue(container + "/camera_profile_1_4.db", profiles);
}

std::vector<Profile> demo_camera_profiles() {
  std::vector<Profile> profiles;
  for (const char* pattern : {"identity", "constant", "invert"}) {
    Profile p;
    p.id = std::string("demo-") + pattern;
    p.caption = std::string("Demo ") + pattern;
    // Backslash separators are kept as written, such as "\LUTs\camera\demo-identity.clut".
    p.local_path = "\\LUTs\\camera\\" + p.id + ".clut";
    profiles.push_back(p);
  }
  return profiles;
}

void write_demo_camera_catalogues(const std::string& container) { write_catalogues(container, demo_camera_profiles()); }

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: catalogue CONTAINER [--unpublished] [--photo-only] [--db-version N] [--hash N]\n"
               "                 [--blob bad|deep|huge] [--column NAME=SQL] ID=LOCAL_PATH...\n");
  // Returns the exit status so that callers can return usage() directly.
  return 2;
}

}  // namespace

void leave_unfinished_write(const std::string& path) {
  namespace fs = std::filesystem;
  // A copy is written to and its journal taken mid-transaction. Without
  // syncs SQLite writes the journal's header at once, as a synced write does
  // before it changes the file.
  const std::string copy = path + ".writer";
  // The original file is never opened for writing; only the copy takes the transaction.
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  {
    SQLite::Database writer(copy, SQLite::OPEN_READWRITE);
    writer.exec("PRAGMA synchronous = OFF");
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("UPDATE profiles SET caption = caption || ' (rewritten)'");
    // The journal is copied while the transaction is still open, because closing the writer rolls
    // the copy back and deletes its journal.
    fs::copy_file(copy + "-journal", path + "-journal", fs::copy_options::overwrite_existing);
  }  // closing rolls the copy back
  // Left behind are the unchanged original and, beside it, the copied "-journal".
  fs::remove(copy);
}

// Defined here so the header needs no SQLiteCpp include; the connection lives as long as the lock.
struct ExclusiveLock::Held {
  SQLite::Database database;
};

ExclusiveLock::ExclusiveLock(const std::string& path)
    : held_(std::make_unique<Held>(Held{SQLite::Database(path, SQLite::OPEN_READWRITE)})) {
  // The exclusive lock is taken right away, so other connections are blocked from the moment
  // construction returns.
  held_->database.exec("BEGIN EXCLUSIVE");
}

ExclusiveLock::~ExclusiveLock() = default;  // closing the connection rolls the transaction back

int catalogue_command(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string container = argv[1];
  Profile options;
  std::vector<Profile> profiles;
  // Options accumulate, and each ID=LOCAL_PATH takes a copy of those seen so far, so a flag
  // affects only the profiles listed after it.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // A value-taking flag given last has no value and falls through to the ID=PATH check, where
    // its lack of '=' gives usage.
    const bool has_value = i + 1 < argc;
    if (arg == "--unpublished") {
      options.published = false;
    } else if (arg == "--photo-only") {
      options.video = false;
    } else if (arg == "--db-version" && has_value) {
      options.db_version = std::stoll(argv[++i]);
    } else if (arg == "--hash" && has_value) {
      options.hash = std::stoull(argv[++i]);
    } else if (arg == "--blob" && has_value) {
      const std::string name = argv[++i];
      if (name == "bad") {
        options.blob = Blob::bad;
      } else if (name == "deep") {
        options.blob = Blob::deep;
      } else if (name == "huge") {
        options.blob = Blob::huge;
      } else {
        return usage();
      }
    } else if (arg == "--column" && has_value) {
      const std::string column = argv[++i];
      const std::size_t equals = column.find('=');
      // A missing '=' or an empty column name ("=1") is rejected; the SQL after '=' may be empty.
      if (equals == std::string::npos || equals == 0) return usage();
      options.column_values.emplace_back(column.substr(0, equals), column.substr(equals + 1));
    } else if (const std::size_t equals = arg.find('='); equals != std::string::npos && equals > 0) {
      profiles.push_back(options);
      profiles.back().id = arg.substr(0, equals);
      profiles.back().local_path = arg.substr(equals + 1);
    } else {
      return usage();
    }
  }
  try {
    // With no profiles, the three databases are still created with their tables but hold no rows.
    write_catalogues(container, profiles);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    // A failure while writing gives 1, which is distinct from 2 for bad usage.
    return 1;
  }
  return 0;
}

}  // namespace velmarin::catalogue_fixture
