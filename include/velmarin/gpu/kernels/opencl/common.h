#ifndef VELMARIN_GPU_KERNELS_OPENCL_COMMON_H
#define VELMARIN_GPU_KERNELS_OPENCL_COMMON_H
/* Texel access in OpenCL C: integer reads are unnormalised, nearest and
 * clamped to the edge; float reads are normalised, linear and mirrored. */

__constant sampler_t vlmr_sampler_nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
__constant sampler_t vlmr_sampler_linear = CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_LINEAR;

#define texture_size1d(t) ((int)get_image_width(t))
#define texture_size2d(t) get_image_dim(t)
#define texture_size3d(t) make_int3(get_image_width(t), get_image_height(t), get_image_depth(t))

VLMR_FUNC int vlmr_global_id_x(void) { return (int)get_global_id(0); }
VLMR_FUNC int vlmr_global_id_y(void) { return (int)get_global_id(1); }
VLMR_FUNC int vlmr_global_id_z(void) { return (int)get_global_id(2); }

VLMR_FUNC float4 read_image(VLMR_TEXTURE1D_READ t, int pos) { return read_imagef(t, vlmr_sampler_nearest, pos); }
VLMR_FUNC float4 read_image(VLMR_TEXTURE2D_READ t, int2 pos) { return read_imagef(t, vlmr_sampler_nearest, pos); }
VLMR_FUNC float4 read_image(VLMR_TEXTURE3D_READ t, int3 pos) {
  return read_imagef(t, vlmr_sampler_nearest, make_int4(pos.x, pos.y, pos.z, 0));
}

VLMR_FUNC float4 read_image(VLMR_TEXTURE1D_READ t, float pos) { return read_imagef(t, vlmr_sampler_linear, pos); }
VLMR_FUNC float4 read_image(VLMR_TEXTURE2D_READ t, float2 pos) { return read_imagef(t, vlmr_sampler_linear, pos); }
VLMR_FUNC float4 read_image(VLMR_TEXTURE3D_READ t, float3 pos) {
  return read_imagef(t, vlmr_sampler_linear, make_float4(pos.x, pos.y, pos.z, 0.0f));
}

VLMR_FUNC void write_image(VLMR_TEXTURE1D_WRITE t, float4 color, int pos) { write_imagef(t, pos, color); }
VLMR_FUNC void write_image(VLMR_TEXTURE2D_WRITE t, float4 color, int2 pos) { write_imagef(t, pos, color); }
VLMR_FUNC void write_image(VLMR_TEXTURE3D_WRITE t, float4 color, int3 pos) {
  write_imagef(t, make_int4(pos.x, pos.y, pos.z, 0), color);
}

/* A colour as a 16-bit float texture stores it: each component rounded to
 * the nearest half (ties to even; beyond the half range, infinite). */
VLMR_FUNC float4 vlmr_half_rounded(float4 c) {
  ushort bits[4];
  vstore_half4_rte(c, 0, (__private half*)bits);
  return vload_half4(0, (__private const half*)bits);
}

#endif
