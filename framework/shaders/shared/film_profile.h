#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_FILM_PROFILE_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_FILM_PROFILE_H
/*
 * A film (or print film) profile: three cubes of one stock, made for an under-,
 * a normally and an over-exposed negative, mixed by the exposure index, with
 * an optional highlight compression around the cubes and a paper-base
 * compensation. Inputs are made finite first, so a NaN or an infinity cannot
 * reach the cube reads or the cubics.
 */

/* The paper-base compensation curve. */
VLMR_FUNC float3 vlmr_film_paper(float3 r) { return ((1.004f * r - 1.52f) * r + 1.506f) * r - 0.0004737f; }

/* The highlight compression applied after the cubes. */
VLMR_FUNC float3 vlmr_film_post_compression(float3 k) {
  return ((-0.4416f * k + 0.9426f) * k + 0.4978f) * k - 0.0003523f;
}

/* mixing_opacity is e^(-0.5 (2 iso_index)^2): 1 at index 0 (the normal cube
 * alone), towards 0 as the index leaves 0, where the side cube (the under- or
 * the over-exposed one, by the index's sign) mixes in by 1 - mixing_opacity.
 * The cubes are the profile's textures copied into buffers. */
VLMR_KERNEL kernel_velmarin_film_profile(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                         VLMR_GLOBAL const float4* normal, int normal_size,
                                         VLMR_GLOBAL const float4* side, int side_size, float opacity,
                                         float mixing_opacity, vlmr_bool compression_enabled,
                                         float compression_impact, vlmr_bool compensate_paper) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(sampled_color(inTexture, texel.size, texel.gid));
  const float3 c = to_float3(in);
  const float3 rgb = compression_enabled ? mix(c, 0.9f * c + 0.1f, compression_impact) : c;
  float3 result = to_float3(read_lut3d_buffer(normal, normal_size, rgb));
  const float w = 1.0f - mixing_opacity;
  /* At weight 0 the side cube does not count: spare its read. */
  if (w > 0.0f) result = mix(result, to_float3(read_lut3d_buffer(side, side_size, rgb)), w);
  if (compensate_paper) result = vlmr_film_paper(result);
  float3 color = vlmr_towards3(c, result, to_float3(opacity));
  if (compensate_paper) color = clamp(color, 0.0f, 1.0f);
  if (compression_enabled)
    color = vlmr_towards3(color, vlmr_film_post_compression(color), to_float3(compression_impact));
  write_image(outTexture, to_float4(color, in.w), texel.gid);
}

/* One cube read at the colour clamped to [0, 1], mixed with the input (made
 * finite) by `impact`: at 0 the input passes as it is, beyond [0, 1] too. */
VLMR_KERNEL kernel_color_deep_transform(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                        VLMR_TEXTURE3D_READ transform_lut, float impact) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(sampled_color(inTexture, texel.size, texel.gid));
  const float3 c = to_float3(in);
  const float3 result = to_float3(read_lut3d(transform_lut, clamp(c, 0.0f, 1.0f)));
  write_image(outTexture, to_float4(vlmr_towards3(c, result, to_float3(impact)), in.w), texel.gid);
}

#endif
