#ifndef VELMARIN_GPU_KERNELS_MORPHOLOGY_KERNELS_H
#define VELMARIN_GPU_KERNELS_MORPHOLOGY_KERNELS_H
/*
 * Line filters over 2 x size + 1 texels along `step`, and the edge map.
 *
 * A line kernel reads its source at the output texel itself when the sizes
 * are equal; otherwise at trunc(g / (S - 1) x R) per axis. (The mapping on
 * equal sizes would stretch by S / (S - 1) and skip a texel every S - 1.)
 */

VLMR_FUNC int vlmr_line_axis(int gid, int size, int source_size) {
  if (size == source_size) return gid;
  return (int)(vlmr_texel_coord(gid, size) * (float)source_size);
}

VLMR_FUNC int2 vlmr_line_origin(Texel2d texel, int2 source_size) {
  return make_int2(vlmr_line_axis(texel.gid.x, texel.size.x, source_size.x),
                   vlmr_line_axis(texel.gid.y, texel.size.y, source_size.y));
}

/* Dilation starts from 0 and erosion from 1, so dilation never returns a
 * component below 0 and erosion never one above 1. */
#define VLMR_MORPH_KERNEL(name, start, combine)                                                        \
  VLMR_KERNEL name(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, int size, int2 step) { \
    Texel2d texel = make_texel2d(destination);                                                         \
    if (!get_texel_boundary(texel)) return;                                                            \
    const int2 p = vlmr_line_origin(texel, texture_size2d(source));                                    \
    float4 colour = make_float4(start, start, start, start);                                           \
    for (int j = -size; j <= size; ++j) {                                                              \
      colour = combine(colour, read_finite(source, make_int2(p.x + j * step.x, p.y + j * step.y)));   \
    }                                                                                                  \
    write_image(destination, colour, texel.gid);                                                       \
  }

VLMR_MORPH_KERNEL(kernel_dilate, 0.0f, fmaxf)
VLMR_MORPH_KERNEL(kernel_erode, 1.0f, fminf)

#undef VLMR_MORPH_KERNEL

/* The same passes at one size over lines of float4 (kernel_texture_to_lines):
 * a pass reads 2 x size + 1 texels, far cheaper from a buffer than from a
 * texture on these devices. The first pass stores what the 16-bit texture
 * between the passes held (rounded to half, then made finite as its reads
 * made it); the second writes the destination. */
