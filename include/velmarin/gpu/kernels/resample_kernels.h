#ifndef VELMARIN_GPU_KERNELS_RESAMPLE_KERNELS_H
#define VELMARIN_GPU_KERNELS_RESAMPLE_KERNELS_H
/* Kernels of ResampleKernel: every destination texel reads the source corner to
 * corner with one interpolation. Unlike sampled_color there is no same-size
 * shortcut: a resample to the same size still interpolates (and so shows the
 * reads' 0.1-texel shift). */

VLMR_FUNC float4 vlmr_resampled(VLMR_TEXTURE2D_READ source, Texel2d texel, int mode) {
  const float2 p = source_position(texel.gid, texel.size, texture_size2d(source));
  return tex2D_interpolated(source, p.x, p.y, mode);
}

/* One kernel per interpolation mode, found by name. */
#define VLMR_RESAMPLE_KERNEL(name, mode)                                                 \
  VLMR_KERNEL name(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination) {     \
    Texel2d texel = make_texel2d(destination);                                         \
    if (!get_texel_boundary(texel)) return;                                            \
    write_image(destination, vlmr_resampled(source, texel, mode), texel.gid);          \
  }

VLMR_RESAMPLE_KERNEL(kernel_bilinear, VLMR_Bilinear)
VLMR_RESAMPLE_KERNEL(kernel_bicubic, VLMR_Bicubic)
VLMR_RESAMPLE_KERNEL(kernel_smooth_bicubic, VLMR_Smooth_Bicubic)
VLMR_RESAMPLE_KERNEL(kernel_box_average, VLMR_BoxAverage)

#undef VLMR_RESAMPLE_KERNEL

/* The bicubic resample in two passes, each output the same value in the same
 * order as tex2D_bicubic: the rows (each row of the source filtered along x
 * at every destination column) into a buffer of destination width x source
 * height float4, then the columns of that buffer into the destination. From
 * a source of up to three times the destination's height this reads fewer
 * texels than sixteen per output. */
VLMR_KERNEL kernel_bicubic_rows(VLMR_TEXTURE2D_READ source, VLMR_GLOBAL float4* rows, int width) {
  const int x = vlmr_global_id_x();
  const int y = vlmr_global_id_y();
  const int2 size = texture_size2d(source);
  if (x >= width || y >= size.y) return;
  const float2 p = source_position(make_int2(x, 0), make_int2(width, 1), size);
  int2 b;
  const float2 f = vlmr_sample_split(p.x, p.y, &b);
  rows[y * width + x] = vlmr_bicubic_row(source, make_int2(b.x, y), 0, f.x);
}

VLMR_KERNEL kernel_bicubic_columns(VLMR_GLOBAL const float4* rows, VLMR_TEXTURE2D_WRITE destination,
                                   int source_height) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float2 p = source_position(make_int2(0, texel.gid.y), make_int2(1, texel.size.y),
                                   make_int2(1, source_height));
  int2 b;
  const float2 f = vlmr_sample_split(p.x, p.y, &b);
  const int w = texel.size.x;
  const int x = texel.gid.x;
  const int last = source_height - 1;
  write_image(destination,
              cubicFilter(f.y, rows[clamp(b.y - 1, 0, last) * w + x], rows[clamp(b.y, 0, last) * w + x],
                          rows[clamp(b.y + 1, 0, last) * w + x], rows[clamp(b.y + 2, 0, last) * w + x]),
              texel.gid);
}

#endif
