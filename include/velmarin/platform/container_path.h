#pragma once
// The one way a catalogue's `local_path` becomes a file: joined to the user
// container folder and confined to it. The download tool writes Windows-style
// paths ("\LUTs\camera\x.clut"), so '\' reads as '/' and one leading
// separator is dropped; anything that could leave the container is refused.
// A profile's file must also lie in its kind's folder and be a readable
// regular file, which is looked at without following a link there.
//
//   if (const auto file = contain_path(user.get_container_dir(), record.local_path)) open(file->file_path);
//   const auto profile = contain_profile_file(container, user.get_film_lut_dir(true), record.local_path);
//   if (!profile) say(profile.error());  // why, as a PathRefusal and what lies at the name

#include <expected>
#include <string>

#include "velmarin/common/files.h"

namespace velmarin::platform {

struct ContainedPath {
  // The normalised local path, beginning with '/': container + local_path is the file.
  std::string local_path;
  std::string file_path;
};

// Why a local path names no file of the container.
enum class PathRefusal {
  empty,           // nothing, or only a separator
  malformed,       // a NUL byte
  no_container,    // the user's container folder is not known
  absolute,        // still absolute after one separator is dropped; for a profile file also a leading
                   // separator that does not lead into the kind's folder: a path of the machine
  parent_segment,  // a '..' segment, even one that would come back inside
  outside_folder,  // a profile file's path without a leading separator that does not lead into its folder
  outside,         // a link leads out of the container
  unresolvable,    // its canonical form cannot be had (a link loop, a folder that cannot be searched)
  file,            // the path is sound, but what lies there is no readable regular file (see FileLook)
};

// The contained path, or why there is none: the canonical form of the file
// (symbolic links followed) must lie inside the container's. Nothing is
// opened or created.
std::expected<ContainedPath, PathRefusal> contain_path(const std::string& container, const std::string& local_path);

struct ProfileFileRefusal {
  PathRefusal reason = PathRefusal::empty;
  FileLook file;  // what lies at the name, when the reason is `file`
};

// A profile's file: its path must lead into `folder` (the kind's folder
// within the container, "/LUTs/film"), have no '..' segment, and name a
// readable regular file. Links among the folders above the file are followed
// and must stay inside the container; a link at the file itself is refused,
// never followed (look_at_file). Nothing is opened or created.
std::expected<ContainedPath, ProfileFileRefusal> contain_profile_file(const std::string& container,
                                                                      const std::string& folder,
                                                                      const std::string& local_path);

}  // namespace velmarin::platform
