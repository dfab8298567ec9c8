#ifndef VELMARIN_GPU_KERNELS_RESAMPLE_H
#define VELMARIN_GPU_KERNELS_RESAMPLE_H
/*
 * Interpolated reads of a texture, or of a single-channel float buffer, at a
 * position in texel units (texel k of an axis sits at k).
 *
 * Every function first moves the position by -0.1 texel on each axis, then
 * splits it into an integer base (floor) and a fraction. The shift is part of
 * the look of every resampled picture of the system (a same-size bilinear
 * resample is 81 % of a texel and 19 % of its upper and left neighbours), so it
 * must not be "corrected" here. Integer reads are nearest and clamped to the
 * edge, so positions past the border repeat the edge texel.
 */

VLMR_CONSTANT float kVLMR_SampleShift = 0.1f;

/* The integer base of a position after the shift; the fraction is returned. */
VLMR_FUNC float2 vlmr_sample_split(float x, float y, int2* base) {
  const float sx = x - kVLMR_SampleShift;
  const float sy = y - kVLMR_SampleShift;
  const float fx = floorf(sx);
  const float fy = floorf(sy);
  *base = make_int2((int)fx, (int)fy);
  return make_float2(sx - fx, sy - fy);
}

/* Cubic B-spline weights (w0, w1, w2, w3) of the taps at base offsets -1, 0,
 * +1, +2 for a fraction a; they sum to 1. */
VLMR_FUNC float4 cubic_weights(float a) {
  return make_float4((1.0f / 6.0f) * (a * (a * (-a + 3.0f) - 3.0f) + 1.0f),
                     (1.0f / 6.0f) * (a * a * (3.0f * a - 6.0f) + 4.0f),
                     (1.0f / 6.0f) * (a * (a * (-3.0f * a + 3.0f) + 3.0f) + 1.0f),
                     (1.0f / 6.0f) * (a * a * a));
}

VLMR_FUNC float4 cubicFilter(float a, float4 c0, float4 c1, float4 c2, float4 c3) {
  const float4 w = cubic_weights(a);
  return c0 * w.x + c1 * w.y + c2 * w.z + c3 * w.w;
}

VLMR_FUNC float cubicFilter(float a, float c0, float c1, float c2, float c3) {
  const float4 w = cubic_weights(a);
  return c0 * w.x + c1 * w.y + c2 * w.z + c3 * w.w;
}

/* ---- textures ---- */

VLMR_FUNC float4 tex2D_bilinear(VLMR_TEXTURE2D_READ source, float x, float y) {
  int2 b;
  const float2 f = vlmr_sample_split(x, y, &b);
  const float4 q11 = read_image(source, b);
  const float4 q21 = read_image(source, make_int2(b.x + 1, b.y));
  const float4 q12 = read_image(source, make_int2(b.x, b.y + 1));
  const float4 q22 = read_image(source, make_int2(b.x + 1, b.y + 1));
  return mix(mix(q11, q21, f.x), mix(q12, q22, f.x), f.y);
}

/* One row of the 4 x 4 B-spline footprint, filtered along x. */
VLMR_FUNC float4 vlmr_bicubic_row(VLMR_TEXTURE2D_READ source, int2 b, int row, float fx) {
  const int y = b.y + row;
  return cubicFilter(fx, read_image(source, make_int2(b.x - 1, y)), read_image(source, make_int2(b.x, y)),
                     read_image(source, make_int2(b.x + 1, y)), read_image(source, make_int2(b.x + 2, y)));
}

VLMR_FUNC float4 tex2D_bicubic(VLMR_TEXTURE2D_READ source, float x, float y) {
  int2 b;
  const float2 f = vlmr_sample_split(x, y, &b);
  return cubicFilter(f.y, vlmr_bicubic_row(source, b, -1, f.x), vlmr_bicubic_row(source, b, 0, f.x),
                     vlmr_bicubic_row(source, b, 1, f.x), vlmr_bicubic_row(source, b, 2, f.x));
}

/* A row of the smooth B-spline: each tap is itself a filtered read at
 * (base + offset) / (size - 1) in normalised coordinates, which blends
 * neighbouring texels into every tap. */
