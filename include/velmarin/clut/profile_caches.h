#pragma once
// The process-wide profile LUT caches as one: what the profile download tool
// changes on disk, every cache forgets.

namespace velmarin {

// Empties the camera and the film profile caches; profiles already handed out
// stay usable.
void clear_profile_caches();

}  // namespace velmarin
