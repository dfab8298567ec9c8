#pragma once
// Profile catalogues made by code, for tests and demos (never shipped): the
// film, print and camera databases written with their own DDL, transcribed
// from the catalogue schemas and independent of the plug-in's storage layer,
// so that the two check each other. Rows can be unpublished, photo-only, of
// another data version, carry a forced hash, hold a damaged record blob or
// raw column values of any type; a catalogue can be left mid-write.
//
//   catalogue_fixture::Profile p{.id = "demo-invert", .local_path = "\\LUTs\\camera\\demo-invert.clut"};
//   catalogue_fixture::write_catalogues(container, {p});

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmarin::catalogue_fixture {

enum class Blob {
  record,  // the profile's record
  bad,     // one MessagePack value that is not an object
  deep,    // 10^6 nested arrays
  huge,    // a record of more than 64 KiB
};

struct Profile {
  std::string id = {};
  std::string caption = {};  // the id when empty
  std::string local_path = {};
  std::string vendor_id = "demo-vendor";
  std::string model_id = "demo-model";
  std::string format_id = {};  // the id when empty
  std::int64_t revision = 1;
  bool published = true;
  bool video = true;
  bool photo = true;
  std::int64_t db_version = 180;
  // Stored in the hash column instead of the id's FNV-1a.
  std::optional<std::uint64_t> hash = {};
  bool is_actual = true;  // film and print rows only
  Blob blob = Blob::record;
  // A JSON object whose members replace the record's (wrong types and the like).
  std::string record_overrides = {};
  // Columns of the profile's row and SQL literals stored in them once it is
  // written, as {"revision", "'abc'"}: values of types no catalogue writes.
  std::vector<std::pair<std::string, std::string>> column_values = {};
};

// The MessagePack blob a row of that profile holds.
std::vector<std::uint8_t> record_blob(const Profile& profile, bool camera);

// A film or print catalogue (same schema) at `path`, replaced if present.
void write_film_catalogue(const std::string& path, const std::vector<Profile>& profiles);
// A camera catalogue at `path`: a vendor and a model row for every owner the
// profiles name, then the profiles.
void write_camera_catalogue(const std::string& path, const std::vector<Profile>& profiles,
                            bool owners_published = true);
// The three databases of a user container, each holding every profile.
void write_catalogues(const std::string& container, const std::vector<Profile>& profiles);

// The demo camera profiles: ids "demo-identity", "demo-constant" and
// "demo-invert", their files at "\LUTs\camera\<id>.clut" (the download
// tool's separators). The LUT pattern of each is the id without "demo-".
std::vector<Profile> demo_camera_profiles();
// Adds the demo camera profiles to the container's three catalogues (each
// rewritten with them); the `.clut` files are written by the caller.
void write_demo_camera_catalogues(const std::string& container);

// Leaves the catalogue at `path` as a write interrupted mid-transaction does:
// the file as it was, beside it a rollback journal whose header is written.
// Only a connection that may write settles it (by rolling it back).
void leave_unfinished_write(const std::string& path);

// An exclusive lock on a catalogue file, as the download tool holds it while
// it writes: other connections can neither read nor write until the lock is
// destroyed.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const std::string& path);
  ~ExclusiveLock();
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// `catalogue CONTAINER [--unpublished] [--photo-only] [--db-version N]
// [--hash N] [--blob bad|deep|huge] [--column NAME=SQL] ID=LOCAL_PATH...`;
// argv[0] is "catalogue". Options apply to the profiles named after them.
// Returns the process exit status.
int catalogue_command(int argc, char** argv);

}  // namespace velmarin::catalogue_fixture
