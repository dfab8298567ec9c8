#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_PASS_KERNEL_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_PASS_KERNEL_H
/* The copy kernel of PassKernel: the destination takes the source by the rule
 * of sampled_color, so equal sizes copy texel for texel and other sizes are
 * resampled corner to corner. */

VLMR_KERNEL kernel_velmarin_pass(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  write_image(destination, sampled_color(source, texel.size, texel.gid), texel.gid);
}

#endif
