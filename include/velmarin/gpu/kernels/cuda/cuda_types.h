#ifndef VELMARIN_GPU_KERNELS_CUDA_CUDA_TYPES_H
#define VELMARIN_GPU_KERNELS_CUDA_CUDA_TYPES_H
/*
 * The device view of a CUDA texture argument. The CUDA back end binds a
 * texture by the address of a record laid out exactly like these (its texture
 * holder's storage object without a vtable in front), and the launch copies
 * sizeof(record) bytes from there into the kernel's parameter.
 *
 *   texture   texture object: normalised coordinates, mirrored addressing,
 *             linear filtering for float data (point for 16-bit storage)
 *   surface   surface object over the same array, for integer reads and writes
 *   half_float  the array stores 16-bit floats (ushort4 bit patterns)
 *   element_size  bytes per texel in the array: 16 float4/uint4, 8 ushort4, 4 uchar4
 */

typedef struct {
  unsigned long long texture;
  unsigned long long surface;
  size_t width;
  bool normalized;
} VLMR_Texture1d;

typedef struct {
  unsigned long long texture;
  unsigned long long surface;
  size_t width;
  size_t height;
  bool normalized;
  bool half_float;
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
  size_t element_size;
} VLMR_Texture3d;

#endif
