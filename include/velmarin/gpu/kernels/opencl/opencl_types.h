/*
 * Gives kernel arguments a uint boolean and turns each make_* call into an OpenCL vector literal,
 * so shared code builds vectors the same way under both compilers.
 */
#ifndef VELMARIN_GPU_KERNELS_OPENCL_OPENCL_TYPES_H
#define VELMARIN_GPU_KERNELS_OPENCL_OPENCL_TYPES_H
/* OpenCL C forms of the vector constructors that CUDA provides natively. */

typedef uint vlmr_bool;

/* Each argument is parenthesised, so an expression such as p.x - dx stays whole inside the
   literal. */
#define make_int2(x, y) ((int2)((x), (y)))
#define make_int3(x, y, z) ((int3)((x), (y), (z)))
#define make_int4(x, y, z, w) ((int4)((x), (y), (z), (w)))
#define make_uint2(x, y) ((uint2)((x), (y)))
#define make_uint3(x, y, z) ((uint3)((x), (y), (z)))
#define make_uint4(x, y, z, w) ((uint4)((x), (y), (z), (w)))
#define make_float2(x, y) ((float2)((x), (y)))
#define make_float3(x, y, z) ((float3)((x), (y), (z)))
#define make_float4(x, y, z, w) ((float4)((x), (y), (z), (w)))

#endif
