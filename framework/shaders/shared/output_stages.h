#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_OUTPUT_STAGES_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_OUTPUT_STAGES_H
/*
 * Small stages around the look: the output blend with the untouched source,
 * gate weave, the expansion between a black and a white point, and the
 * conversion between Rec.709 and sRGB encodings around the film profile.
 */

/* The processed picture over the frame's source by `opacity`; the alpha is the
 * source's. The two ends take one picture as it is: s + (in - s) * opacity
 * would be off by a rounding at opacity 1 and turn an infinite value into
 * NaN (inf - inf) at both ends. */
VLMR_KERNEL kernel_velmarin_output_blend(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                         VLMR_TEXTURE2D_READ source, float opacity) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = sampled_color(inTexture, texel.size, texel.gid);
  const float4 s = sampled_color(source, texel.size, texel.gid);
  float3 rgb;
  if (opacity == 1.0f) {
    rgb = to_float3(in);
  } else if (opacity == 0.0f) {
    rgb = to_float3(s);
  } else {
    rgb = mix(to_float3(s), to_float3(in), opacity);
  }
  write_image(outTexture, to_float4(rgb, s.w), texel.gid);
}

/*
 * The frame moved by (x, y) (fractions of its width and height), scaled and
 * turned by `angle` radians about its centre. The turn happens with the
 * vertical axis divided by the aspect ratio. Positions that fall outside the
 * source are cleared to transparent black, so nothing of an earlier pass
 * that shared the destination shows through at the edges.
 */
VLMR_KERNEL kernel_gate_weave(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, float scale, float x,
                              float y, float angle) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float w = (float)texel.size.x;
  const float h = (float)texel.size.y;
  const float aspect = w / h;
  float2 uv = make_float2((float)texel.gid.x / w - 0.5f, (float)texel.gid.y / h - 0.5f);
  uv = make_float2(uv.x, uv.y / aspect) * scale;
  const float c = cos(angle);
  const float s = sin(angle);
  uv = mat2x2_mul_vec2(make_float4(c, s, -s, c), uv);
  uv = make_float2(uv.x + x, uv.y * aspect + y);
  const float2 position = make_float2(uv.x + 0.5f, uv.y + 0.5f);
  if (position.x < 0.0f || position.x > 1.0f || position.y < 0.0f || position.y > 1.0f) {
    write_image(destination, to_float4(0.0f), texel.gid);
    return;
  }
  write_image(destination, read_image(source, position), texel.gid);
}

/* (in - black) / (white - black) clamped to [0, 1] on all four channels, blended
 * over the input by `mode` and `impact`; alpha passes through. The input is
 * made finite first: the blend weighs the colour by alpha, so a NaN or
 * infinite alpha would blacken it. Equal points leave nothing to stretch: the
 * (finite) input passes unchanged. */
VLMR_KERNEL kernel_film_expand(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, float black_point,
                               float white_point, float impact, VLMR_BlendingMode mode) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  if (white_point == black_point) {
    write_image(destination, in, texel.gid);
    return;
  }
  const float4 e = clamp((in - black_point) / (white_point - black_point), 0.0f, 1.0f);
  const float4 r = blend(in, e, (int)mode, impact);
  write_image(destination, to_float4(to_float3(r), in.w), texel.gid);
}

/* direction 1: Rec.709-encoded to sRGB-decoded; 0: Rec.709-decoded to
 * sRGB-encoded. Both map 0 to 0 and 1 to 1; alpha passes through. */
VLMR_KERNEL kernel_velmarin_clut_normalize(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                           uint direction) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = sampled_color(inTexture, texel.size, texel.gid);
  const float3 c = to_float3(in);
  const float3 r = direction != 0 ? IMPsrgb2rgb(rec709_linear_to_rec709_gamma22(c))
                                  : IMPrgb2srgb(rec709_gamma22_to_rec709_linear(c));
  write_image(outTexture, to_float4(r, in.w), texel.gid);
}

#endif
