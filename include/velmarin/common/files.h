#pragma once
// File-system checks that report through an Error instead of throwing, and the
// one way the plug-in opens the files it reads and the cache folders it owns.
//
//   std::string bytes;
//   if (read_regular_file(path, kLimit, bytes) != ReadResult::ok) ... as if missing
//   const UniqueFd cache = open_cache_folder(cache_dir);  // none: no disk cache
//   if (cache) replace_file(cache.get(), "name", bytes);
//
// Opens never block and are close-on-exec: a FIFO, device, socket or folder
// where a file is expected counts as missing and is never read, and what is
// read is checked by fstat on the descriptor that reads it, so a name swapped
// after the check changes nothing. Sizes are checked before anything is read.

#include <cstdint>
#include <string>
#include <string_view>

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

// A link at the last element of a path: refused for the files and folders the
// plug-in owns, followed for the bundle's own files (an installer may link
// them). Links in the folders above are always followed (a linked home folder
// is common).
enum class Links { refuse, follow };

// Names relative to no folder descriptor (AT_FDCWD).
inline constexpr int kNoFolder = -100;

struct OpenRules {
  Links links = Links::refuse;
  int folder = kNoFolder;   // a name is relative to this folder descriptor
  bool owner_only = false;  // also refuse a file of another user, or one that others may write
};

enum class FileKind { missing, regular, other };  // other: a folder, link, FIFO, device or socket

// What lies at a name, looked at without opening it.
FileKind file_kind(const std::string& name, const OpenRules& rules = {});

// What stands at a name where a regular file is to be read, finer than
// FileKind, for telling a user why a file is not used.
enum class FileState { readable, missing, link, fifo, folder, device, socket, unreadable };

struct FileLook {
  FileState state = FileState::missing;
  int error = 0;  // the system's error number when unreadable (0: none known)
};

// Looked at with lstat: a link at the last element (also one written with a
// trailing separator) is reported, never followed, and nothing is opened, so
// a FIFO or a device is not touched. A regular file is then tested for
// reading with access(2), which opens nothing either.
FileLook look_at_file(const std::string& name);

// Why a file in that state is not read, as the rest of a sentence whose
// subject names it, `what` naming what was expected there:
//   "does not exist", "is a symbolic link, which the plug-in does not follow",
//   "is a named pipe (FIFO), not a profile file", "cannot be read: permission denied".
// Empty when the file is readable.
std::string file_state_reason(const FileLook& look, const char* what);

struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// A regular file opened for reading, or none when anything else (or nothing)
// is there.
UniqueFd open_regular_file(const std::string& name, const OpenRules& rules = {}, FileFacts* facts = nullptr);

enum class ReadResult { ok, missing, too_large };

// The whole regular file into `bytes`, when it holds at most `limit` bytes
// (too_large: nothing is read). A file shortened meanwhile gives what it held.
ReadResult read_regular_file(const std::string& name, std::uint64_t limit, std::string& bytes,
                             const OpenRules& rules = {}, FileFacts* facts = nullptr);

// Temporary files of replace_file are "<name>.tmp.<pid>.<n>". One whose writer
// is no longer running, or older than this, is a leftover of a writer that died.
inline constexpr std::int64_t kStaleTemporarySeconds = 3600;

// A cache folder the plug-in owns, opened without following a link at its last
// element, or none when it is not a folder of this user that no one else may
// write into. Leftover temporary files in it are removed.
UniqueFd open_cache_folder(const std::string& path);

// open_cache_folder after making the folder and its missing parents, and making
// it private (0700) when it is this user's but open to others. 400 says why it
// cannot be used; its mode is then left alone.
Expected<UniqueFd> make_cache_folder(const std::string& path);

// Writes `bytes` to `name` in `folder` through a private (0600) temporary file
// and a rename, so that a reader sees the old file or the new one, whole. The
// rename replaces a link at the name (never its target) and fails on a folder.
// 400 with the system's text on failure; no temporary file is left then.
Error replace_file(int folder, const std::string& name, std::string_view bytes);

}  // namespace velmarin
