#ifndef VELMARIN_GPU_KERNELS_CHANNEL_KERNELS_H
#define VELMARIN_GPU_KERNELS_CHANNEL_KERNELS_H
/*
 * Splitting a texture into single-channel float planes and joining planes
 * back, with an optional value transform per channel.
 *
 * Split and join map corner to corner and are each other's inverse: plane
 * element x reads the texture at x / (w - 1) x (W - 1), and texture texel X
 * reads the plane at X / (W - 1) x (w - 1). Equal sizes read the element
 * itself, so a split and join without a transform gives back every bit.
 */

/* Component `index` (0 to 3) of a colour. */
VLMR_FUNC float vlmr_component(float4 c, int index) {
  if (index == 0) return c.x;
  if (index == 1) return c.y;
  if (index == 2) return c.z;
  return c.w;
}

VLMR_FUNC float4 vlmr_with_component(float4 c, int index, float v) {
  if (index == 0) c.x = v;
  else if (index == 1) c.y = v;
  else if (index == 2) c.z = v;
  else c.w = v;
  return c;
}

/* exp2 with its exponent capped at 126, so that no transform leaves the float range. */
VLMR_CONSTANT float kVLMR_TransformMaxExponent = 126.0f;

VLMR_FUNC float vlmr_capped_exp2(float e) { return exp2f(fminf(e, kVLMR_TransformMaxExponent)); }

/* The value transform of a channel (VLMR_TransformType, VLMR_TransformDirection):
 *   log-linear  forward 2^(v s - o), inverse (log2 v + o) / s
 *   pow-linear  forward v^s,         inverse v^(1/s)
 * A slope of 0, the direction None and any other type leave v as it is. The
 * logarithm of v <= 0 reads the smallest normal float instead. */
VLMR_FUNC float vlmr_channel_transform(float v, float slope, float offset, int direction, int type) {
  if (slope == 0.0f || (direction != VLMR_Forward && direction != VLMR_Inverse)) return v;
  const float l = log2f(fmaxf(v, kVLMR_FloatMin));
  if (type == VLMR_log_linear) {
    if (direction == VLMR_Forward) return vlmr_capped_exp2(v * slope - offset);
    return (l + offset) / slope;
  }
  if (type == VLMR_pow_linear) {
    if (direction == VLMR_Forward) return vlmr_capped_exp2(slope * l);
    return vlmr_capped_exp2(l / slope);
  }
  return v;
}

/* vlmr_channel_transform of four channels, each with its own slope and
 * offset, in one vector call of each function: lane by lane the same values,
 * at about a quarter of the cost. */
VLMR_FUNC float4 vlmr_channel_transform4(float4 v, float4 slope, float4 offset, int direction, int type) {
  if (direction != VLMR_Forward && direction != VLMR_Inverse) return v;
  if (type != VLMR_log_linear && type != VLMR_pow_linear) return v;
  const float4 cap = to_float4(kVLMR_TransformMaxExponent);
  float4 r;
  if (type == VLMR_log_linear && direction == VLMR_Forward) {
    r = exp2f(fminf(v * slope - offset, cap));
  } else {
    const float4 l = log2f(fmaxf(v, to_float4(kVLMR_FloatMin)));
    if (type == VLMR_log_linear) {
      r = (l + offset) / slope;
    } else {
      r = exp2f(fminf(direction == VLMR_Forward ? slope * l : l / slope, cap));
    }
  }
  return make_float4(slope.x == 0.0f ? v.x : r.x, slope.y == 0.0f ? v.y : r.y, slope.z == 0.0f ? v.z : r.z,
                     slope.w == 0.0f ? v.w : r.w);
}

/* Lanes whose bit is set in `mask` from `a`, the others from `b`. */
VLMR_FUNC float4 vlmr_lanes(uint mask, float4 a, float4 b) {
  return make_float4((mask & 1u) != 0u ? a.x : b.x, (mask & 2u) != 0u ? a.y : b.y, (mask & 4u) != 0u ? a.z : b.z,
                     (mask & 8u) != 0u ? a.w : b.w);
}

VLMR_KERNEL image_to_one_channel(VLMR_TEXTURE2D_READ source, VLMR_GLOBAL float* plane, int channel_w,
                                 int channel_h, int channel_index, float slope, float offset, uint transform,
                                 int direction, int trtype) {
  const int x = vlmr_global_id_x();
  const int y = vlmr_global_id_y();
  if (x >= channel_w || y >= channel_h || channel_index < 0 || channel_index > 3) return;
  const int2 size = texture_size2d(source);
  const float4 c = vlmr_exact_bilinear(source, vlmr_axis_position(x, channel_w, size.x),
                                       vlmr_axis_position(y, channel_h, size.y));
  float v = vlmr_component(c, channel_index);
  if (transform != 0u) v = vlmr_channel_transform(v, slope, offset, direction, trtype);
  plane[y * channel_w + x] = v;
}

