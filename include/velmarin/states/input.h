#pragma once
// Input sub-states: the colour stream of the source, the camera profile and
// exposure, white balance, colour-fringe reduction and the developer.

#include <cstdint>
#include <string>

#include "velmarin/processor/stream_space.h"
#include "velmarin/states/params.h"

namespace velmarin::states {

// A reference from the State to a profile LUT file, filled by the profile
// resolution. The file's full path is `storage_dir_path` followed by `local_path`.
struct CLutFile {
  std::string id;
  bool is_exist = false;
  bool normalize = true;
  // FNV-1a of `id`, set together with it; all bits set while unresolved.
  std::uint64_t id_hash = UINT64_MAX;
  std::string local_path;
  std::string cache_dir_path;
  std::string storage_dir_path;

  // The LUT file: the storage folder followed by the local path; empty unless
  // both are set (the folder alone would name a directory, not a file).
  std::string get_file_path() const {
    return storage_dir_path.empty() || local_path.empty() ? std::string() : storage_dir_path + local_path;
  }
  std::string get_cache_dir_path() const { return cache_dir_path; }
};

struct Camera {
  // Exposure compensation before the camera profile, in stops.
  struct Exposure {
    bool enabled = true;
    float compensation = 0.0f;
    float min = -3.0f;
    float max = 3.0f;
    // Steps per stop of the compensation parameter: the Input group stores its
    // parameter's value divided by this.
    float delim = 4.0f;
  };

  bool include = true;
  bool enabled = true;
  CLutFile profile;
  Exposure exposure;
};

struct WhiteBalance {
  ScaledParam temperature{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
  ScaledParam tint{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
};

struct CAReduction {
  bool include = true;
  bool enabled = false;
  // Working height in lines: the masks are computed on a copy reduced to at
  // most this many lines.
  float basic_size = 720.0f;
  ScaledParam amount{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam details{50.0f, 0.0f, 100.0f, 0.0f, 6.0f};
};

struct Developer {
  bool include = true;
  bool enabled = false;
  ScaledParam contrast{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
  ScaledParam midtone_point{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
  ScaledParam color_contrast{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam color_boost{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
};

struct Input {
  bool include = true;
  // Exposure compensation with the developer controls, and white balance.
  bool enabled = false;
  // The instance's computation precision is "half".
  bool precision_half = true;
  // The conversion into the working space may run (it runs only when a tool needs it).
  bool space_active = true;
  StreamSpace space = make_default_space();
  // The stream list's default record; when nothing is enabled and `space` has
  // its id, there is nothing to convert.
  StreamSpace default_space = make_default_space();
  Camera camera;
  WhiteBalance wb;
  CAReduction ca_reduction;
  Developer developer;
};

}  // namespace velmarin::states
