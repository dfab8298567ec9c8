/*
 * Maps a ScaledParam's value linearly from [min, max] onto [out_min, out_max], optionally
 * inverted.
 */
#include "velmarin/states/params.h"

namespace velmarin {

float ScaledParam::scaled(bool invert) const {
  const float range = max - min;
  if (range == 0.0f) return out_min;
  const float span = out_max - out_min;
  const float t = invert ? (max - value) / range : (value - min) / range;
  return out_min + span * t;
}

}  // namespace velmarin
