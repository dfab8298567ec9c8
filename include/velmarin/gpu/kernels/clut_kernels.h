#ifndef VELMARIN_GPU_KERNELS_CLUT_KERNELS_H
#define VELMARIN_GPU_KERNELS_CLUT_KERNELS_H
/*
 * Look-up tables: identities, the reads every LUT kernel uses, and the
 * conversions between the 1-D, square (2-D) and cube (3-D) layouts. The
 * conversion kernels rewrite the target identity in place: argument 0 reads
 * it, argument 1 writes it, and each work item reads only the texel it writes.
 */

/* ---- lattice reads ---- */

/*
 * Node k of an N-point table axis stands for k / (N - 1). A filtered read at
 * the normalised coordinate u' lands on texel position u' N - 0.5, so the
 * input u is moved half a texel in: u' = (u (N - 1) + 0.5) / N. Inputs are
 * clamped to [0, 1], which also keeps the read off the mirrored border.
 */
VLMR_FUNC float lut_lattice_coord(float u, int size) {
  return (clamp(u, 0.0f, 1.0f) * (float)(size - 1) + 0.5f) / (float)size;
}

/* The cube at (red, green, blue). */
VLMR_FUNC float4 read_lut3d(VLMR_TEXTURE3D_READ lut, float3 rgb) {
  const int3 size = texture_size3d(lut);
  return read_image(lut, make_float3(lut_lattice_coord(rgb.x, size.x), lut_lattice_coord(rgb.y, size.y),
                                     lut_lattice_coord(rgb.z, size.z)));
}

/* The same read of a cube laid out in a buffer, red fastest, as a 3-D texture
 * copied into one: the eight lattice points around the colour, weighed
 * trilinearly. A pass that reads a cube at every texel takes it from such a
 * buffer, as on these devices a filtered texture read costs many loads. */
VLMR_FUNC float4 read_lut3d_buffer(VLMR_GLOBAL const float4* lut, int size, float3 rgb) {
  const float last = (float)(size - 1);
  const float3 p = clamp(rgb, 0.0f, 1.0f) * last;
  const float3 base = floorf(p);
  const float3 f = p - base;
  const int x0 = (int)base.x, y0 = (int)base.y, z0 = (int)base.z;
  /* At the top node the upper neighbour is the node itself (weight 0). */
  const int dx = x0 < size - 1 ? 1 : 0;
  const int dy = y0 < size - 1 ? size : 0;
  const int dz = z0 < size - 1 ? size * size : 0;
  const int i = (z0 * size + y0) * size + x0;
  const float4 c00 = mix(lut[i], lut[i + dx], f.x);
  const float4 c10 = mix(lut[i + dy], lut[i + dy + dx], f.x);
  const float4 c01 = mix(lut[i + dz], lut[i + dz + dx], f.x);
  const float4 c11 = mix(lut[i + dz + dy], lut[i + dz + dy + dx], f.x);
  return mix(mix(c00, c10, f.y), mix(c01, c11, f.y), f.z);
}

/* Per-channel curves: red at the colour's red, green at its green, blue at its blue. */
VLMR_FUNC float3 read_lut1d(VLMR_TEXTURE1D_READ lut, float3 rgb) {
  const int size = texture_size1d(lut);
  return make_float3(read_image(lut, lut_lattice_coord(rgb.x, size)).x,
                     read_image(lut, lut_lattice_coord(rgb.y, size)).y,
                     read_image(lut, lut_lattice_coord(rgb.z, size)).z);
}

/*
 * The square table at (red, green, blue): the two tiles around the blue
 * index, each read at (red, green) between its first and last texel centre,
 * mixed by the blue fraction. Inputs are clamped to [0, 1] so a read never
 * strays into a neighbouring tile.
 */
VLMR_FUNC float2 square_lut_tile(float f, float clevel) {
  const float row = floorf(f / clevel);
  return make_float2(f - clevel * row, row);
}

VLMR_FUNC float4 sample2DLut(float3 rgb, VLMR_TEXTURE2D_READ lut) {
  const float3 c = clamp(rgb, 0.0f, 1.0f);
  const float size = (float)texture_size2d(lut).x;
  const float clevel = floorf(powf(size, 1.0f / 3.0f) + 0.5f);
  const float cube = clevel * clevel;
  const float blue = c.z * (cube - 1.0f);
  const float f1 = floorf(blue);
  /* ceil(blue), kept inside the table; its weight is 0 when blue is whole. */
  const float f2 = fminf(f1 + 1.0f, cube - 1.0f);
  const float2 red_green = make_float2(c.x, c.y);
  const float2 inside = 0.5f / size + (1.0f / clevel - 1.0f / size) * red_green;
  const float2 p1 = square_lut_tile(f1, clevel) / clevel + inside;
  const float2 p2 = square_lut_tile(f2, clevel) / clevel + inside;
  return mix(read_image(lut, p1), read_image(lut, p2), blue - f1);
}

