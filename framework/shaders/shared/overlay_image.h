#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_OVERLAY_IMAGE_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_OVERLAY_IMAGE_H
/*
 * The kernel of OverlayKernel: lays an image over the picture. The overlay is
 * already fitted to the frame; `offset` places its first texel in the
 * destination (truncated to whole texels). Texels outside the overlay add
 * nothing. A flip mirrors the overlay within its own rectangle: texel x reads
 * overlay column W - 1 - x, so the first and last columns trade places and no
 * read falls outside the image.
 */

VLMR_KERNEL kernel_overlay_image(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                 VLMR_TEXTURE2D_READ overlay, float opacity, uint is_h_flipped, uint is_v_flipped,
                                 float2 offset) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  /* The picture is taken clamped to [0, 1], as the composition at full
   * opacity leaves it anyway: unclamped, an infinite value would turn into NaN
   * (inf - inf) and one beyond 2^24 into 0, so a blown-out highlight would
   * come out black. */
  const float4 base = clamp(sampled_color(source, texel.size, texel.gid), 0.0f, 1.0f);
  const int2 size = texture_size2d(overlay);
  int2 at = make_int2(texel.gid.x - (int)offset.x, texel.gid.y - (int)offset.y);
  float4 over = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (at.x >= 0 && at.x < size.x && at.y >= 0 && at.y < size.y) {
    if (is_h_flipped) at.x = size.x - 1 - at.x;
    if (is_v_flipped) at.y = size.y - 1 - at.y;
    over = read_image(overlay, at);
  }
  /* The overlay is first composed over the base by its own alpha. */
  write_image(destination, blend(base, mix(base, over, over.w), VLMR_Normal, opacity), texel.gid);
}

#endif
