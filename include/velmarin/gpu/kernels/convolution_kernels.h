#ifndef VELMARIN_GPU_KERNELS_CONVOLUTION_KERNELS_H
#define VELMARIN_GPU_KERNELS_CONVOLUTION_KERNELS_H
/*
 * One-dimensional convolutions: of single-channel planes with a weight list
 * (the separable filters), and of textures with folded tap pairs (the fast
 * blur).
 *
 * A list of `size` weights is centred on the output element: tap k, for k from
 * -half to size - 1 - half with half = size / 2, reads the element k away and
 * is weighted weights[k + half]. A one-entry list is the identity. Taps past
 * the plane follow the edge mode (VLMR_EdgeMode): clamp repeats the edge
 * element, border drops just that tap, wrap mirrors without repeating the edge
 * element (reflect-101: -1 reads 1); every index is then clamped per axis, so no
 * read leaves the plane whatever its size.
 */

/* The element a tap at `j` reads on an axis of `n` elements. */
VLMR_FUNC int vlmr_tap_index(int j, int n, int address) {
  if (address == VLMR_ADDRESS_WRAP) {
    if (j < 0) j = -j;
    if (j >= n) j = 2 * (n - 1) - j;
  }
  return clamp(j, 0, n - 1);
}

/* 0 for a tap outside the axis in border mode, else 1. */
VLMR_FUNC float vlmr_tap_factor(int j, int n, int address) {
  return (address == VLMR_ADDRESS_BORDER && (j < 0 || j >= n)) ? 0.0f : 1.0f;
}

VLMR_FUNC float vlmr_convolve(VLMR_GLOBAL const float* in, int2 size, int x, int y, int2 axis,
                              VLMR_GLOBAL const float* weights, int count, int address) {
  if (count <= 0) return read_plane(in, size, x, y);
  const int centre = count / 2;
  const int n = axis.x != 0 ? size.x : size.y;
  const int at = axis.x != 0 ? x : y;
  float value = 0.0f;
  for (int i = 0; i < count; ++i) {
    const int j = at + i - centre;
    const int t = vlmr_tap_index(j, n, address);
    const float v = axis.x != 0 ? read_plane(in, size, t, y) : read_plane(in, size, x, t);
    value += v * weights[i] * vlmr_tap_factor(j, n, address);
  }
  return value;
}

/* `channel_index` is not read: it names the plane in launch logs. */
#define VLMR_CONVOLVE_KERNEL(name, axis)                                                                   \
  VLMR_KERNEL name(VLMR_GLOBAL const float* scl, VLMR_GLOBAL float* tcl, int w, int h,                     \
                   VLMR_GLOBAL const float* weights, int size, int address, int channel_index) {           \
    (void)channel_index;                                                                                   \
    const int x = vlmr_global_id_x();                                                                      \
    const int y = vlmr_global_id_y();                                                                      \
    if (x >= w || y >= h) return;                                                                          \
    tcl[y * w + x] = vlmr_convolve(scl, make_int2(w, h), x, y, axis, weights, size, address);              \
  }

VLMR_CONVOLVE_KERNEL(kernel_convolve_horizontal, make_int2(1, 0))
VLMR_CONVOLVE_KERNEL(kernel_convolve_vertical, make_int2(0, 1))

#undef VLMR_CONVOLVE_KERNEL

/* ---- the box blur of planes ----
 * Each element becomes the mean of the 2r + 1 elements around it along one
 * axis, the line extended past its ends by its first and last element. A work
 * item runs a sum along one whole line (the horizontal pass launches one per
 * row, h in all, the vertical one per column, w in all), so an element costs
 * two reads whatever the radius; source and destination must be distinct
 * buffers. A negative radius counts as 0.
 *
 * Reads are made finite as plane reads are: a NaN in a running sum would reach
 * every element after it. Terms are divided by 2r + 1 before they are summed,
 * so the sum stays within the plane bound. A running sum keeps the rounding of
 * what it passed: after a value v, about 2^-24 v / (2r + 1). */

/* Element i of a line of `n` elements from `start`, `stride` apart. */
VLMR_FUNC float vlmr_line_element(VLMR_GLOBAL const float* plane, int start, int stride, int n, int i) {
  return vlmr_finite_plane(plane[start + clamp(i, 0, n - 1) * stride]);
}

