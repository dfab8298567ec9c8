#include "velmarin/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "velmarin/common/format.h"

namespace velmarin {

namespace {
int to_access_bits(int mode) {
  int bits = F_OK;
  if (mode & 4) bits |= R_OK;
  if (mode & 2) bits |= W_OK;
  if (mode & 1) bits |= X_OK;
  return bits;
}

Error system_error(int code) { return Error(error_codes::exception, std::generic_category().message(code)); }
}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Error check_file_access(const std::string& path, int mode) {
  if (!path.empty() && path.find('\0') == std::string::npos && ::access(path.c_str(), to_access_bits(mode)) == 0) {
    return {};
  }
  return Error(error_codes::not_accessible,
               format_error("File %s could not be found or has no certain permissions", path.c_str()));
}

Error create_directories(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return system_error(ENOENT);
  // Every step works on the descriptor of the folder above, so the folder made
  // is the one made private, even when a path is swapped meanwhile. Folders
  // that existed are followed as they are (a linked home folder is common) and
  // never changed.
  UniqueFd folder(::open(path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return system_error(errno);
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    UniqueFd next;
    if (::mkdirat(folder.get(), name.c_str(), 0700) == 0) {
      // The umask filters mkdir's mode and may take the owner's bits too: the
      // mode is set on the folder just made, through its own descriptor.
      next = UniqueFd(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next || ::fchmod(next.get(), 0700) != 0) return system_error(errno);
    } else if (errno == EEXIST) {
      next = UniqueFd(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!next) return system_error(errno);
    } else {
      return system_error(errno);
    }
    folder = std::move(next);
  }
  return {};
}

}  // namespace velmarin
