#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_PATCH_PARAMETERS_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_PATCH_PARAMETERS_H
/*
 * The placement record of one damage sprite, handed to the patch kernels in a
 * buffer of its own. Shared verbatim by the host and the kernels.
 *
 * Pairs are float arrays, not float2, so that nothing is aligned to 8 bytes.
 * The five flags cross as 1-byte bool in CUDA (76 bytes with three bytes of
 * padding at the end) and as 4-byte uint in OpenCL (88 bytes, flags at 68,
 * 72, 76, 80 and 84). The host keeps the CUDA form and writes the OpenCL one
 * from it (patch_params_cl_t below) when its encoder sends 4-byte bools.
 */

#if defined(__OPENCL_C_VERSION__) || defined(__OPENCL_VERSION__)
typedef uint VLMR_PatchBool;
#else
typedef bool VLMR_PatchBool;
#endif

typedef struct {
  float position[2];  /* sprite centre, fractions of the frame's width and height */
  float scale[2];
  float viewport_scale; /* frame extent over the damage type's reference extent */
  float angle;          /* radians */
  float warp[9];        /* perspective matrix, element 3 x column + row */
  float opacity;
  float chromaticity;
  VLMR_PatchBool flip_vertical;
  VLMR_PatchBool flip_horizontal;
  VLMR_PatchBool inverse; /* drawn as a negative */
  VLMR_PatchBool overlay;   /* always 0 */
  VLMR_PatchBool mask_mode; /* always 0 */
} patch_params_t;

#if defined(__OPENCL_C_VERSION__) || defined(__OPENCL_VERSION__)
/* OpenCL C 1.2 has no static_assert: a negative array size stops the build instead. */
typedef char patch_params_t_is_88_bytes[(sizeof(patch_params_t) == 88) ? 1 : -1];
typedef char patch_params_t_flags_at_68[(__builtin_offsetof(patch_params_t, flip_vertical) == 68) ? 1 : -1];
#elif defined(__CUDACC__)
static_assert(sizeof(patch_params_t) == 76, "the CUDA patch record is 76 bytes");
#endif

#if defined(__cplusplus) && !defined(__CUDA_ARCH__) && !defined(__CUDACC__)
#include <cstddef>
#include <cstdint>

/* The OpenCL wire form of patch_params_t. */
typedef struct {
  float position[2];
  float scale[2];
  float viewport_scale;
  float angle;
  float warp[9];
  float opacity;
  float chromaticity;
  std::uint32_t flip_vertical;
  std::uint32_t flip_horizontal;
  std::uint32_t inverse;
  std::uint32_t overlay;
  std::uint32_t mask_mode;
} patch_params_cl_t;

static_assert(sizeof(patch_params_t) == 76, "the CUDA patch record is 76 bytes");
static_assert(offsetof(patch_params_t, opacity) == 60, "opacity follows the nine warp floats");
static_assert(offsetof(patch_params_t, flip_vertical) == 68, "the flags follow chromaticity");
static_assert(offsetof(patch_params_t, mask_mode) == 72, "one byte per flag");
static_assert(sizeof(patch_params_cl_t) == 88, "the OpenCL patch record is 88 bytes");
static_assert(offsetof(patch_params_cl_t, flip_vertical) == 68, "the flags follow chromaticity");
static_assert(offsetof(patch_params_cl_t, mask_mode) == 84, "four bytes per flag");
#endif

#endif
