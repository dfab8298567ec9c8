#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_FILM_PRINT_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_FILM_PRINT_H
/*
 * The film look around the profiles: highlight compression, the print
 * correction (baked into a cube once per update, applied per pixel), the
 * printer's colour head with split toning, and the print saturation. Every
 * kernel makes its input finite first. Needs white_balance.h (the tone shifts
 * of the colour head are white balances).
 */

/* ---- film compression ---- */

/* A soft roll-off of the highlights towards the white point, weighted by how
 * bright the colour is; writes alpha 1.
 *
 * Each work item compresses four texels side by side, held channel by
 * channel: lane k of r, g, b and a is texel k. Every step then runs on four
 * texels at once, and their powers take two eight-lane calls. */
typedef struct {
  float highlights_tone;
  float highlights_threshold;
  float white_point;
  float preserve_saturation;
} VlmrCompression;

VLMR_FUNC void vlmr_compress4(float4* r, float4* g, float4* b, float4 a, VlmrCompression c) {
  const float4 R = *r, G = *g, B = *b;
  const float4 zero = to_float4(0.0f), one = to_float4(1.0f);
  /* The weight: a Gaussian of the darkness l1 around the threshold. */
  const float4 l1 = kIMP_Y_YUV_factor.x * clamp(1.0f - R, 0.0f, 1.0f) +
                    kIMP_Y_YUV_factor.y * clamp(1.0f - G, 0.0f, 1.0f) +
                    kIMP_Y_YUV_factor.z * clamp(1.0f - B, 0.0f, 1.0f);
  const float th2 = c.highlights_threshold * c.highlights_threshold;
  const float4 d = (1.0f - 1.5f * l1 * l1 - (1.6f - th2)) / (0.4f + th2);
  /* The channels to 3.5 x tone, and the weight's exponential as e^x. The
   * non-negative power reads a negative channel as 0, never NaN. */
  const float4 tone = to_float4(3.5f * c.highlights_tone);
  float4 pr = R, pg = G, pb = B, weight = to_float4(kVLMR_E);
  vlmr_pow4x2(&pr, tone, &pg, tone);
  vlmr_pow4x2(&pb, tone, &weight, -0.5f * d * d);
  const float4 w = clamp(weight, 0.0f, 1.0f);
  const float4 o = w * w * (3.0f - 2.0f * w);
  /* The roll-off h, over the white point; a white point of 0 would divide by
   * zero. */
  const float inverse_wp = 1.0f / (c.white_point == 0.0f ? 0.000001f : c.white_point);
  const float4 hr = clamp(clamp(R * pr, 0.0f, 1.0f) * inverse_wp, 0.0f, 1.0f);
  const float4 hg = clamp(clamp(G * pg, 0.0f, 1.0f) * inverse_wp, 0.0f, 1.0f);
  const float4 hb = clamp(clamp(B * pb, 0.0f, 1.0f) * inverse_wp, 0.0f, 1.0f);
  /* h goes over the input by its luma l2 twice, in a luminosity blend and a
   * normal one, mixed by preserve_saturation. */
  const float4 l2 = kIMP_Y_YUV_factor.x * R + kIMP_Y_YUV_factor.y * G + kIMP_Y_YUV_factor.z * B;
  /* Luminosity: the input's colour s at h's luma l, pulled into [0, 1] along
   * the line to l (scaled by l / (l - min) below 0, by (1 - l) / (max - l)
   * above 1), weighed by l2 inside the mode. */
  const float4 l = kIMP_Y_YCbCr_factor.x * hr + kIMP_Y_YCbCr_factor.y * hg + kIMP_Y_YCbCr_factor.z * hb;
  const float4 shift = l - (kIMP_Y_YCbCr_factor.x * R + kIMP_Y_YCbCr_factor.y * G + kIMP_Y_YCbCr_factor.z * B);
  const float4 sr = R + shift, sg = G + shift, sb = B + shift;
  const float4 n = fminf(fminf(sr, sg), sb);
  const float4 x = fmaxf(fmaxf(sr, sg), sb);
  const float4 below = vlmr_less4(n, zero) * vlmr_less4(n, l);
  const float4 above = vlmr_less4(one, x) * vlmr_less4(l, x);
  const float4 scale = vlmr_pick4(one, l, below) * vlmr_pick4(one, 1.0f - l, above) /
                       (vlmr_pick4(one, l - n, below) * vlmr_pick4(one, x - l, above));
  /* Normal: h "over" the input with opacity l2 and the input's alpha. */
  const float4 keep = a * (1.0f - l2);
  const float4 alpha = l2 + keep;
  const float4 inverse_alpha = 1.0f / (alpha + (1.0f - vlmr_less4(zero, alpha)));
  const float4 t = clamp(l2, 0.0f, 1.0f) * o;
  const float ps = c.preserve_saturation;
  *r = R + t * mix(l2 * (l + (sr - l) * scale - R), clamp((hr * l2 + R * keep) * inverse_alpha, 0.0f, 1.0f) - R, ps);
  *g = G + t * mix(l2 * (l + (sg - l) * scale - G), clamp((hg * l2 + G * keep) * inverse_alpha, 0.0f, 1.0f) - G, ps);
  *b = B + t * mix(l2 * (l + (sb - l) * scale - B), clamp((hb * l2 + B * keep) * inverse_alpha, 0.0f, 1.0f) - B, ps);
}

