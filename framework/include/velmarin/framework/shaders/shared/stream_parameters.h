#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_STREAM_PARAMETERS_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_STREAM_PARAMETERS_H
/*
 * Records of a colour stream's transfer function and look-up tables, shared
 * verbatim by the host and the kernels (OpenCL C and CUDA). They hold 32-bit
 * scalars only, so their layout is the same in every compiler; the sizes are
 * checked on the host.
 */

/* OpenCL C compilers define __OPENCL_C_VERSION__; runtimes may define only __OPENCL_VERSION__. */
#if defined(__OPENCL_C_VERSION__) || defined(__OPENCL_VERSION__)
#define VLMR_STREAM_OPENCL 1
#else
typedef unsigned int uint;
#endif

/* The direction of a stream transform: forward from the working space into
 * the stream's encoding, inverse from the encoding into the working space. */
typedef enum {
  VLMR_Forward = 0,
  VLMR_Inverse = 1,
  VLMR_None = 2
} VLMR_TransformDirection;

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

/*
 * The kernel form of a colour stream: the host record's fields without its id,
 * name and table pointers, in the same order. Booleans cross as 4-byte uint in
 * OpenCL and as 1-byte bool in CUDA, and the transfer function is packed, so
 * the record is 240 bytes in OpenCL (transfer function at offset 8, LUT part
 * at 212) and 236 bytes in CUDA (transfer function at 5, LUT part at 208).
 * No kernel takes the whole record; the stream transform passes its parts.
 */
#ifdef VLMR_STREAM_OPENCL
typedef uint VLMR_StreamBool;
#define VLMR_STREAM_INLINE static inline
#elif defined(__CUDACC__)
typedef bool VLMR_StreamBool;
#define VLMR_STREAM_INLINE static inline __host__ __device__
#else
typedef bool VLMR_StreamBool;
#define VLMR_STREAM_INLINE static inline
#endif

/* A 4x4 matrix, row after row. */
typedef struct {
  float m[16];
} VLMR_Matrix4x4;

typedef struct {
  VLMR_GammaParameters gamma;
  VLMR_LogParameters log;
} VLMR_StreamCurves;

typedef struct __attribute__((packed)) {
  VLMR_StreamBool is_identity;
  VLMR_Matrix4x4 cs_forward_matrix;
  VLMR_Matrix4x4 cs_inverse_matrix;
  VLMR_StreamCurves cs_params;
} VLMR_TransformFunction;

typedef struct {
  VLMR_StreamBool is_identity;
  VLMR_LutParameters forward;
  VLMR_LutParameters inverse;
} VLMR_TransformLut;

typedef struct {
  int type; /* a VLMR_StreamSpace_Type */
  VLMR_StreamBool expandable;
  VLMR_TransformFunction transform_func;
  VLMR_TransformLut transform_lut;
} VLMR_StreamSpace;

/* Identity records matching the host defaults. */
VLMR_STREAM_INLINE VLMR_Matrix4x4 VLMR_identity_matrix(void) {
  VLMR_Matrix4x4 matrix;
  for (int i = 0; i < 16; ++i) matrix.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return matrix;
}

VLMR_STREAM_INLINE VLMR_TransformFunction VLMR_identity_transform_function(void) {
  VLMR_TransformFunction function;
  function.is_identity = 1;
  function.cs_forward_matrix = VLMR_identity_matrix();
  function.cs_inverse_matrix = VLMR_identity_matrix();
  const VLMR_GammaParameters no_gamma = {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const VLMR_LogParameters no_log = {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  function.cs_params.gamma = no_gamma;
  function.cs_params.log = no_log;
  return function;
}

VLMR_STREAM_INLINE VLMR_TransformLut VLMR_identity_transform_lut(void) {
  VLMR_TransformLut lut;
  const VLMR_LutParameters part = {0, 1, 4};
  lut.is_identity = 1;
  lut.forward = part;
  lut.inverse = part;
  return lut;
}

#undef VLMR_STREAM_INLINE

#ifdef VLMR_STREAM_OPENCL
/* OpenCL C 1.2 has no static_assert: a negative array size stops the build instead. */
typedef char VLMR_StreamSpace_is_240_bytes[(sizeof(VLMR_StreamSpace) == 240) ? 1 : -1];
typedef char VLMR_TransformLut_at_212[(__builtin_offsetof(VLMR_StreamSpace, transform_lut) == 212) ? 1 : -1];
#endif

#if defined(__cplusplus) && !defined(__CUDA_ARCH__)
#include <cstddef>
static_assert(sizeof(VLMR_GammaParameters) == 28, "VLMR_GammaParameters is 7 fields of 4 bytes");
static_assert(sizeof(VLMR_LogParameters) == 44, "VLMR_LogParameters is 11 fields of 4 bytes");
static_assert(sizeof(VLMR_LutParameters) == 12, "VLMR_LutParameters is 3 fields of 4 bytes");
static_assert(sizeof(VLMR_StreamSpace_Type) == 4, "stream types are int-sized");
static_assert(sizeof(VLMR_TransformDirection) == 4, "directions are int-sized");
static_assert(sizeof(VLMR_Matrix4x4) == 64, "a 4x4 matrix is 16 floats");
/* The host and CUDA share the 1-byte bool layout. */
static_assert(sizeof(VLMR_TransformFunction) == 201, "the transfer function is packed");
static_assert(sizeof(VLMR_TransformLut) == 28, "the LUT part is a flag and two LUT records");
static_assert(offsetof(VLMR_StreamSpace, transform_func) == 5, "the transfer function follows the flag unpadded");
static_assert(offsetof(VLMR_StreamSpace, transform_lut) == 208, "the LUT part is 4-byte aligned");
static_assert(sizeof(VLMR_StreamSpace) == 236, "VLMR_StreamSpace is 236 bytes with 1-byte booleans");
#endif

#endif
