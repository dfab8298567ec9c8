#ifndef VELMARIN_GPU_KERNELS_OPENCL_CMATH_H
#define VELMARIN_GPU_KERNELS_OPENCL_CMATH_H
/* The C maths names that CUDA offers for floats, mapped onto OpenCL built-ins
 * for scalars and vectors, so shared code writes powf, fminf, ... everywhere. */

#define VLMR_UNARY_SHIM(name, builtin)                      \
  VLMR_FUNC float name(float x) { return builtin(x); }      \
  VLMR_FUNC float2 name(float2 x) { return builtin(x); }    \
  VLMR_FUNC float3 name(float3 x) { return builtin(x); }    \
  VLMR_FUNC float4 name(float4 x) { return builtin(x); }

#define VLMR_BINARY_SHIM(name, builtin)                                  \
  VLMR_FUNC float name(float x, float y) { return builtin(x, y); }       \
  VLMR_FUNC float2 name(float2 x, float2 y) { return builtin(x, y); }    \
  VLMR_FUNC float3 name(float3 x, float3 y) { return builtin(x, y); }    \
  VLMR_FUNC float4 name(float4 x, float4 y) { return builtin(x, y); }

VLMR_UNARY_SHIM(log2f, log2)
VLMR_UNARY_SHIM(exp2f, exp2)
VLMR_UNARY_SHIM(log10f, log10)
VLMR_UNARY_SHIM(floorf, floor)
VLMR_UNARY_SHIM(fabsf, fabs)
VLMR_UNARY_SHIM(sqrtf, sqrt)
VLMR_UNARY_SHIM(expf, exp)
VLMR_UNARY_SHIM(logf, log)
VLMR_BINARY_SHIM(powf, pow)
VLMR_BINARY_SHIM(fmodf, fmod)
VLMR_BINARY_SHIM(fminf, fmin)
VLMR_BINARY_SHIM(fmaxf, fmax)

#undef VLMR_UNARY_SHIM
#undef VLMR_BINARY_SHIM

/* The sines of two float4 in place, in one eight-lane call: lane by lane the
 * scalar sine, at about the cost of one four-lane call on these devices. */
VLMR_FUNC void vlmr_sin4x2(float4* a, float4* b) {
  const float8 s = sin((float8)(*a, *b));
  *a = s.s0123;
  *b = s.s4567;
}

/* exp2(y log2 x) for four float4 in place, each function in one sixteen-lane
 * call: the base is taken as it comes (the caller floors it). */
VLMR_FUNC void vlmr_exp2_log2_4x4(float4* x, float4 y) {
  const float16 s = exp2((float16)(y, y, y, y) * log2((float16)(x[0], x[1], x[2], x[3])));
  x[0] = s.s0123;
  x[1] = s.s4567;
  x[2] = s.s89ab;
  x[3] = s.scdef;
}

/* exp2(y log2 x) for two float4 in place, each function in one eight-lane
 * call: the base is taken as it comes (the caller floors it). */
VLMR_FUNC void vlmr_exp2_log2_4x2(float4* a, float4 ya, float4* b, float4 yb) {
  const float8 s = exp2((float8)(ya, yb) * log2((float8)(*a, *b)));
  *a = s.s0123;
  *b = s.s4567;
}

#endif