VLMR_KERNEL kernel_velmarin_film_compression(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                             float highlights_tone, float highlights_threshold, float white_point,
                                             float preserve_saturation) {
  Texel2d texel = make_texel2d(outTexture);
  texel.gid.x *= 4;
  if (!get_texel_boundary(texel)) return;
  VlmrCompression c;
  c.highlights_tone = highlights_tone;
  c.highlights_threshold = highlights_threshold;
  c.white_point = white_point;
  c.preserve_saturation = preserve_saturation;
  /* Past the last column a lane repeats it and is not written. */
  const int last = texel.size.x - 1;
  const int y = texel.gid.y;
  const float4 t0 = vlmr_finite(sampled_color(inTexture, texel.size, texel.gid));
  const float4 t1 = vlmr_finite(sampled_color(inTexture, texel.size, make_int2(min(texel.gid.x + 1, last), y)));
  const float4 t2 = vlmr_finite(sampled_color(inTexture, texel.size, make_int2(min(texel.gid.x + 2, last), y)));
  const float4 t3 = vlmr_finite(sampled_color(inTexture, texel.size, make_int2(min(texel.gid.x + 3, last), y)));
  float4 r = make_float4(t0.x, t1.x, t2.x, t3.x);
  float4 g = make_float4(t0.y, t1.y, t2.y, t3.y);
  float4 b = make_float4(t0.z, t1.z, t2.z, t3.z);
  vlmr_compress4(&r, &g, &b, make_float4(t0.w, t1.w, t2.w, t3.w), c);
  write_image(outTexture, make_float4(r.x, g.x, b.x, 1.0f), texel.gid);
  if (texel.gid.x + 1 <= last) write_image(outTexture, make_float4(r.y, g.y, b.y, 1.0f), make_int2(texel.gid.x + 1, y));
  if (texel.gid.x + 2 <= last) write_image(outTexture, make_float4(r.z, g.z, b.z, 1.0f), make_int2(texel.gid.x + 2, y));
  if (texel.gid.x + 3 <= last) write_image(outTexture, make_float4(r.w, g.w, b.w, 1.0f), make_int2(texel.gid.x + 3, y));
}

/* ---- print ---- */

typedef enum { VLMR_ContrastPrintModel = 100, VLMR_NormalPrintModel = 200 } VLMR_PrintExposureModel;

/* Rows (a, b, c) of a x v^b + c for print exposures -3 .. +3 stops. The model
 * tables apply with print film emulation, the full-range tables (c = 0)
 * without it. */
VLMR_CONSTANT float kVLMR_PrintContrastModel[21] = {
    0.6838f, 3.058f,  0.02276f,  0.8579f, 2.281f,  0.02686f,  0.9322f, 1.593f,  0.02472f, 0.9869f, 1.0f,
    0.004725f, 1.027f, 0.6384f, -0.03297f, 1.066f, 0.4477f, -0.07084f, 1.22f, 0.2479f, -0.2258f};
VLMR_CONSTANT float kVLMR_PrintNormalModel[21] = {
    0.9647f, 2.609f,  0.02078f,   0.9676f, 2.007f, 0.01665f,  0.9751f, 1.532f, 0.01114f, 1.0f, 1.0f,
    0.0f,    0.9958f, 0.7448f, -0.002207f, 1.024f, 0.485f, -0.03509f, 1.169f, 0.2702f, -0.174f};
