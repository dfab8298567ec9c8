#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_OVERSCAN_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_OVERSCAN_H
/*
 * The film gate: the assembly of one gate frame from its border pieces and
 * perforation strips, and the overlay that lays the assembled frame over the
 * repositioned picture.
 */

#include "velmarin/framework/shaders/shared/overscan_params.h"

/* Whether p lies inside a piece of `piece` texels. A piece is read only inside
 * its own size: clamped reads past it would smear its last column or row. */
VLMR_FUNC bool vlmr_overscan_in_piece(int2 p, int2 piece) {
  return p.x >= 0 && p.y >= 0 && p.x < piece.x && p.y < piece.y;
}

/* `c` with the piece texel at p composited over it, its alpha scaled by `alpha`. */
VLMR_FUNC float4 vlmr_overscan_over(float4 c, VLMR_TEXTURE2D_READ piece, int2 p, float alpha) {
  float4 q = read_image(piece, p);
  q.w *= alpha;
  return blend_normal(c, q);
}

/*
 * Draws the gate frame into `outTexture` (the assembled gate's size; inTexture
 * is not read): the left and right pieces at the sides, the top and bottom
 * pieces between them, then the perforation strips, the left one as it is and
 * the right one mirrored against the right edge. `damage_mask` gets
 * 1 - (left strip alpha + right strip alpha), clamped, with alpha 1: the
 * perforation holes for the stages after the gate.
 */
VLMR_KERNEL kernel_velmarin_overscan(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                     VLMR_TEXTURE2D_READ gate_left, VLMR_TEXTURE2D_READ gate_right,
                                     VLMR_TEXTURE2D_READ gate_top, VLMR_TEXTURE2D_READ gate_bottom,
                                     VLMR_TEXTURE2D_READ perforation_left, VLMR_TEXTURE2D_READ perforation_right,
                                     VLMR_TEXTURE2D_WRITE damage_mask, VLMR_GLOBAL const overscan_params_t* params) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  (void)inTexture;
  const int2 g = texel.gid;
  const int2 size = texel.size;
  const float opacity = params->opacity;
  const int2 left = texture_size2d(gate_left);
  const int2 right = texture_size2d(gate_right);
  const int2 top = texture_size2d(gate_top);
  const int2 bottom = texture_size2d(gate_bottom);
  const int2 strip_left = texture_size2d(perforation_left);
  const int2 strip_right = texture_size2d(perforation_right);
  /* The width between the side pieces, where the top and bottom pieces go. */
  const int between = size.x - right.x - left.x;
  float4 c = make_float4(0.0f, 0.0f, 0.0f, 0.0f);

  int2 p = g;
  if (p.x < size.x && p.y < size.y && vlmr_overscan_in_piece(p, left))
    c = vlmr_overscan_over(c, gate_left, p, opacity);
  p = make_int2(g.x - size.x + right.x, g.y - size.y + right.y);
  if (vlmr_overscan_in_piece(p, right)) c = vlmr_overscan_over(c, gate_right, p, opacity);
  p = make_int2(g.x - left.x, g.y);
  if (p.x < between && p.y < size.y && vlmr_overscan_in_piece(p, top)) c = vlmr_overscan_over(c, gate_top, p, opacity);
  p = make_int2(g.x - left.x, g.y - size.y + bottom.y);
  if (p.x < between && p.y < size.y && vlmr_overscan_in_piece(p, bottom))
    c = vlmr_overscan_over(c, gate_bottom, p, opacity);

  float left_mask = 0.0f;
  float right_mask = 0.0f;
  const float fx = (float)size.x;
  const float fy = (float)size.y;
  p = make_int2(g.x, g.y - (int)floor(params->perforation.l_offset.y * fy));
  if (params->perforation.left_opacity > 0.0f && vlmr_overscan_in_piece(p, strip_left)) {
    const float4 q = read_image(perforation_left, p);
    left_mask = q.w;
    c = vlmr_overscan_over(c, perforation_left, p, opacity * params->perforation.left_opacity);
  }
  /* The offsets are whole texels sent as fractions; rounding recovers them
   * where the product lands a hair below the integer. The strip is mirrored:
   * its column 0 lies on the frame's last column. */
  const int2 right_origin = make_int2((int)floor(params->perforation.r_offset.x * fx + 0.5f),
                                      (int)floor(params->perforation.r_offset.y * fy + 0.5f));
  p = make_int2(strip_right.x - 1 - (g.x - right_origin.x), g.y - right_origin.y);
  if (params->perforation.right_opacity > 0.0f && vlmr_overscan_in_piece(p, strip_right)) {
    const float4 q = read_image(perforation_right, p);
    right_mask = q.w;
    c = vlmr_overscan_over(c, perforation_right, p, opacity * params->perforation.right_opacity);
  }

  /* A negative exposure darkens only the dark parts: the bright film base
   * around the holes keeps its level. */
  const float exposure = params->perforation.exposure;
  if (lum(to_float3(c)) < 0.5f || exposure >= 0.0f)
    c = clamp(to_float4(clamp(to_float3(c) * exp2f(exposure), 0.0f, 1.0f), c.w), 0.0f, 1.0f);

  const float hole = clamp(1.0f - (left_mask + right_mask), 0.0f, 1.0f);
  write_image(damage_mask, make_float4(hole, hole, hole, 1.0f), g);
  write_image(outTexture, c, g);
}

