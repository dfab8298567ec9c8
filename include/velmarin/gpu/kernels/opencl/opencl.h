#ifndef VELMARIN_GPU_KERNELS_OPENCL_OPENCL_H
#define VELMARIN_GPU_KERNELS_OPENCL_OPENCL_H
/* OpenCL C spellings of the portability names (see platform.h). */

/* 3-D look-up tables are written by kernels. */
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable

#define VLMR_KERNEL __kernel void
/* OpenCL C overloads user functions only with this attribute; `static` keeps
 * every helper private to the program. */
#define VLMR_FUNC static inline __attribute__((overloadable))
#define VLMR_CONSTANT __constant
#define VLMR_GLOBAL __global

#define VLMR_TEXTURE1D_READ __read_only image1d_t
#define VLMR_TEXTURE1D_WRITE __write_only image1d_t
#define VLMR_TEXTURE2D_READ __read_only image2d_t
#define VLMR_TEXTURE2D_WRITE __write_only image2d_t
#define VLMR_TEXTURE3D_READ __read_only image3d_t
#define VLMR_TEXTURE3D_WRITE __write_only image3d_t

#endif