VLMR_CONSTANT float kVLMR_PrintContrastFullRange[14] = {0.6503f, 2.619f, 0.8853f, 2.148f, 0.9461f, 1.489f, 1.0f,
                                                        1.0f,    0.999f, 0.6845f, 1.004f, 0.5129f, 1.012f, 0.3574f};
VLMR_CONSTANT float kVLMR_PrintNormalFullRange[14] = {0.9832f, 2.505f,  0.9814f, 1.934f,  0.9838f, 1.489f, 1.0f,
                                                      1.0f,    0.9939f, 0.7486f, 0.9923f, 0.5206f, 1.008f, 0.365f};

/* Row `row` of the table in force; the index is clamped to the seven rows so
 * that no exposure reads past them. */
VLMR_FUNC float3 vlmr_print_row(int row, vlmr_bool print_film_emulation, int model) {
  const int i = clamp(row, 0, 6);
  const bool contrast = model == VLMR_ContrastPrintModel;
  if (print_film_emulation) {
    return contrast ? make_float3(kVLMR_PrintContrastModel[3 * i], kVLMR_PrintContrastModel[3 * i + 1],
                                  kVLMR_PrintContrastModel[3 * i + 2])
                    : make_float3(kVLMR_PrintNormalModel[3 * i], kVLMR_PrintNormalModel[3 * i + 1],
                                  kVLMR_PrintNormalModel[3 * i + 2]);
  }
  return contrast ? make_float3(kVLMR_PrintContrastFullRange[2 * i], kVLMR_PrintContrastFullRange[2 * i + 1], 0.0f)
                  : make_float3(kVLMR_PrintNormalFullRange[2 * i], kVLMR_PrintNormalFullRange[2 * i + 1], 0.0f);
}

/* The value v exposed by e stops, per channel: the two rows around e, mixed
 * by its fraction. The channels share the rows; their powers take two vector
 * calls. */
VLMR_FUNC float3 solve_print_exposure_value(float3 v, float e, vlmr_bool print_film_emulation, int model) {
  /* Truncation towards 0: the row at or below |e|. */
  const int i = (int)(e >= 0.0f ? floorf(e) : -floorf(-e)) + 3;
  const int j = e >= 0.0f ? i + 1 : i - 1;
  const float f = 1.0f - fracf(fabsf(e));
  const float3 row_p = vlmr_print_row(i, print_film_emulation, model);
  const float3 row_q = vlmr_print_row(j, print_film_emulation, model);
  const float3 p = row_p.x * vlmr_pow(v, row_p.y) + row_p.z;
  const float3 q = row_q.x * vlmr_pow(v, row_q.y) + row_q.z;
  const float3 result = q + (p - q) * f;
  return print_film_emulation ? result * (1.0f - 0.11403f) + 0.0516f : result;
}

/* Contrast k around mid grey per channel, with the print density p (> 0)
 * shaping the ends; the three powers in one vector call. */
VLMR_FUNC float3 solve_print_contrast_value(float3 s, float k, float p) {
  const float kk = k > 0.0f ? 2.0f * k : k;
  float3 result;
  if (kk >= 0.0f) {
    const float3 t = (s - 0.5f) * (kk + 1.0f) + 0.5f;
    const float3 base = make_float3(t.x < 0.5f ? s.x : 1.0f - s.x, t.y < 0.5f ? s.y : 1.0f - s.y,
                                    t.z < 0.5f ? s.z : 1.0f - s.z);
    result = s + (t - s) * vlmr_pow(base, 1.0f / p);
  } else {
    const float3 r = (vlmr_pow(s, 1.0f / p) - kk) / ((1.0f - kk) - kk);
    result = s + (r - s) * fabsf(kk);
  }
  return clamp(result, 0.0f, 1.0f);
}

/* One work item per texel of the print cube; `source` holds the identity. */
VLMR_KERNEL kernel_film_print_lut(VLMR_TEXTURE3D_READ source, VLMR_TEXTURE3D_WRITE destination,
                                  float effective_exposure, vlmr_bool print_film_emulation, float effective_contrast,
                                  float print_density, float color_density, VLMR_PrintExposureModel model) {
  Texel3d texel = make_texel3d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 identity = read_image(source, texel.gid);
  const int m = (int)model;
  const float3 v = solve_print_exposure_value(to_float3(identity), effective_exposure, print_film_emulation, m);
  const float4 c = blend(identity, to_float4(v, 1.0f), VLMR_Normal, 1.0f);
  const float3 s = solve_print_contrast_value(to_float3(c), effective_contrast, print_density);
  const float mx = max_component(s);
  const float l = dot(s, kIMP_Y_YCbCr_factor);
  const float3 result = clamp(mix(s, to_float3(mx), (mx - l) * (-color_density)), 0.0f, 1.0f);
  write_image(destination, to_float4(result, c.w), texel.gid);
}

