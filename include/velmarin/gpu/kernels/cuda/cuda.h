#ifndef VELMARIN_GPU_KERNELS_CUDA_CUDA_H
#define VELMARIN_GPU_KERNELS_CUDA_CUDA_H
/* CUDA C++ spellings of the portability names (see platform.h). */

#include <cuda_fp16.h>

/* Entry points keep their plain names so the module lookup finds them. */
#define VLMR_KERNEL extern "C" __global__ void
#define VLMR_FUNC static __device__ __forceinline__
#define VLMR_CONSTANT static __constant__ const
#define VLMR_GLOBAL

#define VLMR_TEXTURE1D_READ VLMR_Texture1d
#define VLMR_TEXTURE1D_WRITE VLMR_Texture1d
#define VLMR_TEXTURE2D_READ VLMR_Texture2d
#define VLMR_TEXTURE2D_WRITE VLMR_Texture2d
#define VLMR_TEXTURE3D_READ VLMR_Texture3d
#define VLMR_TEXTURE3D_WRITE VLMR_Texture3d

typedef unsigned int uint;
typedef unsigned short ushort;
typedef unsigned char uchar;
typedef bool vlmr_bool;

#endif
