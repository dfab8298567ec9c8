#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_CLIPPING_COLORS_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_CLIPPING_COLORS_H
/*
 * The kernel of ClippingColorsKernel: pixels whose luma (BT.601 weights) is at
 * or below `low` turn blue, those at or above `high` red; both keep their
 * alpha, and every other pixel passes unchanged. A pixel that meets both
 * thresholds (only when low >= high) is blue.
 */

VLMR_KERNEL kernel_clipping_colors(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture, float low,
                                   float high) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = sampled_color(inTexture, texel.size, texel.gid);
  const float luminance = 0.299f * in.x + 0.587f * in.y + 0.114f * in.z;
  float4 out = in;
  if (luminance <= low) {
    out = make_float4(0.0f, 0.0f, 1.0f, in.w);
  } else if (luminance >= high) {
    out = make_float4(1.0f, 0.0f, 0.0f, in.w);
  }
  write_image(outTexture, out, texel.gid);
}

#endif
