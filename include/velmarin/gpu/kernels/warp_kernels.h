#ifndef VELMARIN_GPU_KERNELS_WARP_KERNELS_H
#define VELMARIN_GPU_KERNELS_WARP_KERNELS_H
/* Kernels that redraw a texture under a geometric transform. Positions that
 * land outside the picture (or are not numbers, as a zero scale gives) are
 * opaque black. */

/* Written positively, here and below, so that NaN counts as outside. */
VLMR_FUNC bool vlmr_inside(float2 position, int2 size) {
  return position.x >= 0.0f && position.x < (float)size.x && position.y >= 0.0f && position.y < (float)size.y;
}

/* Moved by (x, y) (fractions of the width and height), turned by `angle`
 * (radians) and scaled about the centre; the source is read with normalised
 * coordinates, so its size may differ from the destination's. Destination
 * texels map onto [0, 1] corner to corner, so the picture's last row and
 * column sit at position 1 and count as inside. */
VLMR_KERNEL kernel_transformation(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, float scale_x,
                                  float scale_y, float x, float y, float angle) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float sx = scale_x <= 0.0f ? 100000.0f : 1.0f / scale_x;
  const float sy = scale_y <= 0.0f ? 100000.0f : 1.0f / scale_y;
  const float aspect = ((float)texel.size.x * scale_x) / ((float)texel.size.y * scale_y);
  float2 uv = get_texel_coords(texel) + make_float2(x, y) - make_float2(0.5f, 0.5f);
  uv.y = uv.y / aspect;
  /* Exact for no turn, and spares each texel a range reduction. */
  const float c = angle == 0.0f ? 1.0f : cos(angle);
  const float s = angle == 0.0f ? 0.0f : sin(angle);
  uv = make_float2(sx * c * uv.x + sx * s * uv.y, -sy * s * uv.x + sy * c * uv.y);
  uv.y = uv.y * aspect;
  const float2 position = uv + make_float2(0.5f, 0.5f);
  const bool inside = position.x >= 0.0f && position.x <= 1.0f && position.y >= 0.0f && position.y <= 1.0f;
  if (!inside) {
    write_image(destination, make_float4(0.0f, 0.0f, 0.0f, 1.0f), texel.gid);
    return;
  }
  write_image(destination, read_image(source, position), texel.gid);
}

/* A 3 x 3 perspective matrix M, nine floats in column order (element
 * 3 x column + row holds M[row][column]), applied to the destination in a frame
 * whose y axis points up. Texel centres are mapped, so the identity matrix
 * reproduces every texel. */
VLMR_KERNEL kernel_warp(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                        VLMR_GLOBAL const float* warp_array) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float2 size = to_float2(texel.size);
  const float px = ((float)texel.gid.x + 0.5f) / size.x;
  const float py = 1.0f - ((float)texel.gid.y + 0.5f) / size.y;
  const float w = warp_array[2] * px + warp_array[5] * py + warp_array[8];
  const float u = (warp_array[0] * px + warp_array[3] * py + warp_array[6]) / w;
  const float v = 1.0f - (warp_array[1] * px + warp_array[4] * py + warp_array[7]) / w;
  const float2 p = make_float2(u * size.x, v * size.y);
  if (!vlmr_inside(p, texel.size)) {
    write_image(destination, make_float4(0.0f, 0.0f, 0.0f, 1.0f), texel.gid);
    return;
  }
  const int2 from = make_int2((int)trunc(p.x), (int)trunc(p.y));
  write_image(destination, sampled_color(source, texel.size, from), texel.gid);
}

/* A test pattern to see a transform by: 12 x 12 cells, corner to corner, cell
 * (i, j) with i = trunc(12 x / (width - 1)) and j likewise down the picture
 * (so the last column and row make a thirteenth cell of one texel). Cells
 * with i + j odd show the texel's normalised position u as (u.x, u.y, 1);
 * the others are black; alpha 1. Integer division keeps the cell edges
 * exact; an axis of one texel is cell 0. */
VLMR_FUNC int vlmr_grid_cell(int gid, int size) { return size > 1 ? 12 * gid / (size - 1) : 0; }

VLMR_KERNEL kernel_grid(VLMR_TEXTURE2D_WRITE destination) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float2 u = get_texel_coords(texel);
  const int i = vlmr_grid_cell(texel.gid.x, texel.size.x);
  const int j = vlmr_grid_cell(texel.gid.y, texel.size.y);
  const float k = (float)((i + j) % 2);
  write_image(destination, make_float4(k * u.x, k * u.y, k, 1.0f), texel.gid);
}

#endif