VLMR_FUNC float4 vlmr_smooth_bicubic_row(VLMR_TEXTURE2D_READ source, int2 b, int row, float fx, float2 scale) {
  const float v = (float)(b.y + row) * scale.y;
  return cubicFilter(fx, read_image(source, make_float2((float)(b.x - 1) * scale.x, v)),
                     read_image(source, make_float2((float)b.x * scale.x, v)),
                     read_image(source, make_float2((float)(b.x + 1) * scale.x, v)),
                     read_image(source, make_float2((float)(b.x + 2) * scale.x, v)));
}

VLMR_FUNC float4 tex2D_smooth_bicubic(VLMR_TEXTURE2D_READ source, float x, float y) {
  int2 b;
  const float2 f = vlmr_sample_split(x, y, &b);
  const int2 size = texture_size2d(source);
  /* A texture one texel wide or high has a single tap position on that axis. */
  const float2 scale = make_float2(1.0f / (float)max(size.x - 1, 1), 1.0f / (float)max(size.y - 1, 1));
  return cubicFilter(f.y, vlmr_smooth_bicubic_row(source, b, -1, f.x, scale),
                     vlmr_smooth_bicubic_row(source, b, 0, f.x, scale),
                     vlmr_smooth_bicubic_row(source, b, 1, f.x, scale),
                     vlmr_smooth_bicubic_row(source, b, 2, f.x, scale));
}

/* The mean of the 3 x 3 texels around the base; alpha is 1. */
VLMR_FUNC float4 tex2D_box_average(VLMR_TEXTURE2D_READ source, float x, float y) {
  int2 b;
  vlmr_sample_split(x, y, &b);
  float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) sum += read_image(source, make_int2(b.x + i, b.y + j));
  }
  const float4 mean = sum / 9.0f;
  return make_float4(mean.x, mean.y, mean.z, 1.0f);
}

/* The read of a VLMR_InterpolationMode; bilinear for any other value. */
VLMR_FUNC float4 tex2D_interpolated(VLMR_TEXTURE2D_READ source, float x, float y, int mode) {
  if (mode == VLMR_Bicubic) return tex2D_bicubic(source, x, y);
  if (mode == VLMR_Smooth_Bicubic) return tex2D_smooth_bicubic(source, x, y);
  if (mode == VLMR_BoxAverage) return tex2D_box_average(source, x, y);
  return tex2D_bilinear(source, x, y);
}

/* ---- single-channel buffers of size.x x size.y floats ---- */

/* The float at y * width + x; 0 when that linear index is outside the buffer
 * (only the index is tested, so an x past the end of a row reads the next row). */
VLMR_FUNC float read_channel(VLMR_GLOBAL const float* buffer, int2 size, int2 position) {
  const int index = position.y * size.x + position.x;
  if (index < 0 || index >= size.x * size.y) return 0.0f;
  return buffer[index];
}

VLMR_FUNC float channel_bilinear(VLMR_GLOBAL const float* buffer, int2 size, float x, float y) {
  int2 b;
  const float2 f = vlmr_sample_split(x, y, &b);
  const float q11 = read_channel(buffer, size, b);
  const float q21 = read_channel(buffer, size, make_int2(b.x + 1, b.y));
  const float q12 = read_channel(buffer, size, make_int2(b.x, b.y + 1));
  const float q22 = read_channel(buffer, size, make_int2(b.x + 1, b.y + 1));
  return mix(mix(q11, q21, f.x), mix(q12, q22, f.x), f.y);
}

VLMR_FUNC float vlmr_channel_bicubic_row(VLMR_GLOBAL const float* buffer, int2 size, int2 b, int row, float fx) {
  const int y = b.y + row;
  return cubicFilter(fx, read_channel(buffer, size, make_int2(b.x - 1, y)),
                     read_channel(buffer, size, make_int2(b.x, y)), read_channel(buffer, size, make_int2(b.x + 1, y)),
                     read_channel(buffer, size, make_int2(b.x + 2, y)));
}

VLMR_FUNC float channel_bicubic(VLMR_GLOBAL const float* buffer, int2 size, float x, float y) {
  int2 b;
  const float2 f = vlmr_sample_split(x, y, &b);
  return cubicFilter(f.y, vlmr_channel_bicubic_row(buffer, size, b, -1, f.x),
                     vlmr_channel_bicubic_row(buffer, size, b, 0, f.x),
                     vlmr_channel_bicubic_row(buffer, size, b, 1, f.x),
                     vlmr_channel_bicubic_row(buffer, size, b, 2, f.x));
}

#endif
