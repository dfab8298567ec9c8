/*
 * Works out the per-user data folder and a container folder for each user identifier, creates that
 * folder, and derives LUT and cache paths from it. make_user_local_dir takes the first absolute
 * path among VELMARIN_USER_LOCAL, XDG_DATA_HOME, and HOME plus /.local/share. make_container_dir
 * appends /velmarin/<identifier> to that path. The public UserHolder shares an impl::UserHolder,
 * which computes the container and creates it once at construction under a process-wide mutex.
 * User then builds camera, film and print profile storages over that container, each made
 * read-only by its flag bit, and builds LUT folders from the same container string.
 */
#include "velmarin/platform/user.h"

#include <mutex>

#include "velmarin/common/files.h"
#include "velmarin/common/log.h"
#include "velmarin/common/text.h"

namespace velmarin::platform {

namespace {

// Serialises the creation of container folders by every User of the process.
std::mutex& container_mutex() {
  // A function-local static is built on first use, so the mutex exists before any User constructor
  // needs it, whatever the order of static initialisation.
  static std::mutex mutex;
  return mutex;
}

// A relative path would make the folder depend on the host's working directory.
bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

}  // namespace

namespace impl {

class UserHolder {
 public:
  // The container path is fixed from the environment as it is read here. An empty result, when no
  // base is usable, skips folder creation and leaves container_dir_ empty.
  explicit UserHolder(const std::string& identifier)
      : identifier_(identifier), container_dir_(make_container_dir(get_user_local_dir(), identifier)) {
    if (container_dir_.empty()) return;
    std::lock_guard lock(container_mutex());
    // A folder that cannot be made is not reported here: the catalogues then
    // find no database and say so when asked.
    (void)create_directories(container_dir_);
  }

  const std::string& identifier() const { return identifier_; }
  const std::string& container_dir() const { return container_dir_; }

 private:
  std::string identifier_;
  std::string container_dir_;
};

}  // namespace impl

std::string make_user_local_dir(const std::string& user_local, const std::string& xdg_data_home,
                                const std::string& home) {
  // Example: a user_local of "rel/dir" logs an error and falls through, so an XDG_DATA_HOME of
  // "/x" wins. If that is unusable too, a HOME of "/home/u" gives "/home/u/.local/share". If none
  // is absolute, the result is empty.
  if (is_absolute(user_local)) return user_local;
  if (!user_local.empty())
    log::error("VELMARIN_USER_LOCAL is not an absolute path and is ignored: %s", user_local.c_str());
  if (is_absolute(xdg_data_home)) return xdg_data_home;
  if (is_absolute(home)) return home + "/.local/share";
  return {};
}

std::string get_user_local_dir() {
  return make_user_local_dir(get_env("VELMARIN_USER_LOCAL"), get_env("XDG_DATA_HOME"), get_env("HOME"));
}

std::string make_container_dir(const std::string& base, const std::string& identifier) {
  if (base.empty()) return {};
  // Example: base "/d" and identifier "ab" give "/d/velmarin/ab". The identifier is not checked,
  // so an empty one gives "/d/velmarin/".
  return base + "/velmarin/" + identifier;
}

UserHolder::UserHolder(const std::string& identifier, std::int32_t flags)
    : flags_(flags), impl_(std::make_shared<impl::UserHolder>(identifier)) {}

UserHolder::~UserHolder() = default;

const std::string& UserHolder::get_identifier() const { return impl_->identifier(); }

const std::string& UserHolder::get_container_dir() const { return impl_->container_dir(); }

User::User(const std::string& identifier, std::int32_t flags) : UserHolder(identifier, flags) {
  const std::string& container = get_container_dir();
  // Camera storage is read-only by its own flag bit, while film and print storages share the
  // kFilmPrintReadOnly bit. An empty container string is passed on as it is.
  camera_storage_ = std::make_shared<camera::ProfileStorage>(container, (flags & kCameraReadOnly) != 0);
  film_storage_ = std::make_shared<film::ProfileStorage>(container, (flags & kFilmPrintReadOnly) != 0);
  print_storage_ = std::make_shared<print::ProfileStorage>(container, (flags & kFilmPrintReadOnly) != 0);
}

User::~User() = default;

std::string User::lut_dir(const char* kind, bool relative, const char* tail) const {
  const std::string suffix = std::string("/LUTs/") + kind + tail;
  // A relative request skips the container, so it is returned even when no container exists; for
  // kind "film" it is "/LUTs/film".
  if (relative) return suffix;
  // Without a container the suffix alone would name a folder at the root.
  const std::string& container = get_container_dir();
  return container.empty() ? std::string() : container + suffix;
}

std::string User::get_camera_lut_dir(bool relative) const { return lut_dir("camera", relative); }
// Cache folders are only ever absolute, as in "<container>/LUTs/camera/cache", or empty when there
// is no container.
std::string User::get_camera_cache_dir() const { return lut_dir("camera", false, "/cache"); }
std::string User::get_film_lut_dir(bool relative) const { return lut_dir("film", relative); }
std::string User::get_film_cache_dir() const { return lut_dir("film", false, "/cache"); }
std::string User::get_print_lut_dir(bool relative) const { return lut_dir("print", relative); }
std::string User::get_print_cache_dir() const { return lut_dir("print", false, "/cache"); }

}  // namespace velmarin::platform
