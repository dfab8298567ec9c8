#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_WHITE_BALANCE_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_WHITE_BALANCE_H
/*
 * White balance by a von Kries adaptation in a cone space: the source white is
 * a point on a daylight-like locus moved by temperature (along x) and tint
 * (along y), the target white is D65. At temperature and tint 0 the source
 * white is D65 itself, so the result is the input up to the rounding of the
 * constants. Also used by the colour head.
 */

/* The target white in the cone space of the adaptation. */
VLMR_CONSTANT float3 kVLMR_WhiteBalanceTarget = {0.949237f, 1.03542f, 1.08728f};

/* rgb -> lms and lms -> rgb, rows. */
VLMR_FUNC float3x3 vlmr_white_balance_to_lms(void) {
  return make_float3x3(make_float3(0.390405f, 0.549941f, 0.00892632f),
                       make_float3(0.0708416f, 0.963172f, 0.00135775f),
                       make_float3(0.0231082f, 0.128021f, 0.936245f));
}

VLMR_FUNC float3x3 vlmr_white_balance_from_lms(void) {
  return make_float3x3(make_float3(2.85847f, -1.62879f, -0.024891f),
                       make_float3(-0.210182f, 1.1582f, 0.000324281f),
                       make_float3(-0.041812f, -0.118169f, 1.06867f));
}

/* The source white's chromaticity (x, y) in CIE xyY to cone responses. */
VLMR_FUNC float3 vlmr_white_balance_source_white(float x, float y) {
  const float X = x / y;
  const float Y = 1.0f;
  const float Z = (1.0f - x - y) / y;
  return make_float3(0.7328f * X + 0.4296f * Y - 0.1624f * Z, -0.7036f * X + 1.6975f * Y + 0.0061f * Z,
                     0.0030f * X + 0.0136f * Y + 0.9834f * Z);
}

/* temperature and tint are the scaled controls (about -0.8 .. 0.8); the result
 * is clamped to [0, 1]. */
VLMR_FUNC float3 source_white_balance(float3 rgb, float temperature, float tint) {
  const float x = 0.31271f - temperature * (temperature < 0.0f ? 0.1f : 0.05f);
  const float y = 2.87f * x - 3.0f * x * x - 0.27509507f + 0.05f * tint;
  const float3 gain = kVLMR_WhiteBalanceTarget / vlmr_white_balance_source_white(x, y);
  const float3 lms = mat3x3_mul_vec3(vlmr_white_balance_to_lms(), rgb) * gain;
  return clamp(mat3x3_mul_vec3(vlmr_white_balance_from_lms(), lms), 0.0f, 1.0f);
}

VLMR_KERNEL kernel_white_balance(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture, float temperature,
                                 float tint) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = sampled_color(inTexture, texel.size, texel.gid);
  write_image(outTexture, to_float4(source_white_balance(to_float3(in), temperature, tint), in.w), texel.gid);
}

#endif