VLMR_FUNC void vlmr_box_blur_line(VLMR_GLOBAL const float* source, VLMR_GLOBAL float* destination, int start,
                                  int stride, int n, int r) {
  r = max(r, 0);
  const float scale = 1.0f / (2.0f * (float)r + 1.0f);
  /* Positions past the line read its ends, as every position r >= n away
   * does: min(r, n) finds the same elements and cannot overflow. */
  const int reach = min(r, n);
  /* The window of element 0: r copies of the first element, elements 0 to
   * min(r, n - 1), and for r >= n the copies of the last past the end. */
  float sum = ((float)r * scale) * vlmr_line_element(source, start, stride, n, 0) +
              ((float)max(r - (n - 1), 0) * scale) * vlmr_line_element(source, start, stride, n, n - 1);
  for (int j = 0; j <= min(r, n - 1); ++j) sum += scale * vlmr_line_element(source, start, stride, n, j);
  for (int k = 0; k < n; ++k) {
    destination[start + k * stride] = sum;
    sum += scale * (vlmr_line_element(source, start, stride, n, k + reach + 1) -
                    vlmr_line_element(source, start, stride, n, k - reach));
  }
}

VLMR_KERNEL box_blur_horizontal_kernel(VLMR_GLOBAL const float* source, VLMR_GLOBAL float* destination, int w,
                                       int h, int r) {
  const int row = vlmr_global_id_x();
  if (row >= h || w <= 0) return;
  vlmr_box_blur_line(source, destination, row * w, 1, w, r);
}

VLMR_KERNEL box_blur_vertical_kernel(VLMR_GLOBAL const float* source, VLMR_GLOBAL float* destination, int w, int h,
                                     int r) {
  const int column = vlmr_global_id_x();
  if (column >= w || h <= 0) return;
  vlmr_box_blur_line(source, destination, column, w, h, r);
}

/* A bilinear read of the fast blur, with the library's -0.1 texel shift. */
VLMR_FUNC float4 vlmr_line_sample(VLMR_TEXTURE2D_READ in, float2 p) {
  return vlmr_exact_bilinear(in, p.x - kVLMR_SampleShift, p.y - kVLMR_SampleShift);
}

/* A sample position past the output's last texel on an axis falls back to the
 * centre's coordinate on that axis. */
VLMR_FUNC float vlmr_line_coordinate(float p, float centre, float last) {
  return (p < 0.0f || p > last) ? centre : p;
}

/* Each pair i reads two bilinear samples, offsets[i] texels either side of the
 * texel along `direction`, both weighted weights[i]. */
VLMR_KERNEL kernel_convolve2_line(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                  VLMR_GLOBAL const float* weights, VLMR_GLOBAL const float* offsets, int samples,
                                  float2 direction) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float2 c = make_float2((float)texel.gid.x, (float)texel.gid.y);
  const float2 last = make_float2((float)(texel.size.x - 1), (float)(texel.size.y - 1));
  float4 result = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < samples; ++i) {
    const float2 o = direction * offsets[i];
    const float2 p0 = make_float2(vlmr_line_coordinate(c.x + o.x, c.x, last.x),
                                  vlmr_line_coordinate(c.y + o.y, c.y, last.y));
    const float2 p1 = make_float2(vlmr_line_coordinate(c.x - o.x, c.x, last.x),
                                  vlmr_line_coordinate(c.y - o.y, c.y, last.y));
    result += weights[i] * (vlmr_line_sample(inTexture, p0) + vlmr_line_sample(inTexture, p1));
  }
  write_image(outTexture, result, texel.gid);
}

/* ---- the fast blur's passes on lines ----
 * The same passes over texels held in buffers of w x h float4 (row-major,
 * made finite on the way in), as texture reads cost these devices many times
 * what buffer loads do. Every sample of a pass lies 0.1 texel before the
 * texel centres across the pass (the reads' shift on an integer coordinate),
 * at the same fraction for a whole line: the lines a pass reads hold that
 * blend across it already, so a sample takes two loads instead of four. A
 * sample is then the bilinear read with its two blends taken in the other
 * order: the same weights, the rounding of another order. */

VLMR_KERNEL kernel_texture_to_lines(VLMR_TEXTURE2D_READ source, VLMR_GLOBAL float4* lines) {
  Texel2d texel = make_texel2d(source);
  if (!get_texel_boundary(texel)) return;
  lines[texel.gid.y * texel.size.x + texel.gid.x] = read_finite(source, texel.gid);
}

/* Texel (x, y) of the lines, each axis clamped to the edge as texture reads are. */
VLMR_FUNC float4 vlmr_lines_texel(VLMR_GLOBAL const float4* lines, int2 size, int x, int y) {
  return lines[clamp(y, 0, size.y - 1) * size.x + clamp(x, 0, size.x - 1)];
}

/* The base texel and fraction of a shifted read at coordinate p. */
VLMR_FUNC float vlmr_shifted_split(float p, int* base) {
  const float s = p - kVLMR_SampleShift;
  const float f = floorf(s);
  *base = (int)f;
  return s - f;
}

