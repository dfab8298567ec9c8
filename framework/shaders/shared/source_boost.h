#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_SOURCE_BOOST_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_SOURCE_BOOST_H
/*
 * Camera exposure compensation and the film developer: an S-curve on each
 * channel around a movable midtone (contrast), the unboosted colour carried to
 * the boosted luma (colour contrast), and an S-curve on the chroma (colour
 * boost). The curves are logistic sigmoids normalised so that -1, 0 and 1 stay
 * in place; a strength below 0.0001 leaves the value as it is.
 */

VLMR_CONSTANT float kVLMR_SigmoidMinStrength = 0.0001f;
/* Curve strength per unit of the developer's scaled controls. */
VLMR_CONSTANT float kVLMR_DeveloperStrength = 5.0f;
/* Keeps the colour boost's strength off zero, so that no boost takes the
 * boosting branch. */
VLMR_CONSTANT float kVLMR_ColorBoostBias = 0.00001f;
/* The inverse's logarithm and division take nothing below the smallest normal
 * float: values beyond the curve's range (outside [-1, 1]) then give large
 * finite results instead of NaN. */
VLMR_CONSTANT float kVLMR_SigmoidMinArgument = 1.17549435e-38f;

/* 2 / (1 + e^-v) - 1: the logistic stretched onto (-1, 1). */
VLMR_FUNC float vlmr_centred_logistic(float v) { return 2.0f / (1.0f + expf(-v)) - 1.0f; }

VLMR_FUNC float normalized_sigmoid(float x, float s) {
  if (fabsf(s) < kVLMR_SigmoidMinStrength) return x;
  return (1.0f / vlmr_centred_logistic(s)) * vlmr_centred_logistic(x * s);
}

VLMR_FUNC float normalized_inverse_sigmoid(float x, float s) {
  if (fabsf(s) < kVLMR_SigmoidMinStrength) return x;
  const float y = (x * vlmr_centred_logistic(s)) / 2.0f + 0.5f;
  const float odds = 1.0f / fmaxf(y, kVLMR_SigmoidMinArgument) - 1.0f;
  return -logf(fmaxf(odds, kVLMR_SigmoidMinArgument)) / s;
}

VLMR_FUNC float boost_luma(float x, float base_line, float s) {
  const float base = 0.5f + base_line;
  return normalized_sigmoid(x - base, s) + base;
}

VLMR_FUNC float un_boost_luma(float x, float base_line, float s) {
  const float base = 0.5f + base_line;
  return normalized_inverse_sigmoid(x - base, s) + base;
}

VLMR_FUNC float boost_color(float x, float s) { return normalized_sigmoid(2.0f * x, s) / 2.0f; }

/* Not the inverse of boost_color: the chroma is not doubled first. */
VLMR_FUNC float un_boost_color(float x, float s) { return normalized_inverse_sigmoid(x, s); }

VLMR_FUNC float3 vlmr_develop(float3 rgb, float gain, float base_line_in, float gain_color, float color_boost) {
  const float sg = kVLMR_DeveloperStrength * gain;
  const float base_line = -base_line_in;
  float3 boosted;
  if (sg >= 0.0f) {
    boosted = make_float3(boost_luma(rgb.x, base_line, sg), boost_luma(rgb.y, base_line, sg),
                          boost_luma(rgb.z, base_line, sg));
  } else {
    boosted = make_float3(un_boost_luma(rgb.x, base_line, -sg), un_boost_luma(rgb.y, base_line, -sg),
                          un_boost_luma(rgb.z, base_line, -sg));
  }
  boosted = clamp(boosted, 0.0f, 1.0f);
  /* The unboosted colour at the boosted luma. */
  const float3 rgb_color = blend(rgb, boosted, VLMR_Luminosity, 1.0f);
  float3 yuv = IMPrgb2yuv_n(mix(rgb_color, boosted, gain_color));
  const float cb = kVLMR_DeveloperStrength * color_boost + kVLMR_ColorBoostBias;
  if (cb >= 0.0f) {
    yuv = make_float3(yuv.x, boost_color(yuv.y, cb), boost_color(yuv.z, cb));
  } else {
    yuv = make_float3(yuv.x, un_boost_color(yuv.y, -cb), un_boost_color(yuv.z, -cb));
  }
  return IMPyuv_n2rgb(yuv);
}

/* The exposure factor 2^exposure and the clamp to [0, 1] apply whether or not
 * the developer is on. */
VLMR_KERNEL kernel_velmarin_source_boost(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                         float exposure, float gain, float base_line_in, float gain_color,
                                         float color_boost, vlmr_bool developer_enabled) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = sampled_color(inTexture, texel.size, texel.gid);
  float3 rgb = to_float3(in);
  if (developer_enabled) rgb = vlmr_develop(rgb, gain, base_line_in, gain_color, color_boost);
  rgb = clamp(rgb * powf(2.0f, exposure), 0.0f, 1.0f);
  write_image(outTexture, to_float4(rgb, in.w), texel.gid);
}

#endif