/* `source` is the destination itself, read for the channels this launch keeps. */
VLMR_KERNEL one_channel_to_image(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                 VLMR_GLOBAL const float* plane, int channel_w, int channel_h, int channel_index,
                                 float slope, float offset, uint transform, int direction, int trtype) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel) || channel_index < 0 || channel_index > 3) return;
  const int2 size = make_int2(channel_w, channel_h);
  float v;
  if (channel_w == texel.size.x && channel_h == texel.size.y) {
    v = read_plane(plane, size, texel.gid.x, texel.gid.y);
  } else {
    v = vlmr_plane_bicubic(plane, size, vlmr_axis_position(texel.gid.x, texel.size.x, channel_w),
                           vlmr_axis_position(texel.gid.y, texel.size.y, channel_h));
  }
  if (transform != 0u) v = vlmr_channel_transform(v, slope, offset, direction, trtype);
  write_image(destination, vlmr_with_component(read_image(source, texel.gid), channel_index, v), texel.gid);
}

/* The four channels' planes at once: one launch over the largest plane, each
 * element computed as image_to_one_channel computes it. A channel without a
 * plane has width 0 (its buffer argument is any other plane, never written);
 * bit c of `transformed` applies the transform to channel c. */
VLMR_KERNEL image_to_channels(VLMR_TEXTURE2D_READ source, VLMR_GLOBAL float* plane0, VLMR_GLOBAL float* plane1,
                              VLMR_GLOBAL float* plane2, VLMR_GLOBAL float* plane3, int w0, int h0, int w1, int h1,
                              int w2, int h2, int w3, int h3, float4 slope, float4 offset, uint transformed,
                              int direction, int trtype) {
  const int x = vlmr_global_id_x();
  const int y = vlmr_global_id_y();
  const int2 size = texture_size2d(source);
  const int widths[4] = {w0, w1, w2, w3};
  const int heights[4] = {h0, h1, h2, h3};
  /* Planes of one size share their read and its transform. */
  int read_w = -1;
  int read_h = -1;
  float4 c = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 4; ++i) {
    const int w = widths[i];
    const int h = heights[i];
    if (x >= w || y >= h) continue;
    if (w != read_w || h != read_h) {
      c = vlmr_exact_bilinear(source, vlmr_axis_position(x, w, size.x), vlmr_axis_position(y, h, size.y));
      if (transformed != 0u)
        c = vlmr_lanes(transformed, vlmr_channel_transform4(c, slope, offset, direction, trtype), c);
      read_w = w;
      read_h = h;
    }
    VLMR_GLOBAL float* plane = i == 0 ? plane0 : i == 1 ? plane1 : i == 2 ? plane2 : plane3;
    plane[y * w + x] = vlmr_component(c, i);
  }
}

/* The planes written into `destination` in one launch, each channel as
 * one_channel_to_image writes it; the channels without a plane (width 0) take
 * `base`'s texel: the destination itself, or a source of its size whose copy
 * it would otherwise hold. Bit c of `finite_copies` gives channel c the value
 * a split, a one-tap identity and a join would: base's, made finite. */
VLMR_KERNEL channels_to_image(VLMR_TEXTURE2D_READ base, VLMR_TEXTURE2D_WRITE destination,
                              VLMR_GLOBAL const float* plane0, VLMR_GLOBAL const float* plane1,
                              VLMR_GLOBAL const float* plane2, VLMR_GLOBAL const float* plane3, int w0, int h0, int w1,
                              int h1, int w2, int h2, int w3, int h3, float4 slope, float4 offset, uint transformed,
                              int direction, int trtype, uint finite_copies) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const int widths[4] = {w0, w1, w2, w3};
  const int heights[4] = {h0, h1, h2, h3};
  float4 colour = read_image(base, texel.gid);
  const float4 finite = vlmr_finite(colour);
  for (int i = 0; i < 4; ++i) {
    if ((finite_copies & (1u << i)) != 0u) colour = vlmr_with_component(colour, i, vlmr_component(finite, i));
  }
  /* The planes' values, then their transforms in one call. */
  uint planes = 0u;
  for (int i = 0; i < 4; ++i) {
    if (widths[i] <= 0 || heights[i] <= 0) continue;
    VLMR_GLOBAL const float* plane = i == 0 ? plane0 : i == 1 ? plane1 : i == 2 ? plane2 : plane3;
    const int2 size = make_int2(widths[i], heights[i]);
    float v;
    if (size.x == texel.size.x && size.y == texel.size.y) {
      v = read_plane(plane, size, texel.gid.x, texel.gid.y);
    } else {
      v = vlmr_plane_bicubic(plane, size, vlmr_axis_position(texel.gid.x, texel.size.x, size.x),
                             vlmr_axis_position(texel.gid.y, texel.size.y, size.y));
    }
    colour = vlmr_with_component(colour, i, v);
    planes |= 1u << i;
  }
  const uint lanes = transformed & planes;
  if (lanes != 0u)
    colour = vlmr_lanes(lanes, vlmr_channel_transform4(colour, slope, offset, direction, trtype), colour);
  write_image(destination, colour, texel.gid);
}

/* A copy of a plane of w x h floats, element by element: one work item per
 * element, launched over w x h. The bits pass unchanged, NaN included. */
VLMR_KERNEL swap_channels_kernel(VLMR_GLOBAL const float* source, VLMR_GLOBAL float* destination, int w, int h) {
  const int x = vlmr_global_id_x();
  const int y = vlmr_global_id_y();
  if (x >= w || y >= h) return;
  destination[y * w + x] = source[y * w + x];
}

#endif
