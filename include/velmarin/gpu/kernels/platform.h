#ifndef VELMARIN_GPU_KERNELS_PLATFORM_H
#define VELMARIN_GPU_KERNELS_PLATFORM_H
/*
 * The one portability layer of the kernel library: every kernel file compiles
 * as OpenCL C (1.2 subset) and as CUDA C++ through the names defined here.
 *
 *   VLMR_KERNEL               a kernel entry point (extern "C" __global__ in CUDA)
 *   VLMR_FUNC                 a device function; overloadable in both languages
 *   VLMR_CONSTANT             a program-scope constant
 *   VLMR_GLOBAL               the address space of buffer arguments
 *   VLMR_TEXTURE{1,2,3}D_READ / _WRITE   texture parameter types
 *   vlmr_bool                 a boolean kernel argument (uint in OpenCL, bool in CUDA)
 *   make_int2 ... make_float4 vector constructors (no OpenCL vector literals
 *                             and no swizzles in shared code)
 *   make_texel{1,2,3}d(t)     the work item's position and the output's size
 *   texture_size{1,2,3}d(t)   a texture's extents
 *
 * The OpenCL library is preprocessed at build time with __OPENCL_VERSION__ and
 * VLMR_OPENCL defined, so conditionals here are resolved before the runtime
 * compiler sees the text: feature tests of the runtime device cannot be used.
 */

#if defined(VLMR_OPENCL) || defined(__OPENCL_VERSION__)
#include "velmarin/gpu/kernels/opencl/opencl.h"
#include "velmarin/gpu/kernels/opencl/opencl_types.h"
#include "velmarin/gpu/kernels/opencl/cmath.h"
#include "velmarin/gpu/kernels/opencl/common.h"
#elif defined(__CUDACC__)
#include "velmarin/gpu/kernels/cuda/cuda.h"
#include "velmarin/gpu/kernels/cuda/cuda_types.h"
#include "velmarin/gpu/kernels/cuda/cmath.h"
#include "velmarin/gpu/kernels/cuda/common.h"
#else
#error "kernel code compiles as OpenCL C or CUDA C++ only"
#endif

#endif
