#include "velmarin/clut/profile_caches.h"

#include "velmarin/clut/camera_profile_cache.h"

namespace velmarin {

void clear_profile_caches() { CameraProfileCache::instance().clear(); }

}  // namespace velmarin
