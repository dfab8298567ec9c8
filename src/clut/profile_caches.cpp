/*
 * Empties the camera and film profile caches, camera first.
 */
#include "velmarin/clut/profile_caches.h"

#include "velmarin/clut/profile_cache.h"

namespace velmarin {

void clear_profile_caches() {
  CameraProfileCache::instance().clear();
  FilmProfileCache::instance().clear();
}

}  // namespace velmarin
