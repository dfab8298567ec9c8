#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_STREAM_PARAMETERS_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_STREAM_PARAMETERS_H
/*
 * Records of a colour stream's transfer function and look-up tables, shared
 * verbatim by the host and the kernels (OpenCL C and CUDA). They hold 32-bit
 * scalars only, so their layout is the same in every compiler; the sizes are
 * checked on the host.
 */

#ifndef __OPENCL_VERSION__
typedef unsigned int uint;
#endif

typedef enum {
  VLMR_Pass = -1,
  VLMR_ColorSpace = 0,
  VLMR_Camera = 30
} VLMR_StreamSpace_Type;

/* Gamma curve with a linear toe; applied when `enabled` is set. */
typedef struct {
  uint enabled;
  float base;
  float lin_side_break;
  float lin_side_coeff;
  float lin_side_offset;
  float lin_side_slope;
  float gamma_side_break;
} VLMR_GammaParameters;

/* Log curve with a linear segment below its break; applied when `enabled` is set. */
typedef struct {
  uint enabled;
  float base;
  float log_side_slope;
  float log_side_offset;
  float lin_side_slope;
  float lin_side_offset;
  float lin_side_break;
  float log_side_break;
  float linear_slope;
  float linear_offset;
  float log2_base;
} VLMR_LogParameters;

/* A cube of size^3 entries of `channels` floats, red index fastest. */
typedef struct {
  uint enabled;
  uint size;
  uint channels;
} VLMR_LutParameters;

#if defined(__cplusplus) && !defined(__CUDA_ARCH__)
static_assert(sizeof(VLMR_GammaParameters) == 28, "VLMR_GammaParameters is 7 fields of 4 bytes");
static_assert(sizeof(VLMR_LogParameters) == 44, "VLMR_LogParameters is 11 fields of 4 bytes");
static_assert(sizeof(VLMR_LutParameters) == 12, "VLMR_LutParameters is 3 fields of 4 bytes");
static_assert(sizeof(VLMR_StreamSpace_Type) == 4, "stream types are int-sized");
#endif

#endif
