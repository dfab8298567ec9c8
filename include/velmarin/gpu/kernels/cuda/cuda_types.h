#ifndef VELMARIN_GPU_KERNELS_CUDA_CUDA_TYPES_H
#define VELMARIN_GPU_KERNELS_CUDA_CUDA_TYPES_H
/*
 * The device view of a CUDA texture argument. The CUDA back end's texture
 * storage holds exactly one of these records and the argument encoder copies
 * sizeof(record) bytes of it into the kernel's parameter, so host and device
 * share this one declaration (the host includes this file too; the sizes are
 * checked on both sides).
 *
 *   texture       texture object: normalised coordinates, mirrored addressing;
 *                 linear filtering and float reads for every storage but 32-bit
 *                 unsigned integers (point filtering, element reads). 8- and
 *                 16-bit integers read as normalised floats (code / 255, code / 65535).
 *   surface       surface object over the same array, for reads at integer
 *                 positions and for writes
 *   half_float    the array stores 16-bit floats
 *   format        the storage, one of VLMR_STORAGE_*: how surface bytes
 *                 convert to and from float4 colours
 *   element_size  bytes per texel in the array: 16 float4/uint4, 8 half4/ushort4, 4 uchar4
 */

enum {
  VLMR_STORAGE_HALF = 0,
  VLMR_STORAGE_FLOAT = 1,
  VLMR_STORAGE_UCHAR = 2,
  VLMR_STORAGE_USHORT = 3,
  VLMR_STORAGE_UINT = 4
};

typedef struct {
  unsigned long long texture;
  unsigned long long surface;
  size_t width;
  bool normalized;
  bool half_float;
  unsigned char format;
  size_t element_size;
} VLMR_Texture1d;

typedef struct {
  unsigned long long texture;
  unsigned long long surface;
  size_t width;
  size_t height;
  bool normalized;
  bool half_float;
  unsigned char format;
  size_t element_size;
} VLMR_Texture2d;

typedef struct {
  unsigned long long texture;
  unsigned long long surface;
  size_t width;
  size_t height;
  size_t depth;
  bool normalized;
  bool half_float;
  unsigned char format;
  size_t element_size;
} VLMR_Texture3d;

#if defined(__CUDACC__)
static_assert(sizeof(VLMR_Texture1d) == 40, "VLMR_Texture1d layout");
static_assert(sizeof(VLMR_Texture2d) == 48, "VLMR_Texture2d layout");
static_assert(sizeof(VLMR_Texture3d) == 56, "VLMR_Texture3d layout");
#endif

#endif
