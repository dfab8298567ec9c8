#ifndef VELMARIN_GPU_KERNELS_HASH_UTILS_H
#define VELMARIN_GPU_KERNELS_HASH_UTILS_H
/* Deterministic per-input pseudo-random values: an integer hash and a float in
 * [0, 1) built from its bits. */

VLMR_FUNC uint hash(uint x) {
  x += x << 10u;
  x ^= x >> 6u;
  x += x << 3u;
  x ^= x >> 11u;
  x += x << 15u;
  return x;
}
VLMR_FUNC uint hash(uint2 v) { return hash(v.x ^ hash(v.y)); }
VLMR_FUNC uint hash(uint3 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z)); }
VLMR_FUNC uint hash(uint4 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z) ^ hash(v.w)); }

/* The 23 mantissa bits of m under the exponent of 1.0, minus 1.0. */
VLMR_FUNC float float_construct(uint m) {
  const uint ieee_mantissa = 0x007FFFFFu;
  const uint ieee_one = 0x3F800000u;
  m &= ieee_mantissa;
  m |= ieee_one;
  return uint_as_float(m) - 1.0f;
}

VLMR_FUNC float random(float x) { return float_construct(hash(float_as_uint(x))); }
VLMR_FUNC float random(float2 v) { return float_construct(hash(float_as_uint(v))); }
VLMR_FUNC float random(float3 v) { return float_construct(hash(float_as_uint(v))); }
VLMR_FUNC float random(float4 v) { return float_construct(hash(float_as_uint(v))); }

#endif
