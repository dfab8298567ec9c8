#pragma once
// The three profile catalogues of the user container: the film and the print
// catalogue (one class, two file names) and the camera catalogue. Each call
// opens its database anew, so rows the profile download tool writes while the
// host runs are seen by the next call; nothing stays open between calls.
//
//   const Expected<FilmProfileRecord> film = user.get_film_storage()->get_profile(id, -1);
//   const auto cameras = user.get_camera_storage()->get_profiles(vendor, model, -1);
//
// Rows are found by their id; the hash column only narrows the search. A
// read-only catalogue opens its file read-only and never creates or changes
// it; a writable one brings the file's schema in step once per path.
// Test mode (VELMARIN_TEST_MODE_PROFILES exists, any value) also lists
// unpublished profiles.

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "velmarin/common/error.h"
#include "velmarin/platform/profile_records.h"

namespace velmarin::platform {

// The data version rows written by this catalogue get.
inline constexpr std::int32_t kCatalogueDbVersion = 180;

// The three catalogues, each over its own file in the user container.
enum class ProfileKind { camera, film, print };

// "camera", "film" or "print": the word every message about a profile or a
// catalogue of that kind uses.
const char* profile_kind_name(ProfileKind kind);
// "camera_profile_1_4.db", "film_profiles_1_4.db" or "print_profiles_1_4.db".
const char* catalogue_file_name(ProfileKind kind);

// Catalogue failures, in one form for the three kinds:
//   605 "No film profiles are installed: <file> does not exist." when there
//       is no catalogue file (or no user folder to hold one);
//   400 "The film profile catalogue <file> could not be read: <reason>." when
//       there is one and it fails, the reason in plain words (locked by
//       another program, not a database, damaged, permission denied, a write
//       left unfinished...), naming the journal or folder it is about.

namespace film {

class ProfileStorage {
 public:
  // The film (or, with ProfileKind::print, the print) catalogue of the
  // folder. Writable: the schema is synchronised and the rows validated
  // against their LUT files before the constructor returns. Never fails.
  ProfileStorage(const std::string& storage_dir, ProfileKind kind, bool read_only);
  ProfileStorage(const std::string& storage_dir, bool read_only);

  // Empty when the User has no container folder.
  const std::string& get_database_path() const { return db_path_; }
  bool is_read_only() const { return read_only_; }
  ProfileKind kind() const { return kind_; }

  // Ids of the current, video-enabled (and, outside test mode, published)
  // profiles, and of the rows whose flags are not numbers (get_profile says
  // they are damaged), each once, by id in byte order; the catalogue failure
  // when it cannot be read.
  Expected<std::vector<std::string>> list_profiles() const;
  // list_profiles(), empty when the file cannot be read.
  std::vector<std::string> get_profiles() const;
  // The current row of `id` with the highest revision and a data version of
  // at least `min_version` (-1: any). 602 when there is none; the catalogue
  // failure when it cannot be read (a row whose record does not decode, or
  // whose values are not of their columns' types: "its entry for "<id>" is
  // damaged").
  Expected<FilmProfileRecord> get_profile(const std::string& id, std::int32_t min_version = -1) const;
  // The listing position stored for a current row of `id`, or -1.
  std::int32_t get_profile_index(const std::string& id) const;
  // Stores the record as the current row of its id unless an equal or newer
  // one is stored (or `force`), all in one transaction. 604 when read-only.
  Error put_profile(const FilmProfileRecord& record, bool force = false);
  // Marks each row current exactly when its record decodes and its LUT file,
  // confined to the container, is readable; then renumbers the listing.
  void validate();

 private:
  std::string storage_dir_;
  ProfileKind kind_;
  std::string db_path_;
  bool read_only_;
  // Taken exclusively by every operation, reads included: one SQLite file
  // is never opened twice at once from one storage.
  mutable std::shared_mutex lock_;
};

}  // namespace film

namespace print {
// The film catalogue's behaviour over "print_profiles_1_4.db".
class ProfileStorage : public film::ProfileStorage {
 public:
  ProfileStorage(const std::string& storage_dir, bool read_only);
};
}  // namespace print

namespace camera {

class ProfileStorage {
 public:
  // Writable: the schema is synchronised and rows without a hash get one.
  // Never fails.
  ProfileStorage(const std::string& storage_dir, bool read_only);

  const std::string& get_database_path() const { return db_path_; }
  bool is_read_only() const { return read_only_; }

  // Success when the catalogue file is there; else why no camera profile is
  // installed (605). Nothing is opened.
  Error check_installed() const;

  // The lists skip rows whose record cannot be read or whose values are not
  // of their columns' types, and are empty when the file cannot be read.
  std::vector<CameraVendorRecord> get_vendors() const;
  std::vector<CameraModelRecord> get_models(const std::string& vendor_id) const;
  std::vector<CameraProfileRecord> get_profiles(const std::string& vendor_id, const std::string& model_id,
                                                std::int32_t min_version = -1) const;
  // The published (or, in test mode, any) profile `id` of data version at
  // least `min_version`: 602 "Camera profile has not been found..." when
  // there is none; the catalogue failure when it cannot be read, or when the
  // row of `id` is damaged as get_profile of the film catalogue says.
  Expected<CameraProfileRecord> get_profile(const std::string& id, std::int32_t min_version = -1) const;

 private:
  void repair_hashes();

  std::string storage_dir_;
  std::string db_path_;
  bool read_only_;
  bool test_mode_;
  mutable std::mutex lock_;  // held for the whole of each query
};

}  // namespace camera

}  // namespace velmarin::platform
