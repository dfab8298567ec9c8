#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_VIGNETTE_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_VIGNETTE_H
/*
 * The vignette: the picture darkened (or brightened) by `exposure` stops
 * outside an ellipse around `center_point` (fractions of width and height),
 * with a smooth edge from `start_point` to `end_point` (fractions of the
 * width). Vertical distances count h / w as much as horizontal ones, so ratio
 * 0 gives a circle in pixels; a negative ratio stretches vertical distances,
 * a positive one horizontal ones. The gate arguments shift the centre for
 * rows above or below a gate window; zeros leave it.
 */
VLMR_KERNEL kernel_vignette(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, float2 center_point,
                            float start_point, float end_point, float exposure, float ratio, float opacity,
                            int gate_height, int gate_offset_y, int gate_border_y, int gate_left, int gate_right) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  (void)gate_left;
  (void)gate_right;
  /* Made finite first: inf - inf in the mix would be NaN. */
  const float4 c = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  const float w = (float)texel.size.x;
  const float h = (float)texel.size.y;
  const float scale = h / w;
  const float2 rratio = ratio < 0.0f ? make_float2(1.0f, scale * (1.0f - ratio)) : make_float2(1.0f + ratio, scale);
  const float start = start_point * scale;
  const float end = end_point * scale;
  const float2 coords = make_float2((float)texel.gid.x / w * rratio.x, (float)texel.gid.y / h * rratio.y);
  float2 center = make_float2(center_point.x * rratio.x, center_point.y * rratio.y);
  const float shift = ((float)gate_height / h + (float)gate_border_y / h) * rratio.y;
  if (texel.gid.y < gate_offset_y) {
    center.y -= shift;
  } else if (texel.gid.y >= gate_height + gate_offset_y) {
    center.y += shift;
  }
  const float dx = coords.x - center.x;
  const float dy = coords.y - center.y;
  const float d = sqrt(dx * dx + dy * dy);
  /* The guarded smoothstep: a negative feather crosses the edges. */
  const float p = vlmr_smoothstep(start, end, d);
  const float3 rgb = mix(to_float3(c), to_float3(c) * exp2f(exposure), p);
  write_image(destination, blend(c, to_float4(rgb, c.w), VLMR_Normal, opacity), texel.gid);
}

#endif
