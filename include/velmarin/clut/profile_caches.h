#pragma once
// The process-wide profile LUT caches as one: what the profile download tool
// changes on disk, every cache forgets.

namespace velmarin {

// Empties the camera profile cache; profiles already handed out stay usable.
// The film profile cache joins here when it exists.
void clear_profile_caches();

}  // namespace velmarin
