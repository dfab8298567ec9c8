#pragma once
// The one way a catalogue's `local_path` becomes a file: joined to the user
// container folder and confined to it. The download tool writes Windows-style
// paths ("\LUTs\camera\x.clut"), so '\' reads as '/' and one leading
// separator is dropped; anything that could leave the container is refused.
//
//   if (const auto file = contain_path(user.get_container_dir(), record.local_path)) open(file->file_path);

#include <optional>
#include <string>

namespace velmarin::platform {

struct ContainedPath {
  // The normalised local path, beginning with '/': container + local_path is the file.
  std::string local_path;
  std::string file_path;
};

// Refused (nullopt): an empty container or local path, a NUL byte, a '..'
// segment, a path still absolute after one leading separator is dropped, or
// one whose canonical form (symbolic links followed) lies outside the
// container's. Nothing is opened or created.
std::optional<ContainedPath> contain_path(const std::string& container, const std::string& local_path);

}  // namespace velmarin::platform
