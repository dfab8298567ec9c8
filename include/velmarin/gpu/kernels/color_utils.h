#ifndef VELMARIN_GPU_KERNELS_COLOR_UTILS_H
#define VELMARIN_GPU_KERNELS_COLOR_UTILS_H
/*
 * Colour conversions and transfer curves shared by the kernels. RGB values are
 * display-referred and nominally in [0, 1]; CIE XYZ is scaled to Y = 100 for the
 * white; CIELAB uses the D65 white (kIMP_Cielab_X/Y/Z); hues of LCh are degrees,
 * hues of HSV fractions of a turn.
 */

VLMR_CONSTANT float kIMP_Pi = 3.1415926535f;

/* CIELAB's split between its cube-root and linear segments. */
VLMR_CONSTANT float kIMP_Lab_Epsilon = 0.008856f;
VLMR_CONSTANT float kIMP_Lab_Slope = 7.787f;

/* ---- sRGB transfer (a = 0.055, exponent 2.4), per channel, no clamp ---- */

/* The three channels' powers in one vector call, then each channel on its
 * own segment. */
VLMR_FUNC float3 IMPsrgb2rgb(float3 c) {
  const float3 curve = vlmr_pow((c + 0.055f) / 1.055f, kIMP_RGB2SRGB_Gamma);
  return make_float3(c.x > 0.04045f ? curve.x : c.x / 12.92f, c.y > 0.04045f ? curve.y : c.y / 12.92f,
                     c.z > 0.04045f ? curve.z : c.z / 12.92f);
}

VLMR_FUNC float3 IMPrgb2srgb(float3 c) {
  const float3 curve = 1.055f * vlmr_pow(c, 1.0f / kIMP_RGB2SRGB_Gamma) - 0.055f;
  return make_float3(c.x > 0.0031308f ? curve.x : 12.92f * c.x, c.y > 0.0031308f ? curve.y : 12.92f * c.y,
                     c.z > 0.0031308f ? curve.z : 12.92f * c.z);
}

/* ---- Rec.709 and Rec.2020 transfer (negative values stay on the linear segment) ---- */

VLMR_FUNC float rec709_linear_to_rec709_gamma22_channel(float x) {
  return x < 0.018f ? 4.5f * x : 1.099f * powf(x, 0.45f) - 0.099f;
}

VLMR_FUNC float rec709_gamma22_to_rec709_linear_channel(float x) {
  return x < 0.081f ? x / 4.5f : powf((x + 0.099f) / 1.099f, 1.0f / 0.45f);
}

VLMR_FUNC float rec2020_linear_to_rec2020_gamma22_channel(float x) {
  return x < 0.0181f ? 4.5f * x : 1.0993f * powf(x, 0.45f) - 0.0993f;
}

VLMR_FUNC float rec2020_gamma22_to_rec2020_linear_channel(float x) {
  return x < 0.0813f ? x / 4.5f : powf((x + 0.0993f) / 1.0993f, 1.0f / 0.45f);
}

VLMR_FUNC float3 rec709_linear_to_rec709_gamma22(float3 c) {
  return make_float3(rec709_linear_to_rec709_gamma22_channel(c.x), rec709_linear_to_rec709_gamma22_channel(c.y),
                     rec709_linear_to_rec709_gamma22_channel(c.z));
}

VLMR_FUNC float3 rec709_gamma22_to_rec709_linear(float3 c) {
  return make_float3(rec709_gamma22_to_rec709_linear_channel(c.x), rec709_gamma22_to_rec709_linear_channel(c.y),
                     rec709_gamma22_to_rec709_linear_channel(c.z));
}

VLMR_FUNC float3 rec2020_linear_to_rec2020_gamma22(float3 c) {
  return make_float3(rec2020_linear_to_rec2020_gamma22_channel(c.x),
                     rec2020_linear_to_rec2020_gamma22_channel(c.y),
                     rec2020_linear_to_rec2020_gamma22_channel(c.z));
}

