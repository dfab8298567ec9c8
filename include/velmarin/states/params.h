#pragma once
// The value records of almost every setting, and the small records that
// several sub-states share.

namespace velmarin {

// A user value and the range it may take.
struct Param {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;

  float get() const { return value; }
};

// A user value in [min, max] and the range [out_min, out_max] a stage maps it
// onto. `min` may lie above `max`: the user range then maps backwards.
struct ScaledParam {
  float value = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
  float out_min = 0.0f;
  float out_max = 0.0f;

  // Linear map of `value` onto [out_min, out_max] in float32, not clamped;
  // `invert` maps from `max` - `value`. A degenerate range (max == min) gives
  // out_min instead of a division by zero.
  // Inline so that the asset catalogues, which sit below the states library,
  // share this one mapping.
  float scaled(bool invert = false) const {
    const float range = max - min;
    if (range == 0.0f) return out_min;
    const float span = out_max - out_min;
    const float t = invert ? (max - value) / range : (value - min) / range;
    return out_min + span * t;
  }
};

// Show a stage's mask instead of the picture.
struct MaskView {
  bool mode = false;
  float level = 1.0f;
};

namespace states {

// The strength of one random time curve.
struct TimeCurve {
  ScaledParam impact;
};

struct Cut {
  float low = 0.0f;
  float high = 0.0f;
};

}  // namespace states
}  // namespace velmarin
