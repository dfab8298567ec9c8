#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_BLOOM_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_BLOOM_H
/*
 * Bloom: light sources above a threshold, spread and weakened where the
 * emission itself is bright, limited by an edge mask and a luminance mask,
 * composed onto the frame with its own saturation; and the mixer that
 * combines a halation and a bloom result with the source in one pass.
 * Inputs are made finite first.
 */

/* The light sources: colours whose luma reaches `upper` at full strength,
 * the rest dimmed by `falloff`. */
VLMR_KERNEL kernel_glowUpperThreshold(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, float upper,
                                      float falloff) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  const float a = step(upper, lum(to_float3(c)));
  const float k = mix(clamp(4.0f * a, 0.0f, 1.0f), 1.0f, 1.0f - falloff);
  write_image(destination, to_float4(to_float3(c) * k, c.w), texel.gid);
}

VLMR_KERNEL kernel_glowReveresedEdges(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                      uint is_inverse) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  write_image(destination, is_inverse != 0 ? to_float4(1.0f - to_float3(c), c.w) : c, texel.gid);
}

VLMR_KERNEL kernel_glowBrightness(VLMR_TEXTURE2D_READ blured, VLMR_TEXTURE2D_WRITE destination, float level) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = vlmr_finite(sampled_color(blured, texel.size, texel.gid));
  write_image(destination, to_float4(to_float3(c) * exp2f(level), c.w), texel.gid);
}

VLMR_KERNEL kernel_glowBlendInverseMask(VLMR_TEXTURE2D_READ blured, VLMR_TEXTURE2D_WRITE destination,
                                        VLMR_TEXTURE2D_READ inverse) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = vlmr_finite(sampled_color(blured, texel.size, texel.gid));
  const float4 i = vlmr_finite(sampled_color(inverse, texel.size, texel.gid));
  write_image(destination, to_float4(to_float3(c) * lum(clamp(to_float3(i), 0.0f, 1.0f)), c.w), texel.gid);
}

VLMR_KERNEL kernel_glowMaskBlender(VLMR_TEXTURE2D_READ blured, VLMR_TEXTURE2D_WRITE destination,
                                   VLMR_TEXTURE2D_READ mask) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = vlmr_finite(sampled_color(blured, texel.size, texel.gid));
  const float4 m = vlmr_finite(sampled_color(mask, texel.size, texel.gid));
  write_image(destination, to_float4(to_float3(c) * fmaxf(m.x, m.y), c.w), texel.gid);
}

/* What the blender reads of the working textures, as a buffer of two float4
 * per working texel: (blurred rgb, mask red) and (mask green, 0, 0, 0). The
 * blender interpolates them at every frame texel; from the two textures that
 * would be eight reads. */
VLMR_KERNEL kernel_glowPairs(VLMR_TEXTURE2D_READ blured, VLMR_GLOBAL float4* pairs, VLMR_TEXTURE2D_READ mask) {
  Texel2d texel = make_texel2d(blured);
  if (!get_texel_boundary(texel)) return;
  const float4 b = read_image(blured, texel.gid);
  const float4 m = read_image(mask, texel.gid);
  store_pair(pairs, texel.size.x, texel.gid, make_float4(b.x, b.y, b.z, m.x), make_float4(m.y, 0.0f, 0.0f, 0.0f));
}

/* `pairs` holds the blurred glow and the mask, of `size` texels, as
 * kernel_glowPairs writes them. */
VLMR_KERNEL kernel_glowBlender(VLMR_GLOBAL const float4* pairs, VLMR_TEXTURE2D_WRITE destination,
                               VLMR_TEXTURE2D_READ source, int2 size, uint mode, float lights_mask_level,
                               float impact, float saturation, VLMR_TEXTURE2D_READ overscan_mask) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  float4 first;
  float4 second;
  sampled_pair(pairs, size, texel.size, texel.gid, &first, &second);
  first = vlmr_finite(first);
  const float3 b = to_float3(first);
  const float4 m = make_float4(first.w, vlmr_finite(second.x), 0.0f, 0.0f);
  const float3 rgb = to_float3(c);
  const float luma = lum(rgb);
  const float mask_opacity = clamp(fmaxf(m.x, m.y), 0.0f, 1.0f);
  /* The non-negative power: a negative luma has no fourth root. */
  const float luma_mask = clamp(1.0f - mix(0.0f, vlmr_pow(luma, 0.25f), lights_mask_level), 0.0f, 1.0f);
  float3 glow = fmaxf(b * mask_opacity * luma_mask, b);
  const int2 msize = texture_size2d(overscan_mask);
  if (msize.x > 1 && msize.y > 1)
    glow = glow * to_float3(vlmr_finite(sampled_color(overscan_mask, texel.size, texel.gid)));
  float3 result = mix(rgb, fmaxf(rgb, rgb + glow), luma_mask);
  result = mix(rgb, result, impact);
  result = clamp(result - rgb, 0.0f, 1.0f);
  const float gray = result.x * 0.299f + result.y * 0.587f + result.z * 0.114f;
  result = mix(to_float3(gray), result, saturation);
  if (mode == 0) result = result + rgb;
  write_image(destination, to_float4(result, c.w), texel.gid);
}

/* Halation (h, the image with its glow) and bloom (b, the glow alone) over the
 * source c, by which of them ran and which shows its mask view. */
VLMR_KERNEL kernel_halation_bloom_mixer(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                        VLMR_TEXTURE2D_READ bloom_source, VLMR_TEXTURE2D_READ halation_source,
                                        uint bloom_enabled, uint halation_enabled, uint bloom_mask_mode,
                                        uint halation_mask_mode) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 c = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  const float3 rgb = to_float3(c);
  const float3 h = to_float3(vlmr_finite(sampled_color(halation_source, texel.size, texel.gid)));
  const float3 b = to_float3(vlmr_finite(sampled_color(bloom_source, texel.size, texel.gid)));
  float3 r = rgb;
  if (halation_enabled != 0 && bloom_enabled != 0) {
    if (bloom_mask_mode != 0 && halation_mask_mode != 0) {
      r = fmaxf(h - rgb, b);
    } else if (bloom_mask_mode != 0) {
      r = b;
    } else if (halation_mask_mode != 0) {
      r = h - rgb;
    } else {
      r = h + b;
    }
  } else if (halation_enabled != 0) {
    r = halation_mask_mode != 0 ? h - rgb : h;
  } else if (bloom_enabled != 0) {
    r = bloom_mask_mode != 0 ? b : b + rgb;
  }
  write_image(destination, to_float4(r, c.w), texel.gid);
}

#endif
