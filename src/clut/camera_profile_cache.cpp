/*
 * Keeps camera profiles in a process-wide KeyedCache keyed by queue, path, stream id and setting.
 * The builder always returns not_found, so get yields null for every request. An empty path
 * returns null without touching the cache. The cache folder and key bytes are accepted but unused.
 */
#include "velmarin/clut/camera_profile_cache.h"

#include "velmarin/gpu/keyed_cache.h"

namespace velmarin {

namespace {
using Profiles = KeyedCache<CameraProfileCache::Key, CameraProfile>;
}  // namespace

CameraProfile::CameraProfile(CommandQueue command_queue, const StreamSpace& stream, std::int32_t setting)
    : command_queue_(command_queue), stream_(stream), setting_(setting) {}

// Function-local static, created on first use. It holds no profiles itself.
CameraProfileCache& CameraProfileCache::instance() {
  static CameraProfileCache cache;
  return cache;
}

std::shared_ptr<CameraProfile> CameraProfileCache::get(CommandQueue command_queue, const std::string& path,
                                                       const std::string&, std::span<const std::uint8_t>,
                                                       const StreamSpace& stream, std::int32_t setting) {
  if (path.empty()) return nullptr;
  const Made<CameraProfile> profile =
      process_wide<Profiles>().get(Key{command_queue, path, stream.id, setting}, []() -> Made<CameraProfile> {
        // No profile file reader exists yet: no profile can be had, whatever is asked.
        return std::unexpected(Error(error_codes::not_found, "profile files cannot be read in this build"));
      });
  // A failed build becomes null, so callers test only the pointer.
  return profile ? *profile : nullptr;
}

// Empties the process-wide Profiles cache shared by every get call.
void CameraProfileCache::clear() { process_wide<Profiles>().clear(); }

}  // namespace velmarin
