#pragma once
// The one way a catalogue's `local_path` becomes a file: joined to the user
// container folder and confined to it. The download tool writes Windows-style
// paths ("\LUTs\camera\x.clut"), so '\' reads as '/' and one leading
// separator is dropped; anything that could leave the container is refused.
//
//   if (const auto file = contain_path(user.get_container_dir(), record.local_path)) open(file->file_path);

#include <expected>
#include <string>

namespace velmarin::platform {

struct ContainedPath {
  // The normalised local path, beginning with '/': container + local_path is the file.
  std::string local_path;
  std::string file_path;
};

// Why a local path names no file of the container.
enum class PathRefusal {
  empty,         // nothing, or only a separator
  malformed,     // a NUL byte
  outside,       // a '..' segment, still absolute after one separator is dropped, a link out, or no container
  unresolvable,  // its canonical form cannot be had (a link loop, a folder that cannot be searched)
};

// The contained path, or why there is none: the canonical form of the file
// (symbolic links followed) must lie inside the container's. Nothing is
// opened or created.
std::expected<ContainedPath, PathRefusal> contain_path(const std::string& container, const std::string& local_path);

}  // namespace velmarin::platform
