#ifndef VELMARIN_GPU_KERNELS_CMATH_H
#define VELMARIN_GPU_KERNELS_CMATH_H
/* Conversions and small maths shared by the kernels. */

/* ---- conversions ---- */

VLMR_FUNC float2 to_float2(float s) { return make_float2(s, s); }
VLMR_FUNC float2 to_float2(float3 v) { return make_float2(v.x, v.y); }
VLMR_FUNC float2 to_float2(float4 v) { return make_float2(v.x, v.y); }
VLMR_FUNC float2 to_float2(int2 v) { return make_float2((float)v.x, (float)v.y); }
VLMR_FUNC float2 to_float2(uint2 v) { return make_float2((float)v.x, (float)v.y); }

VLMR_FUNC float3 to_float3(float s) { return make_float3(s, s, s); }
VLMR_FUNC float3 to_float3(float4 v) { return make_float3(v.x, v.y, v.z); }
VLMR_FUNC float3 to_float3(int3 v) { return make_float3((float)v.x, (float)v.y, (float)v.z); }
VLMR_FUNC float3 to_float3(uint3 v) { return make_float3((float)v.x, (float)v.y, (float)v.z); }

VLMR_FUNC float4 to_float4(float s) { return make_float4(s, s, s, s); }
VLMR_FUNC float4 to_float4(float3 v, float w) { return make_float4(v.x, v.y, v.z, w); }
VLMR_FUNC float4 to_float4(int4 v) { return make_float4((float)v.x, (float)v.y, (float)v.z, (float)v.w); }
VLMR_FUNC float4 to_float4(uint4 v) { return make_float4((float)v.x, (float)v.y, (float)v.z, (float)v.w); }

VLMR_FUNC int2 to_int2(int s) { return make_int2(s, s); }
VLMR_FUNC int2 to_int2(float2 v) { return make_int2((int)v.x, (int)v.y); }
VLMR_FUNC int2 to_int2(uint2 v) { return make_int2((int)v.x, (int)v.y); }
VLMR_FUNC int3 to_int3(int s) { return make_int3(s, s, s); }
VLMR_FUNC int3 to_int3(float3 v) { return make_int3((int)v.x, (int)v.y, (int)v.z); }
VLMR_FUNC int3 to_int3(uint3 v) { return make_int3((int)v.x, (int)v.y, (int)v.z); }
VLMR_FUNC int4 to_int4(int s) { return make_int4(s, s, s, s); }
VLMR_FUNC int4 to_int4(float4 v) { return make_int4((int)v.x, (int)v.y, (int)v.z, (int)v.w); }
VLMR_FUNC int4 to_int4(uint4 v) { return make_int4((int)v.x, (int)v.y, (int)v.z, (int)v.w); }

VLMR_FUNC uint2 to_uint2(uint s) { return make_uint2(s, s); }
VLMR_FUNC uint2 to_uint2(float2 v) { return make_uint2((uint)v.x, (uint)v.y); }
VLMR_FUNC uint2 to_uint2(int2 v) { return make_uint2((uint)v.x, (uint)v.y); }
VLMR_FUNC uint3 to_uint3(uint s) { return make_uint3(s, s, s); }
VLMR_FUNC uint3 to_uint3(float3 v) { return make_uint3((uint)v.x, (uint)v.y, (uint)v.z); }
VLMR_FUNC uint3 to_uint3(int3 v) { return make_uint3((uint)v.x, (uint)v.y, (uint)v.z); }
VLMR_FUNC uint4 to_uint4(uint s) { return make_uint4(s, s, s, s); }
VLMR_FUNC uint4 to_uint4(float4 v) { return make_uint4((uint)v.x, (uint)v.y, (uint)v.z, (uint)v.w); }
VLMR_FUNC uint4 to_uint4(int4 v) { return make_uint4((uint)v.x, (uint)v.y, (uint)v.z, (uint)v.w); }

VLMR_FUNC float3x3 make_float3x3(float3 row0, float3 row1, float3 row2) {
  float3x3 m;
  m.m11 = row0.x; m.m12 = row0.y; m.m13 = row0.z;
  m.m21 = row1.x; m.m22 = row1.y; m.m23 = row1.z;
  m.m31 = row2.x; m.m32 = row2.y; m.m33 = row2.z;
  return m;
}

/* ---- component-wise maths ---- */

VLMR_FUNC float fracf(float v) { return v - floorf(v); }
VLMR_FUNC float2 fracf(float2 v) { return v - floorf(v); }
VLMR_FUNC float3 fracf(float3 v) { return v - floorf(v); }
VLMR_FUNC float4 fracf(float4 v) { return v - floorf(v); }
VLMR_FUNC float fract(float v) { return fracf(v); }
VLMR_FUNC float2 fract(float2 v) { return fracf(v); }
VLMR_FUNC float3 fract(float3 v) { return fracf(v); }
VLMR_FUNC float4 fract(float4 v) { return fracf(v); }

VLMR_FUNC float lerp(float a, float b, float t) { return a + t * (b - a); }
VLMR_FUNC float2 lerp(float2 a, float2 b, float t) { return a + t * (b - a); }
VLMR_FUNC float3 lerp(float3 a, float3 b, float t) { return a + t * (b - a); }
VLMR_FUNC float4 lerp(float4 a, float4 b, float t) { return a + t * (b - a); }

VLMR_FUNC float3 abs(float3 v) { return fabsf(v); }

VLMR_FUNC float3 reflect(float3 i, float3 n) { return i - 2.0f * n * dot(n, i); }

VLMR_FUNC float3 matrix3x3_mul(float3x3 m, float3 v) {
  return make_float3(m.m11 * v.x + m.m12 * v.y + m.m13 * v.z,
                     m.m21 * v.x + m.m22 * v.y + m.m23 * v.z,
                     m.m31 * v.x + m.m32 * v.y + m.m33 * v.z);
}

