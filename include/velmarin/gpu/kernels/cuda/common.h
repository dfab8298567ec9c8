#ifndef VELMARIN_GPU_KERNELS_CUDA_COMMON_H
#define VELMARIN_GPU_KERNELS_CUDA_COMMON_H
/* Texel access in CUDA: integer reads go through the surface object at a
 * position clamped to the edge; float reads through the texture object
 * (normalised, mirrored, filtered as the back end set it up). Colours are
 * float4 whatever the storage, with the conversions of OpenCL images:
 *
 *   storage   read                         write
 *   half      16-bit float -> float        round to nearest half
 *   float     as is                        as is
 *   uchar     code / 255                   round(clamp(c, 0, 1) x 255)
 *   ushort    code / 65535                 round(clamp(c, 0, 1) x 65535)
 *   uint      code as float                round, clamped to [0, 2^32 - 1]
 *
 * The texture object of 8- and 16-bit storage reads normalised floats in
 * hardware, so filtered and integer reads agree. */

VLMR_FUNC int vlmr_global_id_x() { return (int)(blockIdx.x * blockDim.x + threadIdx.x); }
VLMR_FUNC int vlmr_global_id_y() { return (int)(blockIdx.y * blockDim.y + threadIdx.y); }
VLMR_FUNC int vlmr_global_id_z() { return (int)(blockIdx.z * blockDim.z + threadIdx.z); }

#define texture_size1d(t) ((int)(t).width)
#define texture_size2d(t) make_int2((int)(t).width, (int)(t).height)
#define texture_size3d(t) make_int3((int)(t).width, (int)(t).height, (int)(t).depth)

VLMR_FUNC float vlmr_half_to_float(unsigned short bits) { return __half2float(__ushort_as_half(bits)); }
VLMR_FUNC unsigned short vlmr_float_to_half(float value) { return __half_as_ushort(__float2half_rn(value)); }

VLMR_FUNC float4 vlmr_from_half4(ushort4 h) {
  return make_float4(vlmr_half_to_float(h.x), vlmr_half_to_float(h.y), vlmr_half_to_float(h.z),
                     vlmr_half_to_float(h.w));
}
VLMR_FUNC ushort4 vlmr_to_half4(float4 c) {
  return make_ushort4(vlmr_float_to_half(c.x), vlmr_float_to_half(c.y), vlmr_float_to_half(c.z),
                      vlmr_float_to_half(c.w));
}
/* A colour as a 16-bit float texture stores it: each component rounded to
 * the nearest half (ties to even; beyond the half range, infinite). */
VLMR_FUNC float4 vlmr_half_rounded(float4 c) { return vlmr_from_half4(vlmr_to_half4(c)); }
VLMR_FUNC float4 vlmr_from_uchar4(uchar4 v) { return make_float4(v.x, v.y, v.z, v.w) / 255.0f; }
VLMR_FUNC uchar4 vlmr_to_uchar4(float4 c) {
  return make_uchar4((uchar)__float2uint_rn(__saturatef(c.x) * 255.0f), (uchar)__float2uint_rn(__saturatef(c.y) * 255.0f),
                     (uchar)__float2uint_rn(__saturatef(c.z) * 255.0f), (uchar)__float2uint_rn(__saturatef(c.w) * 255.0f));
}
VLMR_FUNC float4 vlmr_from_ushort4(ushort4 v) { return make_float4(v.x, v.y, v.z, v.w) / 65535.0f; }
VLMR_FUNC ushort4 vlmr_to_ushort4(float4 c) {
  return make_ushort4((ushort)__float2uint_rn(__saturatef(c.x) * 65535.0f),
                      (ushort)__float2uint_rn(__saturatef(c.y) * 65535.0f),
                      (ushort)__float2uint_rn(__saturatef(c.z) * 65535.0f),
                      (ushort)__float2uint_rn(__saturatef(c.w) * 65535.0f));
}
/* __float2uint_rn saturates: negatives and NaN give 0, large values 2^32 - 1. */
VLMR_FUNC float4 vlmr_from_uint4(uint4 v) { return make_float4((float)v.x, (float)v.y, (float)v.z, (float)v.w); }
VLMR_FUNC uint4 vlmr_to_uint4(float4 c) {
  return make_uint4(__float2uint_rn(c.x), __float2uint_rn(c.y), __float2uint_rn(c.z), __float2uint_rn(c.w));
}

/* Surface access by storage. The x offset is in bytes; the further
 * coordinates (none, y, or y and z) follow. */
