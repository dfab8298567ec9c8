#include "velmarin/clut/camera_profile_cache.h"

namespace velmarin {

CameraProfile::CameraProfile(CommandQueue command_queue, const StreamSpace& stream, std::int32_t setting)
    : command_queue_(command_queue), stream_(stream), setting_(setting) {}

CameraProfileCache& CameraProfileCache::instance() {
  static CameraProfileCache cache;
  return cache;
}

// No profile file reader exists yet: no profile can be had, whatever is asked.
std::shared_ptr<CameraProfile> CameraProfileCache::get(CommandQueue, const std::string&, const std::string&,
                                                       std::span<const std::uint8_t>, const StreamSpace&,
                                                       std::int32_t) {
  return nullptr;
}

}  // namespace velmarin
