#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_HALATION_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_HALATION_H
/*
 * Halation: a red and green glow spread from bright areas into darker
 * surroundings. The mask and contrast kernels prepare the working textures at
 * the reduced resolution; the layer kernel composes the glow onto the frame.
 * A grey ramp and an exposure mask, which no stage launches, sit beside them.
 * Inputs are made finite first, so NaN and infinities cannot reach the
 * powers or the blend.
 */

/* Where the glow may appear: 1 in the darks, 0 in the highlights. */
VLMR_KERNEL kernel_halation_mask(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, float low, float high) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  const float lo = clamp(low, 0.0f, 1.0f);
  const float hi = clamp(high, 0.0f, 1.0f);
  const float4 r = make_float4(1.0f - vlmr_smoothstep(lo, hi, c.x), 1.0f - vlmr_smoothstep(lo, hi, c.y),
                               1.0f - vlmr_smoothstep(lo, hi, c.z), c.w);
  write_image(destination, r, texel.gid);
}

/* A grey ramp from 0 at the first column to 1 at the last (1 to 0 when
 * `inverse` is set), alpha 1; a picture of one column is 0 (1). */
VLMR_KERNEL kernel_gradient(VLMR_TEXTURE2D_WRITE destination, uint inverse) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float u = get_texel_coords(texel).x;
  const float v = inverse != 0u ? 1.0f - u : u;
  write_image(destination, make_float4(v, v, v, 1.0f), texel.gid);
}

/* Where the source's luma (Rec.601 weights; 1 - luma when `inverse` is set)
 * rises through the exposure band from threshold - low to threshold + high:
 * 0 below it, 1 above, grey in it, alpha 1. With the band closed (low and
 * high 0) the mask is a step at the threshold, 1 from it upwards. */
VLMR_KERNEL kernel_exposure_threshold_mask(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                           float threshold, float low, float high, uint inverse) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = vlmr_finite(bicubic_sampled_color(source, texel.size, texel.gid));
  const float luma = lum(to_float3(c));
  const float m = vlmr_smoothstep(clamp(threshold - low, 0.0f, 1.0f), clamp(threshold + high, 0.0f, 1.0f),
                                  inverse != 0u ? 1.0f - luma : luma);
  write_image(destination, make_float4(m, m, m, 1.0f), texel.gid);
}

/* The light above `low` that feeds the glow; `high` is not used. */
VLMR_KERNEL kernel_halation_contrast(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, float low,
                                     float high) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  (void)high;
  const float4 c = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  const float4 r = make_float4(vlmr_smoothstep(low, 1.0f, c.x), vlmr_smoothstep(low, 1.0f, c.y),
                               vlmr_smoothstep(low, 1.0f, c.z), c.w);
  write_image(destination, r, texel.gid);
}

/* The working textures the layer reads, as a buffer of two float4 per
 * working texel: (resampled rgb, luminance of the mask) and (halation rgb, 0).
 * The layer interpolates them at every frame texel; from textures that would
 * be twelve reads. Alpha of the working textures does not reach the frame. */
VLMR_KERNEL kernel_halation_pairs(VLMR_TEXTURE2D_READ resampled, VLMR_GLOBAL float4* pairs,
                                  VLMR_TEXTURE2D_READ halation, VLMR_TEXTURE2D_READ halation_mask) {
  Texel2d texel = make_texel2d(resampled);
  if (!get_texel_boundary(texel)) return;
  const float4 ir = read_image(resampled, texel.gid);
  const float4 h = read_image(halation, texel.gid);
  const float4 m = vlmr_finite(read_image(halation_mask, texel.gid));
  store_pair(pairs, texel.size.x, texel.gid, make_float4(ir.x, ir.y, ir.z, lum(to_float3(m))),
             make_float4(h.x, h.y, h.z, 0.0f));
}

/* The layer over one frame texel c, in three steps around its two vector
 * powers, so that a work item can run several texels' powers in one call. */

/* The glow's alpha before its shaping power: the light the working textures
 * add over c. */
VLMR_FUNC float4 vlmr_halation_alpha(float4 c, float4 ir, float4 h) {
  float4 alpha = clamp(fmaxf(fmaxf(ir, h), c) - c, 0.0f, 1.0f);
  alpha.x = clamp(fmaxf(1.2f * alpha.x, alpha.y), 0.0f, 1.0f);
  alpha.y = fminf(0.892f * alpha.x, alpha.y);
  return alpha;
}

/* The colour with the shaped alpha added under the mask, and the bases of the
 * four powers of the scattering (their exponents: vlmr_scattering_exponents). */
VLMR_FUNC float4 vlmr_halation_lit(float4 c, float4 shaped, float mask_luminance, float4* bases) {
  /* alpha is in [0, 1]: the non-negative power. */
  const float4 alpha = clamp(shaped, 0.0f, 1.0f);
  const float4 result = mix(c, c + alpha, mask_luminance);
  *bases = make_float4(result.x, result.x, result.y, result.z);
  return result;
}