VLMR_FUNC float4 opaque_color(float3 rgb) { return to_float4(rgb, 1.0f); }

/* ---- identities ---- */

VLMR_KERNEL kernel_make1DLut(VLMR_TEXTURE1D_WRITE d1DLut, float2 compression) {
  Texel1d texel = make_texel1d(d1DLut);
  if (!get_texel_boundary(texel)) return;
  write_image(d1DLut, opaque_color(compress(to_float3(get_texel_coords(texel)), compression)), texel.gid);
}

/* Values run from 0 to (q - 1) / q for q = clevel^2, not to 1. */
VLMR_KERNEL kernel_make2DLut(VLMR_TEXTURE2D_WRITE d2DLut, float2 compression, uint clevel) {
  Texel2d texel = make_texel2d(d2DLut);
  if (!get_texel_boundary(texel)) return;
  const float q = (float)(clevel * clevel);
  const float x = (float)texel.gid.x;
  const float y = (float)texel.gid.y;
  const float tile_x = floorf(x / q);
  const float tile_y = floorf(y / q);
  const float3 rgb = make_float3((x - tile_x * q) / q, (y - tile_y * q) / q, (tile_x + (float)clevel * tile_y) / q);
  write_image(d2DLut, opaque_color(compress(rgb, compression)), texel.gid);
}

VLMR_KERNEL kernel_make3DLut(VLMR_TEXTURE3D_WRITE d3DLut, float2 compression) {
  Texel3d texel = make_texel3d(d3DLut);
  if (!get_texel_boundary(texel)) return;
  write_image(d3DLut, opaque_color(compress(get_texel_coords(texel), compression)), texel.gid);
}

/* ---- conversions ---- */

/* The source table at a colour, whatever its layout. */
VLMR_FUNC float3 lut_lookup(VLMR_TEXTURE1D_READ lut, float3 rgb) { return read_lut1d(lut, rgb); }
VLMR_FUNC float3 lut_lookup(VLMR_TEXTURE2D_READ lut, float3 rgb) { return to_float3(sample2DLut(rgb, lut)); }
VLMR_FUNC float3 lut_lookup(VLMR_TEXTURE3D_READ lut, float3 rgb) { return to_float3(read_lut3d(lut, rgb)); }

/* A conversion into a TARGET-dimensional table from a SOURCE-dimensional one:
 * each texel of the target identity becomes the source table at its colour. */
#define VLMR_LUT_CONVERSION(name, TARGET, SOURCE)                                                          \
  VLMR_KERNEL name(VLMR_TEXTURE##TARGET##D_READ DLutIdentity, VLMR_TEXTURE##TARGET##D_WRITE DLutOut,       \
                   VLMR_TEXTURE##SOURCE##D_READ DLut) {                                                    \
    Texel##TARGET##d texel = make_texel##TARGET##d(DLutOut);                                               \
    if (!get_texel_boundary(texel)) return;                                                                \
    write_image(DLutOut, opaque_color(lut_lookup(DLut, to_float3(read_image(DLutIdentity, texel.gid)))),   \
                texel.gid);                                                                                \
  }

VLMR_LUT_CONVERSION(kernel_resample1DLut_to_1DLut, 1, 1)
VLMR_LUT_CONVERSION(kernel_convert2DLut_to_1DLut, 1, 2)
VLMR_LUT_CONVERSION(kernel_convert3DLut_to_1DLut, 1, 3)
VLMR_LUT_CONVERSION(kernel_convert1DLut_to_2DLut, 2, 1)
VLMR_LUT_CONVERSION(kernel_resample2DLut_to_2DLut, 2, 2)
VLMR_LUT_CONVERSION(kernel_convert3DLut_to_2DLut, 2, 3)
VLMR_LUT_CONVERSION(kernel_convert1DLut_to_3DLut, 3, 1)
VLMR_LUT_CONVERSION(kernel_convert2DLut_to_3DLut, 3, 2)
VLMR_LUT_CONVERSION(kernel_resample3DLut_to_3DLut, 3, 3)

#undef VLMR_LUT_CONVERSION

/* The cube into a linear buffer: entry (x + N y + N^2 z) x channels holds r, g, b
 * and, with four channels, 1. */
VLMR_KERNEL kernel_copy_3DLut(VLMR_TEXTURE3D_READ d3DLut, VLMR_GLOBAL float* buffer, uint channels) {
  Texel3d texel = make_texel3d(d3DLut);
  if (!get_texel_boundary(texel)) return;
  const float4 c = read_image(d3DLut, texel.gid);
  const int n = texel.size.x;
  const int index = (texel.gid.x + n * texel.gid.y + n * n * texel.gid.z) * (int)channels;
  buffer[index] = c.x;
  buffer[index + 1] = c.y;
  buffer[index + 2] = c.z;
  if (channels > 3) buffer[index + 3] = 1.0f;
}

#endif
