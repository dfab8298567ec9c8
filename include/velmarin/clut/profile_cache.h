#pragma once
// Profiles as GPU tables and their process-wide caches: a camera profile
// (`.clut`, one cube) and a film or print profile (`.mlut`, up to three cubes),
// read from the user's enciphered profile files (velmarin/clut/profile_file.h).
//
//   Expected<std::shared_ptr<CameraProfile>> profile = CameraProfileCache::instance().load(
//       queue, file.get_file_path(), file.get_cache_dir_path(), key, state.input.space, 2);
//   if (!profile) ... profile.error() says why the picture passes through
//   else bind (*profile)->get_transform()->get_texture()
//
// `get` is the same lookup for callers that only need "a profile or none":
// empty means no profile.
//
// Keys: the whole request (queue, path, stream id, stream type, option) and the
// file's size and modification time as found before the lookup, compared field
// by field: a replaced file is read again, and no two requests share a profile
// by accident. A profile is stored only once its tables are built; a failure
// (no key, a missing or damaged file, a table that does not build) stores
// nothing, so the next request reads again. A disk cache that gives images
// which do not build is removed and the document read instead; the disk cache
// is written only from images that built their tables.
//
// Both caches are KeyedCache instances (velmarin/gpu/keyed_cache.h): made once
// per queue, the 16 most recently used queues kept (each held, so a released
// queue's address reused never meets its objects), never destroyed, emptied at
// plug-in unload and by clear(). Any thread may call them; a profile is read
// once even when several threads ask at once.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>

#include "velmarin/clut/profile_file.h"
#include "velmarin/common/error.h"
#include "velmarin/gpu/clut.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/processor/stream_space.h"

namespace velmarin {

struct ProfileKey {
  CommandQueue command_queue;
  std::string path;
  std::string stream_id;
  std::int32_t stream_type;
  std::int32_t option;
  std::uint64_t file_size;
  std::int64_t file_mtime_ns;

  bool operator==(const ProfileKey&) const = default;
  auto fields() const {
    return std::tie(command_queue, path, stream_id, stream_type, option, file_size, file_mtime_ns);
  }
};

class CameraProfile {
 public:
  static constexpr ProfileFormat kFormat = ProfileFormat::clut;

  // `option` is the caller's LUT option, handed to the table as given.
  CameraProfile(CommandQueue command_queue, const StreamSpace& stream, std::int32_t option);

  // Builds the cube from the file's LUT image: 604 when there is none or it is
  // not a square table, the decoder's or the GPU's error otherwise.
  Error load(const XmpProfileFile& file);

  // The profile's cube; empty until a load succeeded.
  std::shared_ptr<CLutTransform> get_transform() const { return transform_; }

 private:
  CommandQueue command_queue_;
  StreamSpace stream_;
  std::int32_t option_;
  std::shared_ptr<CLutTransform> transform_;
};

class FilmProfile {
 public:
  static constexpr ProfileFormat kFormat = ProfileFormat::mlut;
  static constexpr std::size_t kMaxTables = 4;

  FilmProfile(CommandQueue command_queue, CLut::Type lut_type, const StreamSpace& stream, std::int32_t option);

  // One table per LUT image of the file, in order; the first failure is
  // returned at once.
  Error load(const XmpProfileFile& file);

  // Table `index` (the stages ask for 0, 1, 2: under, normal and over
  // exposure); empty when the file had no such image.
  std::shared_ptr<CLutTransform> get_transform(std::size_t index) const {
    return index < kMaxTables ? transforms_[index] : nullptr;
  }

 private:
  CommandQueue command_queue_;
  CLut::Type lut_type_;
  StreamSpace stream_;
  std::int32_t option_;
  std::array<std::shared_ptr<CLutTransform>, kMaxTables> transforms_;
};

template <class Profile>
class ProfileCache {
 public:
  using Key = ProfileKey;

  // The process-wide cache, made on first use and never destroyed.
  static ProfileCache& instance();

  // The profile of the file at `path` for the queue, stream and option, read
  // with `key` (the installed payload key; empty when none is installed) and
  // the disk cache in `cache_folder` (empty: none). The error says why there is
  // none: no file named (602), no such file (602), no key (602), or the
  // reader's or the table's error.
  Expected<std::shared_ptr<Profile>> load(CommandQueue command_queue, const std::string& path,
                                          const std::string& cache_folder, std::span<const std::uint8_t> key,
                                          const StreamSpace& stream, std::int32_t option);

  // load() for callers that need no reason: empty when there is no profile.
  std::shared_ptr<Profile> get(CommandQueue command_queue, const std::string& path, const std::string& cache_folder,
                               std::span<const std::uint8_t> key, const StreamSpace& stream, std::int32_t option) {
    Expected<std::shared_ptr<Profile>> profile = load(command_queue, path, cache_folder, key, stream, option);
    return profile ? *profile : nullptr;
  }

  // Forgets every profile, so that files are read again; profiles already
  // handed out stay usable.
  void clear();

  // How many times a profile was read (document or disk cache); for tests.
  std::uint64_t reads() const { return reads_.load(); }

 private:
  ProfileCache() = default;
  std::atomic<std::uint64_t> reads_{0};
};

using CameraProfileCache = ProfileCache<CameraProfile>;
using FilmProfileCache = ProfileCache<FilmProfile>;

extern template class ProfileCache<CameraProfile>;
extern template class ProfileCache<FilmProfile>;

}  // namespace velmarin
