#pragma once
// File-system checks that report through an Error instead of throwing.

#include <string>

#include "velmarin/common/error.h"

namespace velmarin {

// Access-test modes the callers pass.
namespace access_mode {
inline constexpr int exists = 0;
inline constexpr int read = 4;
inline constexpr int read_write = 6;
}  // namespace access_mode

// 0 with an empty message when the path exists and is accessible in `mode`
// (0 existence, 4 read, 6 read and write); else 605 with
// "Velmarin error: File <path> could not be found or has no certain permissions".
Error check_file_access(const std::string& path, int mode);

// Creates the directory and every missing parent. 0 exactly when the directory
// exists afterwards (also when it existed before); otherwise 400 with the
// system's text alone. An existing non-directory at the path is an error.
// Folders made here are private (0700) whatever the umask, since they hold the
// user's catalogues and caches; folders that existed keep their mode.
Error create_directories(const std::string& path);

// Owns a file descriptor (-1: none) and closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace velmarin