#define VLMR_MORPH_LINES_KERNELS(name, to_texture, start, combine)                                                    \
  VLMR_FUNC float4 name##_at(VLMR_GLOBAL const float4* lines, int2 size, int2 p, int radius, int2 step) {             \
    float4 colour = make_float4(start, start, start, start);                                                          \
    for (int j = -radius; j <= radius; ++j) {                                                                         \
      colour = combine(colour, vlmr_lines_texel(lines, size, p.x + j * step.x, p.y + j * step.y));                    \
    }                                                                                                                 \
    return colour;                                                                                                    \
  }                                                                                                                   \
  VLMR_KERNEL name(VLMR_GLOBAL const float4* in, VLMR_GLOBAL float4* out, int w, int h, int size, int2 step) {        \
    const int x = vlmr_global_id_x();                                                                                 \
    const int y = vlmr_global_id_y();                                                                                 \
    if (x >= w || y >= h) return;                                                                                     \
    out[y * w + x] = vlmr_finite(vlmr_half_rounded(name##_at(in, make_int2(w, h), make_int2(x, y), size, step)));     \
  }                                                                                                                   \
  VLMR_KERNEL to_texture(VLMR_GLOBAL const float4* in, VLMR_TEXTURE2D_WRITE destination, int size, int2 step) {       \
    Texel2d texel = make_texel2d(destination);                                                                        \
    if (!get_texel_boundary(texel)) return;                                                                           \
    write_image(destination, name##_at(in, texel.size, texel.gid, size, step), texel.gid);                            \
  }

VLMR_MORPH_LINES_KERNELS(kernel_dilate_lines, kernel_dilate_lines_to_texture, 0.0f, fmaxf)
VLMR_MORPH_LINES_KERNELS(kernel_erode_lines, kernel_erode_lines_to_texture, 1.0f, fminf)

#undef VLMR_MORPH_LINES_KERNELS

/* The saturation average works on CIELAB texels, each converted once: this
 * kernel converts the source (made finite), alpha kept. */
VLMR_KERNEL kernel_rgb_to_lab(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = read_finite(source, texel.gid);
  write_image(destination, to_float4(IMPrgb2lab(to_float3(c)), c.w), texel.gid);
}

/* The centre's lightness with the mean a and b of the line's 2 x size + 1
 * taps, each read clamped to the source, from CIELAB texels. The colour is
 * taken back to RGB, which clamps it to [0, 1]; the last pass writes that RGB,
 * an earlier one its CIELAB again, so each pass averages the clamped colours
 * of the one before.
 *
 * Every tap past an end of the line reads that end's texel, so such taps are
 * counted, not read: a texel costs at most one read per texel of its line,
 * whatever the size. The host sends `reach`, the taps each way looked at (at
 * most the source's longer side), `tap_weight` = 1 / (2 size + 1), and
 * `beyond_weight` = (size - reach) / (2 size + 1), the share of each end's
 * texel from the taps past the reach (all past the ends, since the reach then
 * spans the line); the host computes them from the full size, which no int
 * holds. `step` is (1, 0) or (0, 1). */
VLMR_KERNEL kernel_saturation_average(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, int reach,
                                      int2 step, float tap_weight, float beyond_weight, int to_rgb) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const int2 size = texture_size2d(source);
  const int2 p = vlmr_line_origin(texel, size);
  const float4 centre = read_image(source, p);
  /* The line through p: its length, p's place on it (one past the end for
   * the last texel of a larger output) and the places of the outermost taps
   * within the reach. */
  const int length = step.x != 0 ? size.x : size.y;
  const int along = step.x != 0 ? p.x : p.y;
  const int first_tap = along - reach;
  const int last_tap = along + reach;
  const int first_inside = max(first_tap, 0);
  const int last_inside = min(last_tap, length - 1);
  const int before = max(min(last_tap, -1) - first_tap + 1, 0);
  const int after = max(last_tap - max(first_tap, length) + 1, 0);
  float a = 0.0f;
  float b = 0.0f;
  for (int i = first_inside; i <= last_inside; ++i) {
    const float4 lab = read_image(source, make_int2(p.x + (i - along) * step.x, p.y + (i - along) * step.y));
    a += lab.y;
    b += lab.z;
  }
  const float4 first = read_image(source, make_int2(p.x - along * step.x, p.y - along * step.y));
  const float4 last =
      read_image(source, make_int2(p.x + (length - 1 - along) * step.x, p.y + (length - 1 - along) * step.y));
  const float first_weight = (float)before * tap_weight + beyond_weight;
  const float last_weight = (float)after * tap_weight + beyond_weight;
  a = a * tap_weight + first.y * first_weight + last.y * last_weight;
  b = b * tap_weight + first.z * first_weight + last.z * last_weight;
  const float3 rgb = IMPlab2rgb(make_float3(centre.x, a, b));
  write_image(destination, to_float4(to_rgb ? rgb : IMPrgb2lab(rgb), centre.w), texel.gid);
}

/* The luma of a filtered read (normalised, linear, mirrored) made finite. */
VLMR_FUNC float vlmr_sample_luma(VLMR_TEXTURE2D_READ image, float x, float y) {
  return lum(to_float3(vlmr_finite(read_image(image, make_float2(x, y)))));
}

/* Texel i of an axis of n texels as the mirrored sampler reflects it (-1
 * reads 0, n reads n - 1), clamped for offsets beyond one reflection. */
VLMR_FUNC int vlmr_mirrored_index(int i, int n) {
  if (i < 0) i = -i - 1;
  if (i >= n) i = 2 * n - i - 1;
  return clamp(i, 0, n - 1);
}

/* The luma of texel (x, y), mirrored at the edges, made finite. */
VLMR_FUNC float vlmr_texel_luma(VLMR_TEXTURE2D_READ image, int2 size, int x, int y) {
  return lum(to_float3(read_finite(image, make_int2(vlmr_mirrored_index(x, size.x), vlmr_mirrored_index(y, size.y)))));
}

/* The edge map: red the squared horizontal gradient of luma (vertical edges),
 * green the vertical one, alpha their product, blue 1 where the product passes
 * 0.02. The nine samples lie `radius` input texels apart around the texel's
 * position on the input, at texel centres (for equal sizes exactly on the
 * texels), so the sums are those of the Prewitt kernels. There, with a whole
 * radius, every sample falls on a texel centre, where a filtered read gives
 * the texel at four times the reads: the texels are read as they stand. */
VLMR_KERNEL kernel_derivative_edges(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, float radius,
                                    float edge_strength) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const int2 size = texture_size2d(source);
  const float cx = (vlmr_axis_position(texel.gid.x, texel.size.x, size.x) + 0.5f) / (float)size.x;
  const float cy = (vlmr_axis_position(texel.gid.y, texel.size.y, size.y) + 0.5f) / (float)size.y;
  const float dx = radius / (float)size.x;
  const float dy = radius / (float)size.y;
  /* Whole radii beyond any texture's size read as filtered ones. */
  const bool on_texels =
      size.x == texel.size.x && size.y == texel.size.y && radius == floorf(radius) && fabsf(radius) < 65536.0f;
  const int step = on_texels ? (int)radius : 0;
  float rows[3];
  float columns[3] = {0.0f, 0.0f, 0.0f};
  for (int j = 0; j < 3; ++j) {
    rows[j] = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const float l = on_texels ? vlmr_texel_luma(source, size, texel.gid.x + (i - 1) * step,
                                                  texel.gid.y + (j - 1) * step)
                                : vlmr_sample_luma(source, cx + (float)(i - 1) * dx, cy + (float)(j - 1) * dy);
      rows[j] += l;
      columns[i] += l;
    }
  }
  const float luma = lum(to_float3(vlmr_finite(sampled_color(source, texel.size, texel.gid))));
  /* 1 for luma within [-1, 1], falling off above. */
  const float mask = clamp(expf(1.0f - luma * luma), 0.0f, 1.0f);
  const float vd = rows[2] - rows[0];
  const float hd = columns[2] - columns[0];
  const float x = hd * hd * edge_strength * mask;
  const float y = vd * vd * edge_strength * mask;
  const float o = x * y;
  const float z = o > 0.02f ? 1.0f : o;
  write_image(destination, clamp(clamp(make_float4(x, y, z, o), 0.0f, 1.0f) * 3.0f, 0.0f, 1.0f), texel.gid);
}

#endif
