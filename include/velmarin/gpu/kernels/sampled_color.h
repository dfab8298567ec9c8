#ifndef VELMARIN_GPU_KERNELS_SAMPLED_COLOR_H
#define VELMARIN_GPU_KERNELS_SAMPLED_COLOR_H
/*
 * The rule by which a kernel reads its input at a destination pixel.
 *
 * When the source has the destination's width and height the result is the
 * source texel at the pixel: one nearest read, and a same-size pass copies bit
 * for bit. Otherwise the pixel is mapped corner to corner (the destination's
 * first and last columns and rows onto the source's) and the source is
 * interpolated there. A destination axis of a single texel maps to the
 * source's first texel on that axis instead of dividing by zero.
 *
 *   float4 in = sampled_color(source, texel.size, texel.gid);
 */

/* Where destination texel `gid` of a destination of `destination_size` lies in
 * a source of `source_size`, in source texel units. */
VLMR_FUNC float2 source_position(int2 gid, int2 destination_size, int2 source_size) {
  Texel2d texel;
  texel.gid = gid;
  texel.size = destination_size;
  const float2 uv = get_texel_coords(texel);
  return make_float2(uv.x * (float)(source_size.x - 1), uv.y * (float)(source_size.y - 1));
}

/* The read of `source` at destination texel `gid` with the interpolation of a
 * VLMR_InterpolationMode when the sizes differ (bilinear for any other value). */
VLMR_FUNC float4 interpolated_sampled_color(VLMR_TEXTURE2D_READ source, int2 destination_size, int2 gid, int mode) {
  const int2 size = texture_size2d(source);
  if (size.x == destination_size.x && size.y == destination_size.y) return read_image(source, gid);
  const float2 p = source_position(gid, destination_size, size);
  return tex2D_interpolated(source, p.x, p.y, mode);
}

VLMR_FUNC float4 sampled_color(VLMR_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
  return interpolated_sampled_color(source, destination_size, gid, VLMR_Bilinear);
}

VLMR_FUNC float4 bicubic_sampled_color(VLMR_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
  return interpolated_sampled_color(source, destination_size, gid, VLMR_Bicubic);
}

VLMR_FUNC float4 smooth_bicubic_sampled_color(VLMR_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
  return interpolated_sampled_color(source, destination_size, gid, VLMR_Smooth_Bicubic);
}

VLMR_FUNC float4 box_average_sampled_color(VLMR_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
  return interpolated_sampled_color(source, destination_size, gid, VLMR_BoxAverage);
}

/* The same rule over a buffer of two float4 per texel of a `size` picture
 * (texel (x, y) at 2 (y size.x + x) and the next entry), as tex2D_bilinear
 * reads textures, the two read at once: a full-size pass that reads reduced
 * working data takes it from such a buffer, as on these devices a texture
 * read costs many loads. */
/* Texel `gid` of a `width`-wide picture into such a buffer. */
VLMR_FUNC void store_pair(VLMR_GLOBAL float4* pairs, int width, int2 gid, float4 first, float4 second) {
  const int i = 2 * (gid.y * width + gid.x);
  pairs[i] = first;
  pairs[i + 1] = second;
}

VLMR_FUNC void sampled_pair(VLMR_GLOBAL const float4* pairs, int2 size, int2 destination_size, int2 gid,
                            float4* first, float4* second) {
  if (size.x == destination_size.x && size.y == destination_size.y) {
    const int i = 2 * (gid.y * size.x + gid.x);
    *first = pairs[i];
    *second = pairs[i + 1];
    return;
  }
  const float2 p = source_position(gid, destination_size, size);
  int2 b;
  const float2 f = vlmr_sample_split(p.x, p.y, &b);
  const int x0 = clamp(b.x, 0, size.x - 1);
  const int x1 = clamp(b.x + 1, 0, size.x - 1);
  const int r0 = clamp(b.y, 0, size.y - 1) * size.x;
  const int r1 = clamp(b.y + 1, 0, size.y - 1) * size.x;
  const int i11 = 2 * (r0 + x0);
  const int i21 = 2 * (r0 + x1);
  const int i12 = 2 * (r1 + x0);
  const int i22 = 2 * (r1 + x1);
  *first = mix(mix(pairs[i11], pairs[i21], f.x), mix(pairs[i12], pairs[i22], f.x), f.y);
  *second = mix(mix(pairs[i11 + 1], pairs[i21 + 1], f.x), mix(pairs[i12 + 1], pairs[i22 + 1], f.x), f.y);
}

#endif
