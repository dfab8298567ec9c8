#ifndef VELMARIN_GPU_KERNELS_FILTER_READS_H
#define VELMARIN_GPU_KERNELS_FILTER_READS_H
/*
 * Reads of the filter kernels (channel planes, convolutions, morphology) and
 * of the film stages built on them.
 *
 * Every input value goes through vlmr_finite first: NaN becomes 0 and values
 * are clamped to the half-float range, so a NaN or an infinity in a picture
 * cannot spread over a blur's whole footprint, and the 16-bit working textures
 * of the filters hold every value they are given.
 *
 * Planes hold values in a channel transform's domain, which reaches far past
 * the half-float range (2^126 at most), so plane reads make values finite
 * within that bound instead.
 *
 * Plane reads clamp each axis on its own (a column past the end of a row is
 * that row's last element, never the next row's first). The interpolating
 * reads here take positions in texel units without the -0.1 texel shift of
 * the resampling kernels: a plane split off and joined back must land where it
 * came from, or each round trip would move the picture.
 */

/* The largest finite half float. */
VLMR_CONSTANT float kVLMR_HalfMax = 65504.0f;

VLMR_FUNC float vlmr_finite(float v) { return isnan(v) ? 0.0f : clamp(v, -kVLMR_HalfMax, kVLMR_HalfMax); }
VLMR_FUNC float4 vlmr_finite(float4 v) {
  return make_float4(vlmr_finite(v.x), vlmr_finite(v.y), vlmr_finite(v.z), vlmr_finite(v.w));
}

/* The largest value a channel transform writes into a plane: 2^126. */
VLMR_CONSTANT float kVLMR_PlaneMax = 8.50705917e37f;

VLMR_FUNC float vlmr_finite_plane(float v) { return isnan(v) ? 0.0f : clamp(v, -kVLMR_PlaneMax, kVLMR_PlaneMax); }

/* A texel at an integer position (clamped to the edge), made finite. */
VLMR_FUNC float4 read_finite(VLMR_TEXTURE2D_READ source, int2 position) {
  return vlmr_finite(read_image(source, position));
}

/* A plane of size.x x size.y floats, element (x, y) at y * size.x + x, each
 * axis clamped to [0, size - 1], made finite within the plane bound. */
VLMR_FUNC float read_plane(VLMR_GLOBAL const float* plane, int2 size, int x, int y) {
  const int cx = clamp(x, 0, size.x - 1);
  const int cy = clamp(y, 0, size.y - 1);
  return vlmr_finite_plane(plane[cy * size.x + cx]);
}

/* Where texel `gid` of an axis of `size` texels lies on an axis of `other`
 * texels, corner to corner: the same texel when the sizes are equal, else
 * gid / (size - 1) x (other - 1) through the library's texel mapping (an axis of
 * one texel maps to 0). */
VLMR_FUNC float vlmr_axis_position(int gid, int size, int other) {
  if (size == other) return (float)gid;
  return vlmr_texel_coord(gid, size) * (float)(other - 1);
}

/* Bilinear read of a texture at (x, y) in texel units, unshifted, made finite. */
VLMR_FUNC float4 vlmr_exact_bilinear(VLMR_TEXTURE2D_READ source, float x, float y) {
  const float fx = floorf(x);
  const float fy = floorf(y);
  const int bx = (int)fx;
  const int by = (int)fy;
  const float px = x - fx;
  const float py = y - fy;
  const float4 q11 = read_finite(source, make_int2(bx, by));
  if (px == 0.0f && py == 0.0f) return q11;
  const float4 q21 = read_finite(source, make_int2(bx + 1, by));
  const float4 q12 = read_finite(source, make_int2(bx, by + 1));
  const float4 q22 = read_finite(source, make_int2(bx + 1, by + 1));
  return mix(mix(q11, q21, px), mix(q12, q22, px), py);
}

VLMR_FUNC float vlmr_plane_bicubic_row(VLMR_GLOBAL const float* plane, int2 size, int bx, int y, float fx) {
  return cubicFilter(fx, read_plane(plane, size, bx - 1, y), read_plane(plane, size, bx, y),
                     read_plane(plane, size, bx + 1, y), read_plane(plane, size, bx + 2, y));
}

/* The cubic B-spline of the 4 x 4 plane elements around (x, y), unshifted. */
VLMR_FUNC float vlmr_plane_bicubic(VLMR_GLOBAL const float* plane, int2 size, float x, float y) {
  const float fx = floorf(x);
  const float fy = floorf(y);
  const int bx = (int)fx;
  const int by = (int)fy;
  const float px = x - fx;
  const float py = y - fy;
  return cubicFilter(py, vlmr_plane_bicubic_row(plane, size, bx, by - 1, px),
                     vlmr_plane_bicubic_row(plane, size, bx, by, px),
                     vlmr_plane_bicubic_row(plane, size, bx, by + 1, px),
                     vlmr_plane_bicubic_row(plane, size, bx, by + 2, px));
}

/* A mask texture is used only when it is larger than the 1 x 1 placeholder
 * that stands in for "no mask". */
VLMR_FUNC bool vlmr_larger_than_1x1(VLMR_TEXTURE2D_READ mask) {
  const int2 size = texture_size2d(mask);
  return size.x > 1 || size.y > 1;
}

#endif
