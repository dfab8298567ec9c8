#pragma once
// The host record of one colour stream: how frames of a source encoding are
// brought into the working space and back, by a transfer function and a pair
// of 3-D look-up tables. Copying a record copies the table pointers, never the
// tables, which are static data.

#include <cstdint>
#include <string>

#include "velmarin/framework/shaders/shared/stream_parameters.h"
#include "velmarin/math/matrix.h"

namespace velmarin {

// A LUT of the stream: its kernel parameters and the float values it points at
// (size^3 entries of `channels` floats, red fastest). Not owning.
struct LutDescriptor {
  VLMR_LutParameters params{0, 1, 4};
  const float* table = nullptr;
};

struct TransformFunction {
  bool is_identity = true;
  // Carried to the stream kernel, which does not apply them.
  math::float4x4 cs_forward_matrix = math::float4x4::identity();
  math::float4x4 cs_inverse_matrix = math::float4x4::identity();
  struct {
    VLMR_GammaParameters gamma{};
    VLMR_LogParameters log{};
  } cs_params;
};

struct TransformLut {
  bool is_identity = true;
  LutDescriptor forward;  // used in direction VLMR_Forward
  LutDescriptor inverse;  // used in direction VLMR_Inverse
};

// The one-entry table of an identity LUT part: a single RGBA texel.
inline constexpr float kIdentityLutTable[4] = {0.0f, 0.0f, 0.0f, 0.0f};

inline TransformLut make_identity_transform_lut() {
  TransformLut lut;
  lut.is_identity = true;
  lut.forward = {{0, 1, 4}, kIdentityLutTable};
  lut.inverse = {{0, 1, 4}, kIdentityLutTable};
  return lut;
}

struct StreamSpace {
  std::int32_t type = VLMR_ColorSpace;
  // Carried with the record (kernel record, JSON, LUT cache key); no stage acts on it.
  bool expandable = false;
  TransformFunction transform_func;
  TransformLut transform_lut = make_identity_transform_lut();
  std::string id = "rec_709_g22";
  std::string name = "Rec.709";
};

}  // namespace velmarin

namespace velmarin {

// A fresh record with the defaults: "rec_709_g22" / "Rec.709", identity
// transfer function, identity LUT part. Every stream list starts from it.
inline StreamSpace make_default_space() { return StreamSpace{}; }

}  // namespace velmarin