VLMR_FUNC float3 rec2020_gamma22_to_rec2020_linear(float3 c) {
  return make_float3(rec2020_gamma22_to_rec2020_linear_channel(c.x),
                     rec2020_gamma22_to_rec2020_linear_channel(c.y),
                     rec2020_gamma22_to_rec2020_linear_channel(c.z));
}

/* ---- RGB <-> CIE XYZ (sRGB primaries, D65) ---- */

VLMR_FUNC float3 IMPrgb_2_XYZ(float3 rgb) {
  const float3 c = IMPsrgb2rgb(rgb);
  return make_float3(c.x * 41.24f + c.y * 35.76f + c.z * 18.05f,
                     c.x * 21.26f + c.y * 71.52f + c.z * 7.22f,
                     c.x * 1.93f + c.y * 11.92f + c.z * 95.05f);
}

/* Clamped to [0, 1]. */
VLMR_FUNC float3 IMPXYZ_2_rgb(float3 xyz) {
  const float3 v = xyz / 100.0f;
  const float3 c = make_float3(v.x * 3.2406f + v.y * -1.5372f + v.z * -0.4986f,
                               v.x * -0.9689f + v.y * 1.8758f + v.z * 0.0415f,
                               v.x * 0.0557f + v.y * -0.2040f + v.z * 1.0570f);
  return clamp(IMPrgb2srgb(c), 0.0f, 1.0f);
}

/* ---- CIE XYZ <-> CIELAB (CIE 1976) ---- */

/* The three cube roots in one vector call, each channel then on its segment. */
VLMR_FUNC float3 vlmr_lab_f(float3 t) {
  const float3 root = vlmr_pow(t, 1.0f / 3.0f);
  const float3 line = kIMP_Lab_Slope * t + 16.0f / 116.0f;
  return make_float3(t.x > kIMP_Lab_Epsilon ? root.x : line.x, t.y > kIMP_Lab_Epsilon ? root.y : line.y,
                     t.z > kIMP_Lab_Epsilon ? root.z : line.z);
}

VLMR_FUNC float vlmr_lab_f_inverse(float f) {
  const float cube = f * f * f;
  return cube > kIMP_Lab_Epsilon ? cube : (f - 16.0f / 116.0f) / kIMP_Lab_Slope;
}

VLMR_FUNC float3 IMPXYZ_2_Lab(float3 xyz) {
  const float3 f = vlmr_lab_f(make_float3(xyz.x / kIMP_Cielab_X, xyz.y / kIMP_Cielab_Y, xyz.z / kIMP_Cielab_Z));
  return make_float3(116.0f * f.y - 16.0f, 500.0f * (f.x - f.y), 200.0f * (f.y - f.z));
}

VLMR_FUNC float3 IMPLab_2_XYZ(float3 lab) {
  const float fy = (lab.x + 16.0f) / 116.0f;
  const float fx = lab.y / 500.0f + fy;
  const float fz = fy - lab.z / 200.0f;
  return make_float3(vlmr_lab_f_inverse(fx) * kIMP_Cielab_X, vlmr_lab_f_inverse(fy) * kIMP_Cielab_Y,
                     vlmr_lab_f_inverse(fz) * kIMP_Cielab_Z);
}

VLMR_FUNC float3 IMPrgb2lab(float3 rgb) { return IMPXYZ_2_Lab(IMPrgb_2_XYZ(rgb)); }

/* Clamped to [0, 1] through IMPXYZ_2_rgb. */
VLMR_FUNC float3 IMPlab2rgb(float3 lab) { return IMPXYZ_2_rgb(IMPLab_2_XYZ(lab)); }

/* ---- CIELAB <-> LCh (hue in degrees, in (0, 360]) ---- */

VLMR_FUNC float3 IMPLab_2_Lch(float3 lab) {
  const float h = atan2(lab.z, lab.y) / kIMP_Pi * 180.0f;
  const float hue = h > 0.0f ? h : 360.0f - fabsf(h);
  return make_float3(lab.x, sqrt(lab.y * lab.y + lab.z * lab.z), hue);
}

