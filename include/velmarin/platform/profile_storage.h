#pragma once
// The three profile catalogues of the user container, as far as the plug-in
// host layer needs them: where each database lies, whether it is opened
// read-only, and the look-up of one profile by id. The catalogue databases are
// not read yet, so every look-up reports that the profile is not there.

#include <string>

#include "velmarin/common/error.h"

namespace velmarin::platform {

// The fields of a catalogue record that the profile resolution reads.
struct ProfileRecord {
  std::string id;
  std::string caption;
  // Relative to the user container folder.
  std::string local_path;
};

class ProfileStorage {
 public:
  ProfileStorage(const std::string& container_dir, const char* database_file, bool read_only,
                 const char* not_found_message);
  virtual ~ProfileStorage() = default;

  // Empty when the User has no container folder.
  const std::string& get_database_path() const { return database_path_; }
  bool is_read_only() const { return read_only_; }

  // The profile stored under `id` with a database version of at least
  // `version` (-1: any); Error 602 when there is none.
  Expected<ProfileRecord> get_profile(const std::string& id, int version = -1) const;

 private:
  std::string database_path_;
  bool read_only_;
  const char* not_found_message_;
};

namespace camera {
class ProfileStorage : public platform::ProfileStorage {
 public:
  ProfileStorage(const std::string& container_dir, bool read_only);
};
}  // namespace camera

namespace film {
class ProfileStorage : public platform::ProfileStorage {
 public:
  ProfileStorage(const std::string& container_dir, bool read_only);
};
}  // namespace film

namespace print {
class ProfileStorage : public platform::ProfileStorage {
 public:
  ProfileStorage(const std::string& container_dir, bool read_only);
};
}  // namespace print

}  // namespace velmarin::platform
