#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_OVERSCAN_PARAMS_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_OVERSCAN_PARAMS_H
/*
 * The parameter block of the gate assembly kernel, shared verbatim by the host
 * and the kernels (OpenCL C and CUDA): 68 bytes of little-endian 32-bit
 * floats, uploaded into a buffer. The offsets are pairs of plain floats, not
 * the compilers' float2, whose 8-byte alignment would pad the block to 72.
 *
 *   offset  field
 *        0  gate.l_offset, gate.r_offset, gate.t_offset, gate.b_offset (x, y each)
 *       32  perforation.l_offset, perforation.r_offset
 *       48  perforation.left_opacity, right_opacity, exposure, pad
 *       64  opacity
 */

typedef struct {
  float x;
  float y;
} overscan_offset_t;

typedef struct {
  overscan_offset_t l_offset;
  overscan_offset_t r_offset;
  overscan_offset_t t_offset;
  overscan_offset_t b_offset;
} gate_t;

typedef struct {
  overscan_offset_t l_offset;
  /* x: where the right strip begins, as a fraction of the assembled width. */
  overscan_offset_t r_offset;
  float left_opacity;
  float right_opacity;
  /* Stops applied to the dark parts of the gate (all of it when >= 0). */
  float exposure;
  float pad;
} perforation_t;

typedef struct {
  gate_t gate;
  perforation_t perforation;
  float opacity;
} overscan_params_t;

#if defined(__OPENCL_C_VERSION__) || defined(__OPENCL_VERSION__)
/* OpenCL C 1.2 has no static_assert: a negative array size stops the build instead. */
typedef char overscan_params_t_is_68_bytes[(sizeof(overscan_params_t) == 68) ? 1 : -1];
typedef char overscan_exposure_at_56[(__builtin_offsetof(overscan_params_t, perforation.exposure) == 56) ? 1 : -1];
typedef char overscan_opacity_at_64[(__builtin_offsetof(overscan_params_t, opacity) == 64) ? 1 : -1];
#elif defined(__cplusplus)
/* The host and CUDA (host and device passes). */
#include <cstddef>
static_assert(sizeof(overscan_offset_t) == 8, "an offset is two floats");
static_assert(sizeof(gate_t) == 32, "gate_t is four offsets");
static_assert(sizeof(perforation_t) == 32, "perforation_t is two offsets and four floats");
static_assert(offsetof(overscan_params_t, perforation) == 32, "the strips follow the gate pieces");
static_assert(offsetof(overscan_params_t, perforation.r_offset) == 40, "the right strip offset is at 40");
static_assert(offsetof(overscan_params_t, perforation.left_opacity) == 48, "the strip opacities are at 48");
static_assert(offsetof(overscan_params_t, perforation.exposure) == 56, "the exposure is at 56");
static_assert(offsetof(overscan_params_t, opacity) == 64, "the opacity is at 64");
static_assert(sizeof(overscan_params_t) == 68, "overscan_params_t is 68 bytes");
#endif

#endif
