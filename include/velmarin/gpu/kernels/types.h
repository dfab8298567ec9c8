#ifndef VELMARIN_GPU_KERNELS_TYPES_H
#define VELMARIN_GPU_KERNELS_TYPES_H
/* Kernel-side records and enumerations shared by every kernel. The stream
 * records and VLMR_TransformDirection, which the host uses too, are in
 * velmarin/framework/shaders/shared/stream_parameters.h. */

/* A work item's position and the output's size. */
typedef struct {
  int gid;
  int size;
} Texel1d;

typedef struct {
  int2 gid;
  int2 size;
} Texel2d;

typedef struct {
  int3 gid;
  int3 size;
} Texel3d;

/* Twins of the host's CommandEncoder::Size and ComputeSize. */
typedef struct {
  int width;
  int height;
  int depth;
} Size;

typedef struct {
  Size grid;
  Size block;
  int threads_in_grid;
} ComputeSize;

/* Nine floats, row after row (36 bytes: an OpenCL float3 takes 16, so rows are
 * not stored as float3; make_float3x3 and matrix3x3_mul work on rows). */
typedef union {
  float entries[9];
  float entries2[3][3];
  struct {
    float m11, m12, m13;
    float m21, m22, m23;
    float m31, m32, m33;
  };
} float3x3;

typedef enum {
  VLMR_ADDRESS_CLAMP = 0,
  VLMR_ADDRESS_BORDER = 1,
  VLMR_ADDRESS_WRAP = 2
} VLMR_EdgeMode;

typedef enum {
  VLMR_Normal = 0,
  VLMR_Luminosity = 1,
  VLMR_Color = 2,
  VLMR_Mix = 3,
  VLMR_Overlay = 4,
  VLMR_Min = 5,
  VLMR_Max = 6,
  VLMR_Add = 7,
  VLMR_Subtract = 8
} VLMR_BlendingMode;

typedef enum {
  VLMR_Bilinear = 0,
  VLMR_Bicubic = 1,
  VLMR_Smooth_Bicubic = 2,
  VLMR_BoxAverage = 3
} VLMR_InterpolationMode;

typedef enum {
  VLMR_log_linear = 0,
  VLMR_pow_linear = 1
} VLMR_TransformType;

#endif