VLMR_FUNC float4 vlmr_scattering_exponents(float scattering_amp) {
  return make_float4(2.4f, 0.20f * scattering_amp, 0.95f, 1.1f);
}

/* The scattered colour from its powers, the glow under the gate factor, the
 * defringe, the impact and the mask view. */
VLMR_FUNC float4 vlmr_halation_finish(float4 c, float4 result, float4 powers, float4 gate, uint mask_mode,
                                      float impact, float scattering, float defringe) {
  const float luminance = c.x * 0.631f + c.y * 0.1845f + c.z * 0.1845f;
  const float scattering_mask = luminance + (0.0f - luminance) * (1.0f - scattering);
  const float4 tmp = result;
  const float red_impact = powers.x;
  result.x = mix(result.x, clamp(powers.y, 0.0f, 1.0f), scattering_mask);
  result.y = mix(result.y, clamp(powers.z, 0.0f, 1.0f), scattering_mask);
  result.z = mix(result.z, clamp(powers.w, 0.0f, 1.0f), scattering_mask);
  result = mix(tmp, result, red_impact);

  float4 glow = clamp(result - c, 0.0f, 1.0f);
  glow.y = mix(0.732f * fminf(glow.x, glow.y), glow.y, glow.x);
  glow = glow * gate;

  result = c + glow;
  if (defringe > 0.0f) result.z = mix(result.z, 0.0f, defringe * glow.x);
  result = mix(c, result, impact);
  if (mask_mode != 0) result = clamp(result - c, 0.0f, 1.0f);
  result.w = c.w;
  return result;
}

/* The frame texel at `gid`, its working colours interpolated from `pairs`
 * and the gate's factor (1 without a gate). */
VLMR_FUNC float4 vlmr_halation_inputs(VLMR_TEXTURE2D_READ source, VLMR_GLOBAL const float4* pairs, int2 working,
                                      VLMR_TEXTURE2D_READ overscan_mask, int2 size, int2 gid, float4* ir, float4* h,
                                      float4* gate) {
  float4 resampled;
  float4 halation;
  sampled_pair(pairs, working, size, gid, &resampled, &halation);
  *ir = vlmr_finite(resampled);
  *h = vlmr_finite(halation);
  const int2 msize = texture_size2d(overscan_mask);
  *gate = msize.x > 1 && msize.y > 1 ? vlmr_finite(sampled_color(overscan_mask, size, gid))
                                     : make_float4(1.0f, 1.0f, 1.0f, 1.0f);
  return vlmr_finite(sampled_color(source, size, gid));
}

/* `pairs` holds the working textures of width x height texels as
 * kernel_halation_pairs writes them. Each work item takes four texels side by
 * side, so that each of their powers is one call for all four. */
VLMR_KERNEL kernel_halation_layer(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                  VLMR_GLOBAL const float4* pairs, int width, int height, uint mask_mode,
                                  float impact, float threshold, float low, float high, float scattering,
                                  float scattering_amp, float defringe, float power,
                                  VLMR_TEXTURE2D_READ overscan_mask) {
  Texel2d texel = make_texel2d(destination);
  texel.gid.x *= 4;
  if (!get_texel_boundary(texel)) return;
  (void)threshold;
  (void)low;
  (void)high;
  (void)power;
  /* Past the last column a texel repeats it and is not written. */
  const int last = texel.size.x - 1;
  const int2 working = make_int2(width, height);
  int2 at[4];
  float4 c[4], ir[4], h[4], gate[4], shaped[4], lit[4], powers[4];
  for (int k = 0; k < 4; ++k) {
    at[k] = make_int2(min(texel.gid.x + k, last), texel.gid.y);
    c[k] = vlmr_halation_inputs(source, pairs, working, overscan_mask, texel.size, at[k], &ir[k], &h[k], &gate[k]);
    shaped[k] = vlmr_halation_alpha(c[k], ir[k], h[k]);
  }
  const float e = (1.87f - scattering / 1.8f) / 1.2f;
  vlmr_pow4x4(shaped, make_float4(e, e, e, e));
  /* The mask's luminance, interpolated from the working texels'. */
  for (int k = 0; k < 4; ++k) lit[k] = vlmr_halation_lit(c[k], shaped[k], ir[k].w, &powers[k]);
  vlmr_pow4x4(powers, vlmr_scattering_exponents(scattering_amp));
  for (int k = 0; k < 4; ++k)
    if (texel.gid.x + k <= last)
      write_image(destination,
                  vlmr_halation_finish(c[k], lit[k], powers[k], gate[k], mask_mode, impact, scattering, defringe),
                  at[k]);
}

#endif
