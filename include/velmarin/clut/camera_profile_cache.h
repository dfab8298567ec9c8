#pragma once
// Camera profiles and their process-wide cache: the LUT that carries a camera's
// encoding into the working space, read from the user's enciphered profile
// files.
//
//   std::shared_ptr<CameraProfile> profile = CameraProfileCache::instance().get(
//       queue, file.get_file_path(), file.get_cache_dir_path(), key, state.input.space, 2);
//   if (profile && profile->get_transform()) ... bind profile->get_transform()->get_texture()
//
// The cache swallows its failures: an empty answer means "no profile", and the
// camera stage then passes the picture through. Reading profile files is not
// part of this build yet, so every answer is empty.
//
// Keys: the whole request (queue, file path, stream id, setting), compared
// field by field, so two files never share a profile. A cache of GPU objects
// (velmarin/gpu/keyed_cache.h): kept for the 16 most recently used queues,
// emptied when the plug-in is unloaded and by clear().

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>

#include "velmarin/gpu/clut.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/processor/stream_space.h"

namespace velmarin {

class CameraProfile {
 public:
  // `setting` is the caller's LUT option, kept as given.
  CameraProfile(CommandQueue command_queue, const StreamSpace& stream, std::int32_t setting);

  // The profile's cube; empty when loading produced none.
  std::shared_ptr<CLutTransform> get_transform() const { return transform_; }

 private:
  CommandQueue command_queue_;
  StreamSpace stream_;
  std::int32_t setting_;
  std::shared_ptr<CLutTransform> transform_;
};

class CameraProfileCache {
 public:
  struct Key {
    CommandQueue command_queue;
    std::string path;
    std::string stream_id;
    std::int32_t setting;

    bool operator==(const Key&) const = default;
    auto fields() const { return std::tie(command_queue, path, stream_id, setting); }
  };

  // The process-wide cache, made on first use.
  static CameraProfileCache& instance();

  // The profile of the file at `path` for the queue, stream and setting; empty
  // when the path is empty, when the file cannot be read or deciphered with
  // `key` (32 bytes; empty when no key is installed), or when loading fails.
  std::shared_ptr<CameraProfile> get(CommandQueue command_queue, const std::string& path,
                                     const std::string& cache_folder, std::span<const std::uint8_t> key,
                                     const StreamSpace& stream, std::int32_t setting);

  // Forgets every profile, so that files are read again; profiles already
  // handed out stay usable.
  void clear();

 private:
  CameraProfileCache() = default;
};

}  // namespace velmarin
