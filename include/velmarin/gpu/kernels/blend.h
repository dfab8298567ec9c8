#ifndef VELMARIN_GPU_KERNELS_BLEND_H
#define VELMARIN_GPU_KERNELS_BLEND_H
/*
 * Blending an overlay colour over a base colour under an opacity, shared by the
 * blend kernel and most effect kernels.
 *
 *   blend(base, overlay, mode, opacity)
 *
 * `mode` is a VLMR_BlendingMode. The opacity's colour part moves the result
 * from the base towards the mode's colour per channel; its alpha is the
 * overlay's weight inside the modes. So it acts twice in most modes: an opacity
 * of 0.5 moves the colour a quarter of the way towards a VLMR_Mix overlay. A
 * value outside the modes gives the overlay colour with the opacity's alpha.
 */

VLMR_FUNC float min_component(float2 v) { return fminf(v.x, v.y); }
VLMR_FUNC float min_component(float3 v) { return fminf(v.x, fminf(v.y, v.z)); }
VLMR_FUNC float min_component(float4 v) { return fminf(fminf(v.x, v.y), fminf(v.z, v.w)); }
VLMR_FUNC float max_component(float2 v) { return fmaxf(v.x, v.y); }
VLMR_FUNC float max_component(float3 v) { return fmaxf(v.x, fmaxf(v.y, v.z)); }
VLMR_FUNC float max_component(float4 v) { return fmaxf(fmaxf(v.x, v.y), fmaxf(v.z, v.w)); }

/* a + (b - a) t, but exactly a at t <= 0 and exactly b at t >= 1, so an
 * infinite or huge colour on the side that does not count cannot turn the
 * result into NaN or cancel it to 0. */
VLMR_FUNC float vlmr_towards(float a, float b, float t) { return t <= 0.0f ? a : (t >= 1.0f ? b : a + (b - a) * t); }
VLMR_FUNC float3 vlmr_towards3(float3 a, float3 b, float3 t) {
  return make_float3(vlmr_towards(a.x, b.x, t.x), vlmr_towards(a.y, b.y, t.y), vlmr_towards(a.z, b.z, t.z));
}
VLMR_FUNC float4 vlmr_towards4(float4 a, float4 b, float t) {
  return make_float4(vlmr_towards(a.x, b.x, t), vlmr_towards(a.y, b.y, t), vlmr_towards(a.z, b.z, t),
                     vlmr_towards(a.w, b.w, t));
}

/* Pulls a colour into [0, 1] along the line towards its own luma, keeping the
 * luma. A neutral colour (every component at the luma) has no direction to
 * move along and is returned as it is instead of dividing zero by zero. */
VLMR_FUNC float3 clipcolor(float3 c) {
  const float l = lum(c);
  const float n = min_component(c);
  const float x = max_component(c);
  float3 r = c;
  if (n < 0.0f && l - n > 0.0f) r = l + (r - l) * l / (l - n);
  if (x > 1.0f && x - l > 0.0f) r = l + (r - l) * (1.0f - l) / (x - l);
  return r;
}

VLMR_FUNC float3 setlum(float3 c, float l) { return clipcolor(c + (l - lum(c))); }

/* Porter-Duff "over" of straight-alpha colours, clamped to [0, 1]. */
VLMR_FUNC float4 blend_normal(float4 base, float4 overlay) {
  const float a = overlay.w + base.w * (1.0f - overlay.w);
  const float d = a <= 0.0f ? a + 1.0f : a;
  /* The base's share; an opaque overlay or a transparent base leaves none,
   * whatever the base holds. */
  const float keep = base.w * (1.0f - overlay.w);
  const float3 under = keep == 0.0f ? to_float3(0.0f) : to_float3(base) * keep;
  const float3 rgb = (to_float3(overlay) * overlay.w + under) / d;
  return clamp(to_float4(rgb, a), 0.0f, 1.0f);
}

VLMR_FUNC float vlmr_blend_overlay_channel(float b, float o, float ba, float oa) {
  const float rest = o * (1.0f - ba) + b * (1.0f - oa);
  return 2.0f * b < ba ? 2.0f * o * b + rest : oa * ba - 2.0f * (ba - b) * (oa - o) + rest;
}

/* The colour of one mode before the opacity's colour part is applied. */
VLMR_FUNC float4 vlmr_blend_mode(float4 b, float4 overlay, int mode, float4 opacity) {
  const float4 o = to_float4(to_float3(overlay), opacity.w);
  const float3 brgb = to_float3(b);
  const float3 orgb = to_float3(o);
  switch (mode) {
    case VLMR_Normal:
      return blend_normal(b, o);
    case VLMR_Luminosity:
      return to_float4(brgb * (1.0f - o.w) + setlum(brgb, lum(orgb)) * o.w, b.w);
    case VLMR_Color:
      return to_float4(brgb * (1.0f - o.w) + setlum(orgb, lum(brgb)) * o.w, b.w);
    case VLMR_Mix:
      return vlmr_towards4(b, overlay, opacity.w);
    case VLMR_Overlay:
      return make_float4(vlmr_blend_overlay_channel(b.x, o.x, b.w, o.w), vlmr_blend_overlay_channel(b.y, o.y, b.w, o.w),
                         vlmr_blend_overlay_channel(b.z, o.z, b.w, o.w), 1.0f);
    case VLMR_Min:
      return vlmr_towards4(b, fminf(overlay, b), opacity.w);
    case VLMR_Max:
      return vlmr_towards4(b, fmaxf(overlay, b), opacity.w);
    case VLMR_Add:
      return clamp(to_float4(mix(brgb, clamp(brgb + orgb, 0.0f, 1.0f), o.w), 1.0f), 0.0f, 1.0f);
    case VLMR_Subtract:
      return clamp(to_float4(mix(brgb, clamp(brgb - orgb, 0.0f, 1.0f), o.w), 1.0f), 0.0f, 1.0f);
    default:
      return o;
  }
}

VLMR_FUNC float4 blend(float4 base, float4 overlay, int mode, float4 opacity) {
  const float4 r = vlmr_blend_mode(base, overlay, mode, opacity);
  const float3 t = clamp(to_float3(opacity), 0.0f, 1.0f);
  return to_float4(vlmr_towards3(to_float3(base), to_float3(r), t), r.w);
}

VLMR_FUNC float4 blend(float4 base, float4 overlay, int mode, float opacity) {
  return blend(base, overlay, mode, to_float4(opacity));
}

/* Opaque colours: alpha 1 on both sides, the colour part of the result. */
VLMR_FUNC float3 blend(float3 base, float3 overlay, int mode, float4 opacity) {
  return to_float3(blend(to_float4(base, 1.0f), to_float4(overlay, 1.0f), mode, opacity));
}

VLMR_FUNC float3 blend(float3 base, float3 overlay, int mode, float opacity) {
  return blend(base, overlay, mode, to_float4(opacity));
}

#endif
