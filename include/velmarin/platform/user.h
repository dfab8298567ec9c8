#pragma once
// The user of the machine as one plug-in identifier sees it: the per-user
// container folder, the three profile catalogues in it, and the folders of the
// downloaded profile LUT files. Made once per factory and shared by every tool
// group and instance; immutable after construction, so any thread may read it.
//
// The container folder is <base>/velmarin/<identifier>, where <base> is
// VELMARIN_USER_LOCAL when it is set to an absolute path, else $XDG_DATA_HOME,
// else $HOME/.local/share (a relative path is ignored with a log line: the
// container would follow the host's working folder). Paths use '/', and suffixes are appended unchanged (a
// trailing separator of the base stays doubled). When no base is known the
// container folder is empty and nothing is created: the catalogues then find
// nothing, rather than a folder appearing at the root of the file system.

#include <cstdint>
#include <memory>
#include <string>

#include "velmarin/platform/profile_storage.h"

namespace velmarin::platform {

// Bits of the flags a User is made with.
inline constexpr std::int32_t kFilmPrintReadOnly = 4;  // the film and print catalogues are opened read-only
inline constexpr std::int32_t kCameraReadOnly = 8;     // the camera catalogue is opened read-only

namespace impl {
class UserHolder;
}

// The identifier and container folder, behind the platform's implementation.
class UserHolder : public std::enable_shared_from_this<UserHolder> {
 public:
  UserHolder(const std::string& identifier, std::int32_t flags);
  UserHolder(const UserHolder&) = delete;
  UserHolder& operator=(const UserHolder&) = delete;
  virtual ~UserHolder();

  virtual const std::string& get_identifier() const;
  virtual const std::string& get_container_dir() const;

  std::int32_t get_flags() const { return flags_; }

 private:
  std::int32_t flags_;
  std::shared_ptr<impl::UserHolder> impl_;
};

class User : public UserHolder {
 public:
  // Creates the container folder when missing. Never fails: a folder that
  // cannot be made leaves the catalogues empty.
  User(const std::string& identifier, std::int32_t flags);
  ~User() override;

  // The LUT folder of downloaded profiles; with `relative` only its suffix
  // ("/LUTs/camera"), else the container folder followed by it (empty when
  // there is no container folder, as are the cache folders).
  virtual std::string get_camera_lut_dir(bool relative) const;
  // The container folder followed by "/LUTs/camera/cache".
  virtual std::string get_camera_cache_dir() const;
  virtual std::string get_film_lut_dir(bool relative) const;
  virtual std::string get_film_cache_dir() const;
  virtual std::string get_print_lut_dir(bool relative) const;
  virtual std::string get_print_cache_dir() const;

  // Owned by the User.
  camera::ProfileStorage* get_camera_storage() const { return camera_storage_.get(); }
  film::ProfileStorage* get_film_storage() const { return film_storage_.get(); }
  print::ProfileStorage* get_print_storage() const { return print_storage_.get(); }

 private:
  std::string lut_dir(const char* kind, bool relative, const char* tail = "") const;

  // Declared so that destruction releases camera, print, then film.
  std::shared_ptr<film::ProfileStorage> film_storage_;
  std::shared_ptr<print::ProfileStorage> print_storage_;
  std::shared_ptr<camera::ProfileStorage> camera_storage_;
};

// The base folder of the containers (see above); empty when none is known.
std::string get_user_local_dir();
// From the three variables' values; exposed for tests.
std::string make_user_local_dir(const std::string& user_local, const std::string& xdg_data_home,
                                const std::string& home);
// base + "/velmarin/" + identifier; empty when `base` is empty.
std::string make_container_dir(const std::string& base, const std::string& identifier);

}  // namespace velmarin::platform
