#ifndef VELMARIN_GPU_KERNELS_BLEND_KERNELS_H
#define VELMARIN_GPU_KERNELS_BLEND_KERNELS_H
/* Kernel of BlendKernel: the overlay over the source under an opacity, scaled
 * by a mask when there is one. Textures of another size than the destination
 * are read corner to corner with the interpolation `int_mode`. */

VLMR_KERNEL kernel_blend(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                         VLMR_TEXTURE2D_READ overlay, vlmr_bool has_mask, float opacity, int mode, int int_mode,
                         VLMR_TEXTURE2D_READ mask) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 base = interpolated_sampled_color(source, texel.size, texel.gid, int_mode);
  float4 over = interpolated_sampled_color(overlay, texel.size, texel.gid, int_mode);
  const float4 m = has_mask ? bicubic_sampled_color(mask, texel.size, texel.gid) * opacity : to_float4(opacity);
  /* The overlay is first composed over the base by its own alpha. */
  over = vlmr_towards4(base, over, over.w);
  write_image(destination, blend(base, over, mode, m), texel.gid);
}

#endif
