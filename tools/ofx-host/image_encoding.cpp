#include "image_encoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"

namespace velmarin::ofxhost {
namespace {

using namespace std::string_view_literals;

[[noreturn]] void refuse_output(const std::filesystem::path& path, std::string_view why) {
  throw HostError(path.string() + ": " + std::string(why) + ".");
}

// Why an existing file of this kind is not replaced; empty for a regular
// file. Renaming over a device or a pipe would take its name from whoever
// uses it, and a folder cannot be renamed over.
std::string_view not_replaceable(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "it is a directory, not a file the image can replace"sv;
  if (S_ISFIFO(mode)) return "it is a named pipe, not a file the image can replace"sv;
  if (S_ISSOCK(mode)) return "it is a socket, not a file the image can replace"sv;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file the image can replace"sv;
  return "it is not a regular file, which alone the image can replace"sv;
}

struct WriteFailure {
  int error;
  std::string_view words;
};

// What stops a file being written, in the words of someone who writes one.
// The file is made in the target's folder, so that the folder's faults are
// the ones to name.
constexpr WriteFailure kWriteFailures[] = {
    {ENOSPC, "the disk is full"sv},
    {EDQUOT, "the disk quota is used up"sv},
    {EROFS, "the folder is read-only"sv},
    {EACCES, "permission to write in the folder is denied"sv},
    {EPERM, "changes in the folder are not permitted"sv},
    {ENOENT, "the folder does not exist"sv},
    {ENOTDIR, "a part of the folder's path is not a folder"sv},
    {EFBIG, "the file would be larger than this process may write"sv},
    {EIO, "the disk reported an input/output error"sv},
    {ENAMETOOLONG, "the file name is too long"sv},
    {ELOOP, "the folder's path has too many symbolic links"sv},
    {EMFILE, "this process has too many files open"sv},
    {ENFILE, "the system has too many files open"sv},
    {ENOMEM, "there is not enough memory to write it"sv},
    {EISDIR, "it is a directory, not a file the image can replace"sv},
    {EBUSY, "it is in use by the system"sv},
};

std::string write_failure(int error) {
  const auto* known = std::ranges::find(kWriteFailures, error, &WriteFailure::error);
  if (known != std::end(kWriteFailures)) return std::string(known->words);
  std::string message = std::generic_category().message(error);
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  return "it cannot be written (" + message + ")";
}

// The new file, removed unless it was renamed into place.
class Temporary {
 public:
  explicit Temporary(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    // Hidden, of this process, and short enough to stay a valid name
    // however long the target's is.
    const std::string name = target.filename().string().substr(0, 128);
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = folder / ("." + name + ".ofx-host-" + std::to_string(getpid()) + "-" + std::to_string(attempt));
      // O_EXCL: never a file or a link that is already there.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) error_ = errno;
    created_ = fd_ >= 0;
  }
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !renamed_) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // Each step below returns false when it fails and keeps its errno for
  // error().
  bool opened() const { return fd_ >= 0; }

  bool write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return failed(errno);
      // A write that takes nothing would repeat for ever.
      if (written == 0) return failed(EIO);
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
  }

  // Some file systems cannot sync and say so with EINVAL; their data is
  // as safe as they make it.
  bool sync() { return ::fsync(fd_) == 0 || errno == EINVAL || failed(errno); }

  // A close interrupted by a signal has still closed the descriptor on
  // Linux; any other failure is a write the file system could not finish.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 || errno == EINTR || failed(errno);
  }

  bool rename_to(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return failed(errno);
    renamed_ = true;
    return true;
  }

  int error() const { return error_; }

 private:
  bool failed(int error) {
    error_ = error;
    return false;
  }

  std::filesystem::path path_;
  int fd_ = -1;
  int error_ = 0;
  bool created_ = false;
  bool renamed_ = false;
};

// The rename itself reaches the disk with the folder. Done after the file
// is in place, so a failure here is not one of the write: the image is
// there, and saying otherwise would be wrong.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool MemorySink::write(const void* data, std::size_t size) noexcept {
  try {
    const std::uint64_t end = at_ + size;
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + at_, data, size);
    at_ = end;
    return true;
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
    return false;
  } catch (const std::length_error&) {
    out_of_memory_ = true;
    return false;
  }
}

std::size_t MemorySink::read(void* out, std::size_t size) noexcept {
  const std::size_t count = at_ < bytes_.size() ? std::min<std::uint64_t>(size, bytes_.size() - at_) : 0;
  if (count > 0) std::memcpy(out, bytes_.data() + at_, count);
  at_ += count;
  return count;
}

void check_output_file(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return;  // none yet, or the write will say why not
  if (const std::string_view why = not_replaceable(status.st_mode); !why.empty()) refuse_output(path, why);
}

void replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  check_output_file(path);
  Temporary file(path);
  if (!file.opened() || !file.write(bytes) || !file.sync() || !file.close() || !file.rename_to(path)) {
    refuse_output(path, write_failure(file.error()));
  }
  sync_folder(path.parent_path());
}

}  // namespace velmarin::ofxhost
