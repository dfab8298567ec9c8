#ifndef VELMARIN_GPU_KERNELS_COMMON_H
#define VELMARIN_GPU_KERNELS_COMMON_H
/*
 * The shape every kernel follows: one work item per output texel. The launch
 * grid covers whole blocks and may reach past the output, so a kernel first
 * builds its texel record and returns when get_texel_boundary is false:
 *
 *   Texel2d texel = make_texel2d(destination);
 *   if (!get_texel_boundary(texel)) return;
 *   write_image(destination, read_image(source, texel.gid), texel.gid);
 */

VLMR_FUNC Texel1d make_texel1d_of_size(int size) {
  Texel1d texel;
  texel.gid = vlmr_global_id_x();
  texel.size = size;
  return texel;
}

VLMR_FUNC Texel2d make_texel2d_of_size(int2 size) {
  Texel2d texel;
  texel.gid = make_int2(vlmr_global_id_x(), vlmr_global_id_y());
  texel.size = size;
  return texel;
}

VLMR_FUNC Texel3d make_texel3d_of_size(int3 size) {
  Texel3d texel;
  texel.gid = make_int3(vlmr_global_id_x(), vlmr_global_id_y(), vlmr_global_id_z());
  texel.size = size;
  return texel;
}

/* The texel record of an output texture. */
#define make_texel1d(t) make_texel1d_of_size(texture_size1d(t))
#define make_texel2d(t) make_texel2d_of_size(texture_size2d(t))
#define make_texel3d(t) make_texel3d_of_size(texture_size3d(t))

/* False when the work item lies outside the output. */
VLMR_FUNC bool get_texel_boundary(Texel1d t) { return t.gid < t.size; }
VLMR_FUNC bool get_texel_boundary(Texel2d t) { return t.gid.x < t.size.x && t.gid.y < t.size.y; }
VLMR_FUNC bool get_texel_boundary(Texel3d t) {
  return t.gid.x < t.size.x && t.gid.y < t.size.y && t.gid.z < t.size.z;
}

/* gid / (size - 1) per axis: the first texel maps to 0 and the last to 1. An
 * axis of one texel maps to 0. */
VLMR_FUNC float vlmr_texel_coord(int gid, int size) { return (float)gid / (float)(size > 1 ? size - 1 : 1); }
VLMR_FUNC float get_texel_coords(Texel1d t) { return vlmr_texel_coord(t.gid, t.size); }
VLMR_FUNC float2 get_texel_coords(Texel2d t) {
  return make_float2(vlmr_texel_coord(t.gid.x, t.size.x), vlmr_texel_coord(t.gid.y, t.size.y));
}
VLMR_FUNC float3 get_texel_coords(Texel3d t) {
  return make_float3(vlmr_texel_coord(t.gid.x, t.size.x), vlmr_texel_coord(t.gid.y, t.size.y),
                     vlmr_texel_coord(t.gid.z, t.size.z));
}

/* A per-channel look-up in a 1-D table: red at the colour's red value, green at
 * its green, blue at its blue; alpha is kept. */
VLMR_FUNC float4 read_image(VLMR_TEXTURE1D_READ t, float4 color) {
  return make_float4(read_image(t, color.x).x, read_image(t, color.y).y, read_image(t, color.z).z, color.w);
}

VLMR_FUNC float3 compress(float3 rgb, float2 compression) { return compression.x * rgb + compression.y; }

#endif
