#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_FALSE_COLORS_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_FALSE_COLORS_H
/*
 * The zone pass of FalseColorsKernel: every pixel takes the colour of its
 * exposure zone. With `levels` zones, zone k covers luminance
 * [k / (levels - 1), (k + 1) / (levels - 1)); the last zone takes 1.0 and
 * above, the first everything below its upper edge, negatives included.
 * `color_map` holds three floats (red, green, blue) per zone, zone 0 first.
 */

/*
 * In float32 the three weights sum to 1 - 2^-24 and every product rounds, so a
 * grey of exactly k/15 scales to as little as one unit in the last place of 15
 * (2^-20) below k, whatever order the compiler adds or fuses the terms in.
 * Adding that one unit puts every such grey, white included, in its own zone;
 * a grey more than 2^-20 / 15 below a zone edge stays in the zone beneath.
 */
VLMR_CONSTANT float kVLMR_FalseColorZoneEpsilon = 9.5367431640625e-7f; /* 2^-20 */

VLMR_FUNC float false_color_luminance(float4 c) { return 0.2125f * c.x + 0.7154f * c.y + 0.0721f * c.z; }

/* Clamped before the conversion to int, so that infinities and values beyond
 * the int range land in the end zones (and NaN in zone 0) instead of
 * wrapping. */
VLMR_FUNC int false_color_zone(float luminance, int levels) {
  const float top = (float)(levels - 1);
  const float scaled = luminance * top + kVLMR_FalseColorZoneEpsilon;
  return (int)fminf(fmaxf(scaled, 0.0f), top);
}

VLMR_KERNEL kernel_falseColor(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                              VLMR_GLOBAL const float* color_map, int levels) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = sampled_color(inTexture, texel.size, texel.gid);
  const int zone = false_color_zone(false_color_luminance(in), levels);
  write_image(outTexture, make_float4(color_map[3 * zone], color_map[3 * zone + 1], color_map[3 * zone + 2], in.w),
              texel.gid);
}

#endif
