#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_CA_REDUCTION_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_CA_REDUCTION_H
/*
 * Reduction of colour fringes along high-contrast edges. On a reduced copy of
 * the picture the stage finds the edges, keeps those next to highlights whose
 * colour is a fringe (the overlay below), widens that path and averages the
 * chroma along it; the full-size pass then takes the averaged chroma where the
 * path is. Elsewhere the picture is written as it came (made finite), without
 * a CIELAB round trip.
 */

/* The fringe path of the reduced copy, written over the edge mask it reads
 * (each texel reads only its own ca_path texel). */
VLMR_KERNEL kernel_ca_reduction_overlay(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                        VLMR_TEXTURE2D_READ ca_path, VLMR_TEXTURE2D_READ ca_highlights,
                                        float ca_reduction, float ca_details) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 s = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  const float4 p = vlmr_finite(sampled_color(ca_path, texel.size, texel.gid));
  const float4 h = vlmr_finite(sampled_color(ca_highlights, texel.size, texel.gid));
  const float3 rgb = to_float3(s);

  /* Near highlights (L high) and on a clear edge (P high). */
  const float l = lum(to_float3(h));
  const float path = p.x + p.y + p.z;
  const float threshold = vlmr_smoothstep(0.5f, 1.0f, l);
  const float t_inv = threshold * (1.0f - (threshold - vlmr_smoothstep(0.0f, 0.2f, 1.0f - l)));
  const float v = t_inv * vlmr_smoothstep(0.2f, 1.0f, path);

  /* The fringe colour: hues near red and magenta keep their colour at hue 0,
   * the others fade to grey. */
  float3 hsv = IMPrgb2hsv(rgb);
  const float hue = hsv.x;
  const float lx = clamp(4.0f * hue, 0.0f, 1.0f);
  hsv.x = 0.0f;
  float3 c = mix(IMPhsv2rgb(hsv), to_float3(lum(rgb)), lx);
  const float k = v * clamp(2.0f * ca_reduction * clamp(1.0f - 0.7f * hue * hue * hue, 0.0f, 1.0f), 0.0f, 1.0f);
  c = mix(rgb, c, k);
  const float3 d = (rgb - c) * ca_details * 8.0f;
  write_image(destination,
              make_float4(vlmr_smoothstep(0.0f, 1.0f, d.x), vlmr_smoothstep(0.0f, 1.0f, d.y),
                          vlmr_smoothstep(0.0f, 1.0f, d.z), s.w),
              texel.gid);
}

/* The weights of the path's channels in the mask, which opens above 0.5. */
VLMR_CONSTANT float3 kVLMR_PathWeights = {1.1f, 0.8f, 1.1f};
/* Below this weighted reach the mask is shut: under 0.5 with a margin for
 * the 16-bit rounding of the dilation and the bilinear weights' rounding. */
VLMR_CONSTANT float kVLMR_PathReachFloor = 0.45f;

/* The path_reach texel at the reduced texel nearest to where the bilinear
 * read of a reduced texture at destination texel `texel` falls: its 3 x 3
 * neighbourhood holds the two texels of each axis that read mixes. */
VLMR_FUNC float4 vlmr_path_reach(VLMR_TEXTURE2D_READ path_reach, Texel2d texel) {
  const float2 p = source_position(texel.gid, texel.size, texture_size2d(path_reach));
  return read_finite(path_reach, make_int2((int)floorf(p.x + 0.5f), (int)floorf(p.y + 0.5f)));
}

/* The full-size pass: the source's CIELAB a and b moved towards those of the
 * averaged reduced copy by the path mask m. `path_reach` is ca_path dilated
 * once more (each texel the largest components of its 3 x 3 neighbourhood):
 * where even that leaves the mask shut, no bilinear read of ca_path near it
 * can open it, and one read of path_reach stands for the four of ca_path. */
VLMR_KERNEL kernel_ca_reduction(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                VLMR_TEXTURE2D_READ ca_path, VLMR_TEXTURE2D_READ average_text,
                                VLMR_TEXTURE2D_READ path_reach) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  if (dot(to_float3(vlmr_path_reach(path_reach, texel)), kVLMR_PathWeights) <= kVLMR_PathReachFloor) {
    write_image(destination, in, texel.gid);
    return;
  }
  const float3 p = to_float3(vlmr_finite(sampled_color(ca_path, texel.size, texel.gid)));
  const float m = vlmr_smoothstep(0.5f, 1.0f, dot(p, kVLMR_PathWeights));
  if (m <= 0.0f) {
    write_image(destination, in, texel.gid);
    return;
  }
  float3 lab = IMPrgb2lab(to_float3(in));
  const float3 average = IMPrgb2lab(to_float3(vlmr_finite(sampled_color(average_text, texel.size, texel.gid))));
  lab.y = mix(lab.y, average.y, m);
  lab.z = mix(lab.z, average.z, m);
  write_image(destination, to_float4(IMPlab2rgb(lab), in.w), texel.gid);
}

/* The source's lightness (CIELAB L*) with the a and b of `average_text`
 * wherever it is, not only on a path; alpha from the source. */
VLMR_KERNEL kernel_saturation_mix(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                  VLMR_TEXTURE2D_READ average_text) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(sampled_color(source, texel.size, texel.gid));
  const float3 average = IMPrgb2lab(to_float3(vlmr_finite(sampled_color(average_text, texel.size, texel.gid))));
  float3 lab = IMPrgb2lab(to_float3(in));
  lab.y = average.y;
  lab.z = average.z;
  write_image(destination, to_float4(IMPlab2rgb(lab), in.w), texel.gid);
}

#endif
