#ifndef VELMARIN_GPU_KERNELS_CUDA_COMMON_H
#define VELMARIN_GPU_KERNELS_CUDA_COMMON_H
/* Texel access in CUDA: integer reads go through the surface object at a
 * position clamped to the edge; float reads through the texture object
 * (normalised, mirrored, filtered as the back end set it up). Float data is
 * read and written as float4; 16-bit float storage is converted here, and the
 * integer formats carry their channel values as floats. */

VLMR_FUNC int vlmr_global_id_x() { return (int)(blockIdx.x * blockDim.x + threadIdx.x); }
VLMR_FUNC int vlmr_global_id_y() { return (int)(blockIdx.y * blockDim.y + threadIdx.y); }
VLMR_FUNC int vlmr_global_id_z() { return (int)(blockIdx.z * blockDim.z + threadIdx.z); }

#define texture_size1d(t) ((int)(t).width)
#define texture_size2d(t) make_int2((int)(t).width, (int)(t).height)
#define texture_size3d(t) make_int3((int)(t).width, (int)(t).height, (int)(t).depth)

VLMR_FUNC float vlmr_half_to_float(unsigned short bits) { return __half2float(__ushort_as_half(bits)); }
VLMR_FUNC unsigned short vlmr_float_to_half(float value) { return __half_as_ushort(__float2half(value)); }

VLMR_FUNC float4 vlmr_from_half4(ushort4 h) {
  return make_float4(vlmr_half_to_float(h.x), vlmr_half_to_float(h.y), vlmr_half_to_float(h.z),
                     vlmr_half_to_float(h.w));
}
VLMR_FUNC ushort4 vlmr_to_half4(float4 c) {
  return make_ushort4(vlmr_float_to_half(c.x), vlmr_float_to_half(c.y), vlmr_float_to_half(c.z),
                      vlmr_float_to_half(c.w));
}

/* ---- reads at integer positions ---- */

VLMR_FUNC float4 read_image(VLMR_Texture1d t, int pos) {
  const int x = clamp(pos, 0, (int)t.width - 1);
  return surf1Dread<float4>(t.surface, x * (int)sizeof(float4));
}

VLMR_FUNC float4 read_image(VLMR_Texture2d t, int2 pos) {
  const int x = clamp(pos.x, 0, (int)t.width - 1);
  const int y = clamp(pos.y, 0, (int)t.height - 1);
  if (t.half_float) return vlmr_from_half4(surf2Dread<ushort4>(t.surface, x * 8, y));
  if (t.element_size == 4) {
    const uchar4 v = surf2Dread<uchar4>(t.surface, x * 4, y);
    return make_float4(v.x, v.y, v.z, v.w);
  }
  if (t.element_size == 8) {
    const ushort4 v = surf2Dread<ushort4>(t.surface, x * 8, y);
    return make_float4(v.x, v.y, v.z, v.w);
  }
  return surf2Dread<float4>(t.surface, x * 16, y);
}

VLMR_FUNC float4 read_image(VLMR_Texture3d t, int3 pos) {
  const int x = clamp(pos.x, 0, (int)t.width - 1);
  const int y = clamp(pos.y, 0, (int)t.height - 1);
  const int z = clamp(pos.z, 0, (int)t.depth - 1);
  if (t.half_float) return vlmr_from_half4(surf3Dread<ushort4>(t.surface, x * 8, y, z));
  return surf3Dread<float4>(t.surface, x * 16, y, z);
}

/* ---- filtered reads at normalised positions ---- */

VLMR_FUNC float4 read_image(VLMR_Texture1d t, float pos) { return tex1D<float4>(t.texture, pos); }

VLMR_FUNC float4 read_image(VLMR_Texture2d t, float2 pos) {
  if (t.half_float) return vlmr_from_half4(tex2D<ushort4>(t.texture, pos.x, pos.y));
  return tex2D<float4>(t.texture, pos.x, pos.y);
}

VLMR_FUNC float4 read_image(VLMR_Texture3d t, float3 pos) {
  if (t.half_float) return vlmr_from_half4(tex3D<ushort4>(t.texture, pos.x, pos.y, pos.z));
  return tex3D<float4>(t.texture, pos.x, pos.y, pos.z);
}

/* ---- writes at integer positions ---- */

VLMR_FUNC void write_image(VLMR_Texture1d t, float4 color, int pos) {
  surf1Dwrite(color, t.surface, pos * (int)sizeof(float4));
}

VLMR_FUNC void write_image(VLMR_Texture2d t, float4 color, int2 pos) {
  if (t.half_float) {
    surf2Dwrite(vlmr_to_half4(color), t.surface, pos.x * 8, pos.y);
  } else if (t.element_size == 4) {
    const float4 c = clamp(color, 0.0f, 255.0f);
    surf2Dwrite(make_uchar4((uchar)c.x, (uchar)c.y, (uchar)c.z, (uchar)c.w), t.surface, pos.x * 4, pos.y);
  } else if (t.element_size == 8) {
    const float4 c = clamp(color, 0.0f, 65535.0f);
    surf2Dwrite(make_ushort4((ushort)c.x, (ushort)c.y, (ushort)c.z, (ushort)c.w), t.surface, pos.x * 8, pos.y);
  } else {
    surf2Dwrite(color, t.surface, pos.x * 16, pos.y);
  }
}

VLMR_FUNC void write_image(VLMR_Texture3d t, float4 color, int3 pos) {
  if (t.half_float) {
    surf3Dwrite(vlmr_to_half4(color), t.surface, pos.x * 8, pos.y, pos.z);
  } else {
    surf3Dwrite(color, t.surface, pos.x * 16, pos.y, pos.z);
  }
}

#endif
