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

#endif