#define VLMR_SURFACE_READ(t, x, READ, ...)                                                           \
  switch ((t).format) {                                                                              \
    case VLMR_STORAGE_HALF: return vlmr_from_half4(READ<ushort4>((t).surface, (x) * 8, ##__VA_ARGS__));   \
    case VLMR_STORAGE_UCHAR: return vlmr_from_uchar4(READ<uchar4>((t).surface, (x) * 4, ##__VA_ARGS__));  \
    case VLMR_STORAGE_USHORT: return vlmr_from_ushort4(READ<ushort4>((t).surface, (x) * 8, ##__VA_ARGS__)); \
    case VLMR_STORAGE_UINT: return vlmr_from_uint4(READ<uint4>((t).surface, (x) * 16, ##__VA_ARGS__));    \
    default: return READ<float4>((t).surface, (x) * 16, ##__VA_ARGS__);                               \
  }

#define VLMR_SURFACE_WRITE(t, c, x, WRITE, ...)                                                      \
  switch ((t).format) {                                                                              \
    case VLMR_STORAGE_HALF: WRITE(vlmr_to_half4(c), (t).surface, (x) * 8, ##__VA_ARGS__); break;     \
    case VLMR_STORAGE_UCHAR: WRITE(vlmr_to_uchar4(c), (t).surface, (x) * 4, ##__VA_ARGS__); break;   \
    case VLMR_STORAGE_USHORT: WRITE(vlmr_to_ushort4(c), (t).surface, (x) * 8, ##__VA_ARGS__); break; \
    case VLMR_STORAGE_UINT: WRITE(vlmr_to_uint4(c), (t).surface, (x) * 16, ##__VA_ARGS__); break;    \
    default: WRITE(c, (t).surface, (x) * 16, ##__VA_ARGS__); break;                                  \
  }

/* ---- reads at integer positions ---- */

VLMR_FUNC float4 read_image(VLMR_Texture1d t, int pos) {
  const int x = clamp(pos, 0, (int)t.width - 1);
  VLMR_SURFACE_READ(t, x, surf1Dread)
}

VLMR_FUNC float4 read_image(VLMR_Texture2d t, int2 pos) {
  const int x = clamp(pos.x, 0, (int)t.width - 1);
  const int y = clamp(pos.y, 0, (int)t.height - 1);
  VLMR_SURFACE_READ(t, x, surf2Dread, y)
}

VLMR_FUNC float4 read_image(VLMR_Texture3d t, int3 pos) {
  const int x = clamp(pos.x, 0, (int)t.width - 1);
  const int y = clamp(pos.y, 0, (int)t.height - 1);
  const int z = clamp(pos.z, 0, (int)t.depth - 1);
  VLMR_SURFACE_READ(t, x, surf3Dread, y, z)
}

/* ---- filtered reads at normalised positions ---- */

VLMR_FUNC float4 read_image(VLMR_Texture1d t, float pos) {
  if (t.format == VLMR_STORAGE_UINT) return vlmr_from_uint4(tex1D<uint4>(t.texture, pos));
  return tex1D<float4>(t.texture, pos);
}

VLMR_FUNC float4 read_image(VLMR_Texture2d t, float2 pos) {
  if (t.format == VLMR_STORAGE_UINT) return vlmr_from_uint4(tex2D<uint4>(t.texture, pos.x, pos.y));
  return tex2D<float4>(t.texture, pos.x, pos.y);
}

VLMR_FUNC float4 read_image(VLMR_Texture3d t, float3 pos) {
  if (t.format == VLMR_STORAGE_UINT) return vlmr_from_uint4(tex3D<uint4>(t.texture, pos.x, pos.y, pos.z));
  return tex3D<float4>(t.texture, pos.x, pos.y, pos.z);
}

/* ---- writes at integer positions ---- */

VLMR_FUNC void write_image(VLMR_Texture1d t, float4 color, int pos) { VLMR_SURFACE_WRITE(t, color, pos, surf1Dwrite) }

VLMR_FUNC void write_image(VLMR_Texture2d t, float4 color, int2 pos) {
  VLMR_SURFACE_WRITE(t, color, pos.x, surf2Dwrite, pos.y)
}

VLMR_FUNC void write_image(VLMR_Texture3d t, float4 color, int3 pos) {
  VLMR_SURFACE_WRITE(t, color, pos.x, surf3Dwrite, pos.y, pos.z)
}

#undef VLMR_SURFACE_READ
#undef VLMR_SURFACE_WRITE

#endif