/* The normalised position of texel centre t in an extent of n texels. */
VLMR_FUNC float vlmr_overscan_centre(float t, int n) { return (t + 0.5f) / (float)n; }

/*
 * Lays `overlay` (the assembled gate) over the picture, centred by `offset`
 * (whole texels; the destination size minus the overlay's, halved). Above and
 * below the overlay the picture continues as on a film strip, shifted by whole
 * overlay heights, and the overlay repeats; left and right of it the picture
 * is black. Picture and overlay are read at texel centres, so a picture of the
 * destination's size passes texel for texel and an overlay of the region's
 * size is drawn unblurred. A flip mirrors the overlay within its rectangle:
 * column k reads column o - 1 - k.
 */
VLMR_KERNEL kernel_velmarin_overscan_overlay(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                             VLMR_TEXTURE2D_READ overlay, float opacity, uint is_h_flipped,
                                             uint is_v_flipped, float2 offset) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const int2 g = texel.gid;
  const int2 size = texel.size;
  const int2 o = texture_size2d(overlay);
  const int2 shift = make_int2((int)offset.x, (int)offset.y);
  int2 k = make_int2(g.x - shift.x, g.y - shift.y);
  float4 base = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
  const bool inside = k.x >= 0 && k.x < o.x && k.y >= 0 && k.y < o.y;
  bool picture = inside;
  float row = (float)g.y;
  if (!inside && k.y < 0) {
    /* In float: an integer -k / o would truncate before the ceiling. */
    row = (float)(k.y + shift.y) + (float)o.y * ceil((float)(-k.y) / (float)o.y);
    k.y += o.y;
    picture = true;
  } else if (!inside && k.y >= o.y) {
    row = (float)(k.y + shift.y) - (float)o.y * floor((float)k.y / (float)o.y);
    k.y -= o.y;
    picture = true;
  }
  const int ix = is_h_flipped ? o.x - 1 - k.x : k.x;
  const int iy = is_v_flipped ? o.y - 1 - k.y : k.y;
  /* A texel of the overlay is read as it stands: a bilinear read at its
   * centre gives the same value at four times the reads. Beside the overlay
   * the edge rule of the bilinear read holds. */
  const float4 v = ix >= 0 && ix < o.x && iy >= 0 && iy < o.y
                       ? read_image(overlay, make_int2(ix, iy))
                       : read_image(overlay, make_float2(vlmr_overscan_centre((float)ix, o.x),
                                                         vlmr_overscan_centre((float)iy, o.y)));
  /* Where the gate is opaque and drawn at full opacity nothing of the picture
   * shows, and the "over" below gives the gate's colour: the picture's read
   * (bilinear for a picture of another size, as the hole mask's is) is
   * skipped. */
  if (v.w >= 1.0f && opacity >= 1.0f) {
    write_image(destination, clamp(v, 0.0f, 1.0f), g);
    return;
  }
  /* A picture of the destination's size is read texel for texel: a bilinear
   * read, even at a centre, weighs its neighbours by 0, and 0 x inf is NaN. */
  const int2 picture_size = texture_size2d(source);
  if (picture && picture_size.x == size.x && picture_size.y == size.y) {
    base = read_image(source, make_int2(g.x, (int)row));
  } else if (picture) {
    base = read_image(source, make_float2(vlmr_overscan_centre((float)g.x, size.x), vlmr_overscan_centre(row, size.y)));
  }
  /* Made finite: an opaque gate over an infinite picture would give inf - inf. */
  base = vlmr_finite(base);
  const float4 result = mix(base, v, v.w);
  write_image(destination, blend(base, result, VLMR_Normal, opacity), g);
}

/*
 * The overlay inside its rectangle, composed over opaque black; red outside
 * it. No stage runs it; it shows where an overlay lands.
 */
VLMR_KERNEL kernel_velmarin_viewport_overlay(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                             VLMR_TEXTURE2D_READ overlay, float2 offset) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  (void)source;
  const int2 o = texture_size2d(overlay);
  const int2 k = make_int2(texel.gid.x - (int)offset.x, texel.gid.y - (int)offset.y);
  float4 result = make_float4(1.0f, 0.0f, 0.0f, 1.0f);
  if (k.x >= 0 && k.x < o.x && k.y >= 0 && k.y < o.y) {
    const float4 v =
        read_image(overlay, make_float2(vlmr_overscan_centre((float)k.x, o.x), vlmr_overscan_centre((float)k.y, o.y)));
    result = mix(make_float4(0.0f, 0.0f, 0.0f, 1.0f), v, v.w);
  }
  write_image(destination, result, texel.gid);
}

#endif