VLMR_FUNC float lum(float3 c) { return dot(c, kIMP_Y_YCbCr_factor); }

/* Helpers of the grain noise. */
VLMR_FUNC float permute(float x) { return floorf(fmodf((x * 34.0f + 1.0f) * x, 289.0f)); }
VLMR_FUNC float3 permute(float3 x) { return floorf(fmodf((x * 34.0f + 1.0f) * x, to_float3(289.0f))); }
VLMR_FUNC float4 permute(float4 x) { return floorf(fmodf((x * 34.0f + 1.0f) * x, to_float4(289.0f))); }
VLMR_FUNC float taylor_inv_sqrt(float r) { return 1.79284291400159f - 0.85373472095314f * r; }
VLMR_FUNC float4 taylor_inv_sqrt(float4 r) { return 1.79284291400159f - 0.85373472095314f * r; }

/* smoothstep that stays defined when the edges meet or cross: a step at e0
 * for e1 <= e0 (smoothstep divides by e1 - e0). */
VLMR_FUNC float vlmr_smoothstep(float e0, float e1, float x) {
  if (e1 <= e0) return step(e0, x);
  return smoothstep(e0, e1, x);
}

/* Euler's number, the base that turns e^x into a lane of vlmr_pow. */
VLMR_CONSTANT float kVLMR_E = 2.71828183f;

/* The smallest normal float: the floor of logarithm arguments. */
VLMR_CONSTANT float kVLMR_FloatMin = 1.17549435e-38f;

/* x^y for a base that is not negative, as exp2(y log2 x): on these devices pow
 * costs about five times as much. A base of 0 (or below) reads the smallest
 * normal float, so 0^y is about 0 for y > 0 and never NaN. */
VLMR_FUNC float vlmr_pow(float x, float y) { return exp2f(y * log2f(fmaxf(x, kVLMR_FloatMin))); }
/* Four powers in one vector call of each function, at about a quarter of the
 * scalar form's cost on vector units. Lane by lane within an ulp of the scalar
 * form, not always equal: the vector exp2 can round the other way. */
VLMR_FUNC float4 vlmr_pow(float4 x, float4 y) {
  return exp2f(y * log2f(fmaxf(x, make_float4(kVLMR_FloatMin, kVLMR_FloatMin, kVLMR_FloatMin, kVLMR_FloatMin))));
}
/* Two four-lane powers in place, at about the cost of one where the device
 * has eight-lane units; lane by lane as vlmr_pow(float4). */
VLMR_FUNC void vlmr_pow4x2(float4* a, float4 ya, float4* b, float4 yb) {
  const float4 lowest = make_float4(kVLMR_FloatMin, kVLMR_FloatMin, kVLMR_FloatMin, kVLMR_FloatMin);
  *a = fmaxf(*a, lowest);
  *b = fmaxf(*b, lowest);
  vlmr_exp2_log2_4x2(a, ya, b, yb);
}
/* Four four-lane powers with one exponent, in place, at about the cost of one
 * where the device has sixteen-lane units; lane by lane as vlmr_pow(float4). */
VLMR_FUNC void vlmr_pow4x4(float4* x, float4 y) {
  const float4 lowest = make_float4(kVLMR_FloatMin, kVLMR_FloatMin, kVLMR_FloatMin, kVLMR_FloatMin);
  for (int k = 0; k < 4; ++k) x[k] = fmaxf(x[k], lowest);
  vlmr_exp2_log2_4x4(x, y);
}
/* Lane-wise tests and choices for code that holds one channel of four texels
 * in a float4: 1 where a < b, else 0; and `if_true` where the mask is 1,
 * `if_false` where it is 0, exactly, for finite values. */
VLMR_FUNC float4 vlmr_less4(float4 a, float4 b) {
  return make_float4(a.x < b.x ? 1.0f : 0.0f, a.y < b.y ? 1.0f : 0.0f, a.z < b.z ? 1.0f : 0.0f,
                     a.w < b.w ? 1.0f : 0.0f);
}
VLMR_FUNC float4 vlmr_pick4(float4 if_false, float4 if_true, float4 mask) {
  return if_true * mask + if_false * (1.0f - mask);
}
/* Three powers through the four-lane form (the fourth lane idles at 1^y). */
VLMR_FUNC float3 vlmr_pow(float3 x, float3 y) {
  return to_float3(vlmr_pow(to_float4(x, 1.0f), to_float4(y, 1.0f)));
}
VLMR_FUNC float3 vlmr_pow(float3 x, float y) { return vlmr_pow(x, to_float3(y)); }

/* Exponential curve: forward 2^(in * slope - offset), inverse its logarithm;
 * unchanged for VLMR_None or a zero slope. */
VLMR_FUNC float3 linear_log(float3 in, float slope, float offset, int direction) {
  if (direction == VLMR_None || slope == 0.0f) return in;
  if (direction == VLMR_Forward) return powf(to_float3(2.0f), in * slope - offset);
  return (log2f(in) + offset) / slope;
}

VLMR_FUNC float3 linear_log(float3 in, float slope, float offset, int direction, float opacity) {
  return mix(in, linear_log(in, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

/* Power curve: forward in^slope, inverse in^(1/slope); the offset has no effect. */
VLMR_FUNC float3 linear_pow(float3 in, float slope, float offset, int direction) {
  (void)offset;
  if (direction == VLMR_None) return in;
  if (direction == VLMR_Forward) return powf(in, to_float3(slope));
  return powf(in, to_float3(1.0f / slope));
}

VLMR_FUNC float3 linear_pow(float3 in, float slope, float offset, int direction, float opacity) {
  return mix(in, linear_pow(in, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

#endif