VLMR_FUNC float3 IMPLch_2_Lab(float3 lch) {
  const float h = lch.z * kIMP_Pi / 180.0f;
  return make_float3(lch.x, cos(h) * lch.y, sin(h) * lch.y);
}

VLMR_FUNC float3 IMPrgb2lch(float3 rgb) { return IMPLab_2_Lch(IMPrgb2lab(rgb)); }
VLMR_FUNC float3 IMPlch2rgb(float3 lch) { return IMPlab2rgb(IMPLch_2_Lab(lch)); }

/* ---- RGB <-> HSV, branch-free; hue, saturation and value in [0, 1] ---- */

VLMR_CONSTANT float kIMP_HSV_Epsilon = 1.0e-10f;

VLMR_FUNC float3 IMPrgb2hsv(float3 c) {
  const float4 k = kIMP_HSV_K0;
  const float4 p = mix(make_float4(c.z, c.y, k.w, k.z), make_float4(c.y, c.z, k.x, k.y), step(c.z, c.y));
  const float4 q = mix(make_float4(p.x, p.y, p.w, c.x), make_float4(c.x, p.y, p.z, p.x), step(p.x, c.x));
  const float d = q.x - fminf(q.w, q.y);
  return make_float3(fabsf(q.z + (q.w - q.y) / (6.0f * d + kIMP_HSV_Epsilon)), d / (q.x + kIMP_HSV_Epsilon), q.x);
}

/* The inverse needs the phase offsets of the three channels, (1, 2/3, 1/3),
 * and the hue's distance scale 3; the rgb-to-hsv constants do not serve here. */
VLMR_FUNC float vlmr_hsv_channel(float3 hsv, float phase) {
  const float p = fabsf(fracf(hsv.x + phase) * 6.0f - 3.0f);
  return hsv.z * mix(1.0f, clamp(p - 1.0f, 0.0f, 1.0f), hsv.y);
}

VLMR_FUNC float3 IMPhsv2rgb(float3 hsv) {
  return make_float3(vlmr_hsv_channel(hsv, 1.0f), vlmr_hsv_channel(hsv, 2.0f / 3.0f),
                     vlmr_hsv_channel(hsv, 1.0f / 3.0f));
}

/* ---- RGB <-> YUV (BT.601) ---- */

/* Studio range for RGB in [0, 1]: Y in [16, 235] / 255, chroma centred on 128 / 255. */
VLMR_FUNC float3 IMPrgb2yuv(float3 c) {
  return make_float3(0.257f * c.x + 0.504f * c.y + 0.098f * c.z + 16.0f / 255.0f,
                     -0.148f * c.x - 0.291f * c.y + 0.439f * c.z + 128.0f / 255.0f,
                     0.439f * c.x - 0.368f * c.y - 0.071f * c.z + 128.0f / 255.0f);
}

VLMR_FUNC float3 IMPyuv2rgb(float3 c) {
  const float y = 1.164f * (c.x - 16.0f / 255.0f);
  const float u = c.y - 128.0f / 255.0f;
  const float v = c.z - 128.0f / 255.0f;
  return make_float3(y + 1.596f * v, y - 0.392f * u - 0.813f * v, y + 2.017f * u);
}

/* Normalised: Y in [0, 1], U and V centred on 0. */
VLMR_FUNC float3 IMPrgb2yuv_n(float3 c) {
  return make_float3(0.299f * c.x + 0.587f * c.y + 0.114f * c.z,
                     -0.14713f * c.x - 0.28886f * c.y + 0.436f * c.z,
                     0.615f * c.x - 0.51499f * c.y - 0.10001f * c.z);
}

VLMR_FUNC float3 IMPyuv_n2rgb(float3 c) {
  return make_float3(c.x + 1.13983f * c.z, c.x - 0.39465f * c.y - 0.58060f * c.z, c.x + 2.03211f * c.y);
}

#endif
