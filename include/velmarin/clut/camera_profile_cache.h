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

#include <cstdint>
#include <memory>
#include <span>
#include <string>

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
  // The process-wide cache, made on first use.
  static CameraProfileCache& instance();

  // The profile of the file at `path` for the queue, stream and setting; empty
  // when the path is empty, when the file cannot be read or deciphered with
  // `key` (32 bytes; empty when no key is installed), or when loading fails.
  std::shared_ptr<CameraProfile> get(CommandQueue command_queue, const std::string& path,
                                     const std::string& cache_folder, std::span<const std::uint8_t> key,
                                     const StreamSpace& stream, std::int32_t setting);

 private:
  CameraProfileCache() = default;
};

}  // namespace velmarin
