/*
 * Reinterprets a 32-bit pattern as the other type without numeric conversion, so 0x3F800000
 * becomes 1.0f and back; an OpenCL build maps to as_float and as_uint, any other build to the CUDA
 * intrinsics.
 */
#ifndef VELMARIN_GPU_KERNELS_TYPE_CAST_H
#define VELMARIN_GPU_KERNELS_TYPE_CAST_H
/* Bit reinterpretation between uint and float, scalar and vector. */

#if defined(VLMR_OPENCL) || defined(__OPENCL_VERSION__)
VLMR_FUNC float uint_as_float(uint v) { return as_float(v); }
VLMR_FUNC uint float_as_uint(float v) { return as_uint(v); }
#else
VLMR_FUNC float uint_as_float(uint v) { return __uint_as_float(v); }
VLMR_FUNC uint float_as_uint(float v) { return __float_as_uint(v); }
#endif

/* The vector overloads apply the scalar cast to each component in turn, so every lane keeps its
   bits. */
VLMR_FUNC float2 uint_as_float(uint2 v) { return make_float2(uint_as_float(v.x), uint_as_float(v.y)); }
VLMR_FUNC float3 uint_as_float(uint3 v) {
  return make_float3(uint_as_float(v.x), uint_as_float(v.y), uint_as_float(v.z));
}
VLMR_FUNC float4 uint_as_float(uint4 v) {
  return make_float4(uint_as_float(v.x), uint_as_float(v.y), uint_as_float(v.z), uint_as_float(v.w));
}
VLMR_FUNC uint2 float_as_uint(float2 v) { return make_uint2(float_as_uint(v.x), float_as_uint(v.y)); }
VLMR_FUNC uint3 float_as_uint(float3 v) {
  return make_uint3(float_as_uint(v.x), float_as_uint(v.y), float_as_uint(v.z));
}
VLMR_FUNC uint4 float_as_uint(float4 v) {
  return make_uint4(float_as_uint(v.x), float_as_uint(v.y), float_as_uint(v.z), float_as_uint(v.w));
}

#endif
