#include "velmarin/common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <system_error>

#include "velmarin/common/format.h"
#include "velmarin/common/text.h"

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

static_assert(kNoFolder == AT_FDCWD);

bool usable_name(const std::string& name) { return !name.empty() && name.find('\0') == std::string::npos; }

bool owned_and_private_to_write(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// O_NOFOLLOW does not hold for "link/": a trailing separator makes the
// system follow the link all the same.
std::string without_trailing_separators(const std::string& path) {
  const std::size_t last = path.find_last_not_of('/');
  return last == std::string::npos ? path.substr(0, 1) : path.substr(0, last + 1);
}

// The writer's process id of a temporary file name "<name>.tmp.<pid>.<n>", or 0.
pid_t temporary_writer(std::string_view name) {
  const std::size_t at = name.rfind(".tmp.");
  if (at == std::string_view::npos) return 0;
  const std::string_view tail = name.substr(at + 5);
  const std::size_t dot = tail.find('.');
  if (dot == std::string_view::npos || dot + 1 == tail.size()) return 0;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(tail.data(), tail.data() + dot, pid);
  if (error != std::errc() || end != tail.data() + dot || pid <= 0) return 0;
  std::uint64_t serial = 0;
  const auto [serial_end, serial_error] = std::from_chars(tail.data() + dot + 1, tail.data() + tail.size(), serial);
  return serial_error == std::errc() && serial_end == tail.data() + tail.size() ? pid : 0;
}

// A writer killed between creating its temporary file and renaming it leaves
// the file for ever; nothing else removes it.
void remove_stale_temporaries(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(entries)) {
    const pid_t writer = temporary_writer(entry->d_name);
    if (writer == 0) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // EPERM: a process of another user runs under that id, which may be the writer.
    const bool writer_gone = ::kill(writer, 0) != 0 && errno == ESRCH;
    // A running process of that id may have taken the id of a writer that
    // died. (A writer in another process-id namespace looks gone: its rename
    // then fails and it writes nothing, which a cache can afford.)
    const bool old = now - info.st_mtime > kStaleTemporarySeconds;
    if (writer_gone || old) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(entries);
}

// The folder at `path` without following a link there, when it is a folder.
UniqueFd open_folder(const std::string& path, struct stat& info) {
  if (!usable_name(path)) return {};
  UniqueFd folder(
      ::open(without_trailing_separators(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder || ::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return folder;
}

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
  if (usable_name(path) && ::access(path.c_str(), to_access_bits(mode)) == 0) {
    return {};
  }
  return Error(error_codes::not_accessible,
               format_error("File %s could not be found or has no certain permissions", path.c_str()));
}

Error create_directories(const std::string& path) {
  if (!usable_name(path)) return system_error(ENOENT);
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

FileKind file_kind(const std::string& name, const OpenRules& rules) {
  if (!usable_name(name)) return FileKind::missing;
  struct stat info {};
  const int follow = rules.links == Links::refuse ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(rules.folder, name.c_str(), &info, follow) != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileKind::missing : FileKind::other;
  return S_ISREG(info.st_mode) ? FileKind::regular : FileKind::other;
}

FileLook look_at_file(const std::string& name) {
  if (!usable_name(name)) return {FileState::missing};
  const std::string looked_at = without_trailing_separators(name);
  struct stat info {};
  if (::lstat(looked_at.c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileLook{FileState::missing} : FileLook{FileState::unreadable, errno};
  switch (info.st_mode & S_IFMT) {
    case S_IFREG:
      if (::access(looked_at.c_str(), R_OK) != 0) return {FileState::unreadable, errno};
      return {FileState::readable};
    case S_IFLNK:
      return {FileState::link};
    case S_IFIFO:
      return {FileState::fifo};
    case S_IFDIR:
      return {FileState::folder};
    case S_IFCHR:
    case S_IFBLK:
      return {FileState::device};
    case S_IFSOCK:
      return {FileState::socket};
  }
  return {FileState::unreadable};
}

std::string file_state_reason(const FileLook& look, const char* what) {
  switch (look.state) {
    case FileState::readable:
      return {};
    case FileState::missing:
      return "does not exist";
    case FileState::link:
      return "is a symbolic link, which the plug-in does not follow";
    case FileState::fifo:
      return format_plain("is a named pipe (FIFO), not a %s", what);
    case FileState::folder:
      return format_plain("is a folder, not a %s", what);
    case FileState::device:
      return format_plain("is a device, not a %s", what);
    case FileState::socket:
      return format_plain("is a socket, not a %s", what);
    case FileState::unreadable: {
      if (look.error == 0) return "cannot be read";
      return "cannot be read: " + lower_first(std::generic_category().message(look.error));
    }
  }
  return "cannot be read";
}

UniqueFd open_regular_file(const std::string& name, const OpenRules& rules, FileFacts* facts) {
  // Looked at first, so that a device is not even opened (opening one may
  // act, as a tape rewinds); checked again on the descriptor, which a swap of
  // the name cannot change.
  if (file_kind(name, rules) != FileKind::regular) return {};
  const int no_follow = rules.links == Links::refuse ? O_NOFOLLOW : 0;
  UniqueFd file(::openat(rules.folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_follow));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return {};
  if (rules.owner_only && !owned_and_private_to_write(info)) return {};
  if (facts != nullptr) {
    facts->size = static_cast<std::uint64_t>(info.st_size);
    facts->mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
  return file;
}

ReadResult read_regular_file(const std::string& name, std::uint64_t limit, std::string& bytes,
                             const OpenRules& rules, FileFacts* facts) {
  bytes.clear();
  FileFacts found;
  const UniqueFd file = open_regular_file(name, rules, &found);
  if (!file) return ReadResult::missing;
  if (found.size > limit) return ReadResult::too_large;
  bytes.resize(static_cast<std::size_t>(found.size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      bytes.clear();
      return ReadResult::missing;
    }
    if (got == 0) break;  // shortened meanwhile
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  if (facts != nullptr) *facts = found;
  return ReadResult::ok;
}

UniqueFd open_cache_folder(const std::string& path) {
  struct stat info {};
  UniqueFd folder = open_folder(path, info);
  if (!folder || !owned_and_private_to_write(info)) return {};
  remove_stale_temporaries(folder.get());
  return folder;
}

Expected<UniqueFd> make_cache_folder(const std::string& path) {
  if (Error error = create_directories(path); error.is_error()) return std::unexpected(error);
  struct stat info {};
  UniqueFd folder = open_folder(path, info);
  if (!folder)
    return std::unexpected(Error(error_codes::exception, "cache folder is a link or not a directory: " + path));
  if (info.st_uid != ::geteuid())
    return std::unexpected(Error(error_codes::exception, "cache folder belongs to another user: " + path));
  // Only a folder of this user, reached without a link, has its mode changed.
  if ((info.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0)
    return std::unexpected(Error(error_codes::exception, "cache folder cannot be made private: " + path));
  remove_stale_temporaries(folder.get());
  return folder;
}

Error replace_file(int folder, const std::string& name, std::string_view bytes) {
  static std::atomic<std::uint64_t> serial{0};
  std::string temporary;
  UniqueFd file;
  // O_EXCL never opens an existing name, link or not; a name left by a process
  // that died with the same id is skipped.
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    temporary = name + ".tmp." + std::to_string(::getpid()) + "." +
                std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
    file = UniqueFd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file && errno != EEXIST) return system_error(errno);
  }
  if (!file) return system_error(EEXIST);
  auto failed = [&](int code) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return system_error(code);
  };
  // The umask may have taken bits of 0600, never added any; this makes it exact.
  if (::fchmod(file.get(), 0600) != 0) return failed(errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed(n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
  if (::close(file.release()) != 0) return failed(errno);
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) return failed(errno);
  return {};
}

}  // namespace velmarin