/* The lines of a pass along `direction` from a texture. */
VLMR_KERNEL kernel_texture_to_blur_lines(VLMR_TEXTURE2D_READ source, VLMR_GLOBAL float4* lines, float2 direction) {
  Texel2d texel = make_texel2d(source);
  if (!get_texel_boundary(texel)) return;
  const int2 g = texel.gid;
  int b;
  float4 value;
  if (direction.x != 0.0f) {
    const float f = vlmr_shifted_split((float)g.y, &b);
    value = mix(read_finite(source, make_int2(g.x, b)), read_finite(source, make_int2(g.x, b + 1)), f);
  } else {
    const float f = vlmr_shifted_split((float)g.x, &b);
    value = mix(read_finite(source, make_int2(b, g.y)), read_finite(source, make_int2(b + 1, g.y)), f);
  }
  lines[g.y * texel.size.x + g.x] = value;
}

/* The lines of a pass along `direction` from lines of texels. */
VLMR_KERNEL kernel_lines_to_blur_lines(VLMR_GLOBAL const float4* in, VLMR_GLOBAL float4* out, int w, int h,
                                       float2 direction) {
  const int x = vlmr_global_id_x();
  const int y = vlmr_global_id_y();
  if (x >= w || y >= h) return;
  const int2 size = make_int2(w, h);
  int b;
  float4 value;
  if (direction.x != 0.0f) {
    const float f = vlmr_shifted_split((float)y, &b);
    value = mix(vlmr_lines_texel(in, size, x, b), vlmr_lines_texel(in, size, x, b + 1), f);
  } else {
    const float f = vlmr_shifted_split((float)x, &b);
    value = mix(vlmr_lines_texel(in, size, b, y), vlmr_lines_texel(in, size, b + 1, y), f);
  }
  out[y * w + x] = value;
}

/* A sample at `p` along `direction` from the pass's lines. */
VLMR_FUNC float4 vlmr_lines_sample(VLMR_GLOBAL const float4* lines, int2 size, int2 gid, float p, float2 direction) {
  int b;
  const float f = vlmr_shifted_split(p, &b);
  if (direction.x != 0.0f)
    return mix(vlmr_lines_texel(lines, size, b, gid.y), vlmr_lines_texel(lines, size, b + 1, gid.y), f);
  return mix(vlmr_lines_texel(lines, size, gid.x, b), vlmr_lines_texel(lines, size, gid.x, b + 1), f);
}

VLMR_FUNC float4 vlmr_lines_pass(VLMR_GLOBAL const float4* lines, int2 size, int2 gid,
                                 VLMR_GLOBAL const float* weights, VLMR_GLOBAL const float* offsets, int samples,
                                 float2 direction) {
  const bool across_x = direction.x != 0.0f;
  const float c = (float)(across_x ? gid.x : gid.y);
  const float last = (float)((across_x ? size.x : size.y) - 1);
  float4 result = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < samples; ++i) {
    const float o = offsets[i];
    const float p0 = vlmr_line_coordinate(c + o, c, last);
    const float p1 = vlmr_line_coordinate(c - o, c, last);
    result += weights[i] * (vlmr_lines_sample(lines, size, gid, p0, direction) +
                            vlmr_lines_sample(lines, size, gid, p1, direction));
  }
  return result;
}

/* The first pass, into lines that hold what a 16-bit float texture would:
 * rounded to half and made finite as the second pass's reads would make it. */
VLMR_KERNEL kernel_convolve2_lines(VLMR_GLOBAL const float4* in, VLMR_GLOBAL float4* out, int w, int h,
                                   VLMR_GLOBAL const float* weights, VLMR_GLOBAL const float* offsets, int samples,
                                   float2 direction) {
  const int x = vlmr_global_id_x();
  const int y = vlmr_global_id_y();
  if (x >= w || y >= h) return;
  const float4 v = vlmr_lines_pass(in, make_int2(w, h), make_int2(x, y), weights, offsets, samples, direction);
  out[y * w + x] = vlmr_finite(vlmr_half_rounded(v));
}

/* The second pass, into a texture of the lines' size. */
VLMR_KERNEL kernel_convolve2_lines_to_texture(VLMR_GLOBAL const float4* in, VLMR_TEXTURE2D_WRITE outTexture,
                                              VLMR_GLOBAL const float* weights, VLMR_GLOBAL const float* offsets,
                                              int samples, float2 direction) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  write_image(outTexture, vlmr_lines_pass(in, texel.size, texel.gid, weights, offsets, samples, direction),
              texel.gid);
}

#endif