/* The print cube read at the colour, faded in by `opacity`; the cube is the
 * print LUT copied into a buffer of `lut_size`^3 texels. */
VLMR_KERNEL kernel_film_print(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                              VLMR_GLOBAL const float4* DLut, int lut_size, float opacity) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  const float3 rgb = to_float3(in);
  /* At opacity 0 (neutral settings) the colour is kept exactly. */
  const float3 result = opacity <= 0.0f ? rgb : to_float3(read_lut3d_buffer(DLut, lut_size, rgb));
  write_image(destination, to_float4(vlmr_towards3(rgb, result, to_float3(opacity)), in.w), texel.gid);
}

/* ---- colour head ---- */

/* r with the L* of `reference` mixed in by `preserve`, then mixed with r by
 * `compensation`. */
VLMR_FUNC float3 vlmr_preserve_exposure(float3 r, float reference_l, float preserve, float compensation) {
  float3 lab = IMPrgb2lab(r);
  lab.x = mix(lab.x, reference_l, preserve);
  return mix(r, IMPlab2rgb(lab), compensation);
}

/* The shadows, midtones and highlights weights of luma l: Gaussians around
 * their centres, the three exponentials in one vector call. */
VLMR_FUNC float3 vlmr_tone_weights(float l) {
  const float3 d = (to_float3(l) - make_float3(-0.05f, 0.5f, 1.0f)) / make_float3(0.3f, 0.2f, 0.2f);
  return expf(-0.5f * d * d);
}

VLMR_KERNEL kernel_color_head(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                              VLMR_TEXTURE2D_READ overscan_mask, float yellow, float magenta, float cyan,
                              float compensation, float preserve_exposure, float shadows_tone, float midtones_tone,
                              float highlights_tone, float opacity, VLMR_BlendingMode blending) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(sampled_color(inTexture, texel.size, texel.gid));
  const float3 rgb = to_float3(in);
  const int mode = (int)blending;

  const float3 cyan_c = (1.0f - make_float3(29.0f, 203.0f, 234.0f) / 255.0f) * cyan;
  const float3 magenta_c = (1.0f - make_float3(227.0f, 24.0f, 227.0f) / 255.0f) * magenta;
  const float3 yellow_c = (1.0f - make_float3(249.0f, 227.0f, 28.0f) / 255.0f) * yellow;
  const float reference_l = IMPrgb2lab(rgb).x;
  float3 r = rgb + (cyan_c + magenta_c + yellow_c) / 3.0f;
  r = vlmr_preserve_exposure(r, reference_l, preserve_exposure, compensation);
  r = blend(rgb, r, mode, 1.0f);

  const float l = dot(r, kIMP_Y_YUV_factor);
  const float3 weights = vlmr_tone_weights(l);
  float3 t = clamp(mix(r, source_white_balance(r, midtones_tone, 0.0f), weights.y), 0.0f, 1.0f);
  t = clamp(mix(t, source_white_balance(r, shadows_tone, 0.0f), weights.x), 0.0f, 1.0f);
  t = clamp(mix(t, source_white_balance(r, highlights_tone, 0.0f), weights.z), 0.0f, 1.0f);
  t = vlmr_preserve_exposure(t, reference_l, preserve_exposure, compensation);

  if (vlmr_larger_than_1x1(overscan_mask)) {
    const float3 m = to_float3(vlmr_finite(sampled_color(overscan_mask, texel.size, texel.gid)));
    t = mix(rgb, t, m);
  }
  write_image(outTexture, to_float4(blend(rgb, t, mode, opacity), in.w), texel.gid);
}

/* ---- saturation ---- */

/* The colour over its own grey by `saturation`; writes the blend's alpha, 1. */
VLMR_KERNEL kernel_film_saturation(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, float level,
                                   float saturation) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  const float3 rgb = to_float3(in);
  const float g = dot(rgb, kIMP_Y_YCbCr_factor);
  const float4 base = to_float4(mix(to_float3(g), rgb, level), 1.0f);
  write_image(destination, blend(base, in, VLMR_Normal, saturation), texel.gid);
}

#endif
