#include "velmarin/platform/profile_storage.h"

namespace velmarin::platform {

ProfileStorage::ProfileStorage(const std::string& container_dir, const char* database_file, bool read_only,
                               const char* not_found_message)
    // No container, no database: the bare file name would lie at the root.
    : database_path_(container_dir.empty() ? std::string() : container_dir + "/" + database_file),
      read_only_(read_only),
      not_found_message_(not_found_message) {}

Expected<ProfileRecord> ProfileStorage::get_profile(const std::string&, int) const {
  return std::unexpected(Error(error_codes::not_found, not_found_message_));
}

namespace camera {
ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : platform::ProfileStorage(container_dir, "camera_profile_1_4.db", read_only,
                               "Camera profile has not been found...") {}
}  // namespace camera

namespace film {
ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : platform::ProfileStorage(container_dir, "film_profiles_1_4.db", read_only,
                               "Film profile has not been found...") {}
}  // namespace film

namespace print {
ProfileStorage::ProfileStorage(const std::string& container_dir, bool read_only)
    : platform::ProfileStorage(container_dir, "print_profiles_1_4.db", read_only,
                               "Film profile has not been found...") {}
}  // namespace print

}  // namespace velmarin::platform
