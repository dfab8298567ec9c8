#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_GRAIN_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_GRAIN_H
/*
 * Grain: a procedural grain texture generated at the film canvas's resolution
 * and composited over the softened picture (film grain), or noise computed at
 * the frame's resolution in one pass (scan grain). Both vary with `timer`, one
 * random draw per launch.
 *
 * The noise hashes positions through sin(), so a one-ulp change of an input
 * changes the grain completely; it is stable only for identical inputs.
 */

VLMR_FUNC float vlmr_fract(float x) { return x - floorf(x); }

VLMR_FUNC float grain_luma(float3 c) { return dot(c, kIMP_Y_YUV_factor); }

/* The sine hash of a 2-D position and the timer, in two halves so that the
 * sines of several positions can be taken in one vector call (the vector sine
 * is the scalar one lane by lane, so the hash keeps every bit). */
VLMR_FUNC float rnm_argument(float2 tc, float timer) { return (tc.x + timer) * 12.9898f + (tc.y + timer) * 78.233f; }

/* A hash value in [-1, 1) from each lane's fraction. The hash of a sine s is
 * four values, of n = s * 43758.5453 and of n times 1.2154, 1.3453 and 1.3647;
 * callers put four of them in the lanes so that the fractions take one vector
 * floor: on these devices a floor is a call, the vector one about as dear as
 * a scalar one. */
VLMR_FUNC float4 rnm_values(float4 v) { return (v - floorf(v)) * 2.0f - 1.0f; }

/* The hash value of each lane's sine s with factor k: the fraction of
 * k * s * 43758.5453. Test builds of the grain kernels
 * (VLMR_GRAIN_SMOOTH_HASHES, never defined for a bundle) put a smooth function
 * of s in its place, and in that of snoise below, so that a model in double
 * precision can follow the noise texel by texel. */
#ifdef VLMR_GRAIN_SMOOTH_HASHES
VLMR_FUNC float4 sine_hash(float4 s, float k) { return sin(s * (2.0f * k)) * 0.5f; }
#else
VLMR_FUNC float4 sine_hash(float4 s, float k) { return rnm_values(k * (s * 43758.5453f)); }
#endif

VLMR_FUNC float grain_fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

/* Perlin-like gradient noise on a lattice of `unit` spacing in hash space,
 * in three steps so that the sines of several noises can be taken together:
 * the arguments of the four corners' sines, from their sines the arguments of
 * the two layers' gradient sines, and from those the noise. */

/* The corner of p's lattice cell in hash space. */
VLMR_FUNC float3 pnoise_cell(float3 p, float unit) { return floorf(p) * unit + unit * 0.5f; }

/* The arguments of the corners' sines, in the order perm00, perm01, perm10,
 * perm11. */
VLMR_FUNC float4 pnoise_corner_arguments(float3 p, float timer, float unit) {
  const float3 i = pnoise_cell(p, unit);
  return make_float4(rnm_argument(make_float2(i.x, i.y), timer), rnm_argument(make_float2(i.x, i.y + unit), timer),
                     rnm_argument(make_float2(i.x + unit, i.y), timer),
                     rnm_argument(make_float2(i.x + unit, i.y + unit), timer));
}

/* The arguments of the gradients' sines of lattice layer k (0 or 1), lane c
 * for corner c = a + 2b, given the corners' sines. */
VLMR_FUNC float4 pnoise_layer_arguments(float3 p, float4 corner_sines, float timer, float unit, int k) {
  const float z = pnoise_cell(p, unit).z + (float)k * unit;
  /* The corners' permutations: the last hash value of each corner's sine. */
  const float4 perms = sine_hash(corner_sines, 1.3647f);
  return make_float4(rnm_argument(make_float2(perms.x, z), timer), rnm_argument(make_float2(perms.z, z), timer),
                     rnm_argument(make_float2(perms.y, z), timer), rnm_argument(make_float2(perms.w, z), timer));
}

/* The noise at p from the gradients' sines of its two layers. */
VLMR_FUNC float pnoise_blend(float3 p, float4 layer0_sines, float4 layer1_sines) {
  const float3 f = p - floorf(p);
  const float4 layer_sines[2] = {layer0_sines, layer1_sines};
  float n[8];
  for (int k = 0; k < 2; ++k) {
    /* The gradients' components from the first three hash values of each
     * corner's sine, lane c for corner c. */
    const float4 gx4 = sine_hash(layer_sines[k], 1.0f) * 4.0f - 1.0f;
    const float4 gy4 = sine_hash(layer_sines[k], 1.2154f) * 4.0f - 1.0f;
    const float4 gz4 = sine_hash(layer_sines[k], 1.3453f) * 4.0f - 1.0f;
    const float gx[4] = {gx4.x, gx4.y, gx4.z, gx4.w};
    const float gy[4] = {gy4.x, gy4.y, gy4.z, gy4.w};
    const float gz[4] = {gz4.x, gz4.y, gz4.z, gz4.w};
    for (int c = 0; c < 4; ++c) {
      const float a = (float)(c & 1);
      const float b = (float)(c >> 1);
      n[k * 4 + c] = gx[c] * (f.x - a) + gy[c] * (f.y - b) + gz[c] * (f.z - (float)k);
    }
  }
  const float fx = grain_fade(f.x);
  const float fy = grain_fade(f.y);
  const float fz = grain_fade(f.z);
  /* n[k*4 + c]: c = a + 2b. */
  const float x00 = mix(n[0], n[1], fx);
  const float x10 = mix(n[2], n[3], fx);
  const float x01 = mix(n[4], n[5], fx);
  const float x11 = mix(n[6], n[7], fx);
  const float y0 = mix(x00, x10, fy);
  const float y1 = mix(x01, x11, fy);
  return mix(y0, y1, fz);
}

/* One noise: its twelve sines four at a time. */
VLMR_FUNC float pnoise3D(float3 p, float timer, float unit) {
  const float4 corner_sines = sin(pnoise_corner_arguments(p, timer, unit));
  return pnoise_blend(p, sin(pnoise_layer_arguments(p, corner_sines, timer, unit, 0)),
                      sin(pnoise_layer_arguments(p, corner_sines, timer, unit, 1)));
}

/* Three noises of one timer, each as pnoise3D gives it: their 36 sines eight
 * at a time, which costs about what four at a time does. */
VLMR_FUNC float3 pnoise3D_x3(float3 p0, float3 p1, float3 p2, float timer, float unit) {
  float4 c0 = pnoise_corner_arguments(p0, timer, unit);
  float4 c1 = pnoise_corner_arguments(p1, timer, unit);
  float4 c2 = pnoise_corner_arguments(p2, timer, unit);
  vlmr_sin4x2(&c0, &c1);
  c2 = sin(c2);
  float4 a0 = pnoise_layer_arguments(p0, c0, timer, unit, 0);
  float4 b0 = pnoise_layer_arguments(p0, c0, timer, unit, 1);
  float4 a1 = pnoise_layer_arguments(p1, c1, timer, unit, 0);
  float4 b1 = pnoise_layer_arguments(p1, c1, timer, unit, 1);
  float4 a2 = pnoise_layer_arguments(p2, c2, timer, unit, 0);
  float4 b2 = pnoise_layer_arguments(p2, c2, timer, unit, 1);
  vlmr_sin4x2(&a0, &b0);
  vlmr_sin4x2(&a1, &b1);
  vlmr_sin4x2(&a2, &b2);
  return make_float3(pnoise_blend(p0, a0, b0), pnoise_blend(p1, a1, b1), pnoise_blend(p2, a2, b2));
}

/* coord_rot given the cosine and sine of its angle. */
VLMR_FUNC float2 coord_rot_cs(float2 tc, float c, float s, float w, float h) {
  const float a = w / h;
  const float x = (2.0f * tc.x - 1.0f) * a * c - (2.0f * tc.y - 1.0f) * s;
  const float y = (2.0f * tc.y - 1.0f) * c + (2.0f * tc.x - 1.0f) * a * s;
  return make_float2(x / a * 0.5f + 0.5f, y * 0.5f + 0.5f);
}

VLMR_FUNC float2 coord_rot(float2 tc, float angle, float w, float h) {
  return coord_rot_cs(tc, cos(angle), sin(angle), w, h);
}

VLMR_FUNC float4 grad4(float j, float4 ip) {
  const float x = floorf(vlmr_fract(j * ip.x) * 7.0f) * ip.z - 1.0f;
  const float y = floorf(vlmr_fract(j * ip.y) * 7.0f) * ip.z - 1.0f;
  const float z = floorf(vlmr_fract(j * ip.z) * 7.0f) * ip.z - 1.0f;
  return make_float4(x, y, z, 1.5f - (fabsf(x) + fabsf(y) + fabsf(z)));
}

VLMR_FUNC float4 random4(float4 v) { return make_float4(random(v.x), random(v.y), random(v.z), random(v.w)); }

#ifdef VLMR_GRAIN_SMOOTH_HASHES
VLMR_FUNC float4 snoise(float t, float4 v) { return sin(v * 1.3f + t); }
#else
VLMR_FUNC float4 snoise(float t, float4 v) {
  const float4 r = random4(v);
  const float4 w = v * t;
  const float4 m = make_float4(mix(r.x, t, w.x), mix(r.y, t, w.y), mix(r.z, t, w.z), mix(r.w, t, w.w));
  return grad4(0.5f, random4(m));
}
#endif

/* The bell of the grain's tonal ranges around `mu`. */
VLMR_FUNC float get_split_opacity(float l, float mu, float width) {
  const float d = (l - mu) / width;
  return expf(-0.5f * d * d);
}
VLMR_FUNC float get_grain_opacity(float l, float mu) { return get_split_opacity(l, mu, 0.2f); }

VLMR_FUNC float grain_overlay(float base, float b) {
  return clamp(base <= 0.5f ? 2.0f * base * b : 1.0f - 2.0f * (1.0f - base) * (1.0f - b), 0.0f, 1.0f);
}
VLMR_FUNC float3 grain_overlay3(float3 base, float3 b) {
  return make_float3(grain_overlay(base.x, b.x), grain_overlay(base.y, b.y), grain_overlay(base.z, b.z));
}

/* The three tonal overlays of the grain; `rgb` finite. */
VLMR_FUNC float3 apply_grain(float3 rgb, float3 grain, float amount, float shadows, float midtones,
                             float highlights, float hmask) {
  const float l = grain_luma(rgb);
  /* The guarded power: a negative colour has no 0.8th power. */
  rgb = mix(rgb, grain_overlay3(vlmr_pow(rgb, 0.8f), grain), shadows * amount * get_grain_opacity(l, 0.0f) * 2.0f);
  rgb = mix(rgb, grain_overlay3(rgb, grain), midtones * amount * get_grain_opacity(l, 0.5f));
  rgb = mix(rgb, grain_overlay3(rgb - 0.2f, grain),
            highlights * amount * get_grain_opacity(l, 1.0f) * hmask * 2.0f);
  return rgb;
}

VLMR_KERNEL kernel_film_grain_generator(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                        uint is_clustered, float cluster_size, float scale, uint colored,
                                        float color, float rotation, float timer) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(sampled_color(inTexture, texel.size, texel.gid));
  const float l = grain_luma(to_float3(in));
  const float width = (float)texel.size.x * scale;
  const float height = (float)texel.size.y * scale;
  const float2 pos = make_float2((float)texel.gid.x / width, (float)texel.gid.y / height);
  float3 o = make_float3(1.425f, 3.892f, 5.835f) * rotation * scale;
  if (is_clustered != 0) o = to_float3(snoise(timer, make_float4(pos.x, timer, pos.y, timer))) * rotation;
  const float2 m = make_float2(width / cluster_size / scale, height / cluster_size / scale);
  const float unit = 1.0f / 256.0f / cluster_size;
  /* The three rotations' cosines and sines in one vector call each. */
  const float4 angles = make_float4(o.x, o.y, o.z, 0.0f);
  const float4 cosines = cos(angles);
  const float4 sines = sin(angles);
  const float2 p = coord_rot_cs(pos, cosines.x, sines.x, width, height) * m;
  const float g0 = mix(pnoise3D(make_float3(p.x, p.y, 0.0f), timer, unit),
                       pnoise3D(make_float3(p.x, p.y, 1.0f), timer / 2.0f, unit), l);
  float3 g = to_float3(g0);
  if (colored != 0) {
    const float2 py = coord_rot_cs(pos, cosines.y, sines.y, width, height) * m;
    const float2 pz = coord_rot_cs(pos, cosines.z, sines.z, width, height) * m;
    g.y = mix(g.x, pnoise3D(make_float3(py.x, py.y, 1.0f), timer, unit), color);
    g.z = mix(g.x, pnoise3D(make_float3(pz.x, pz.y, 2.0f), timer, unit), color);
  }
  write_image(outTexture, to_float4(g + 0.5f, 1.0f), texel.gid);
}

/* Position of texel `gid` of an axis of `size` texels as a fraction 0..1
 * corner to corner; 0 on a one-texel axis. */
VLMR_FUNC float grain_fraction(int gid, int size) { return size > 1 ? (float)gid / (float)(size - 1) : 0.0f; }

VLMR_KERNEL kernel_film_grain_resampler(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                        VLMR_TEXTURE2D_READ grainTexture, float scale, float amount, float shadows,
                                        float midtones, float highlights, VLMR_TEXTURE2D_READ overscan_mask) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = vlmr_finite(read_image(inTexture, texel.gid));
  const int2 gsize = texture_size2d(grainTexture);
  const float qx = grain_fraction(texel.gid.x, texel.size.x);
  const float qy = grain_fraction(texel.gid.y, texel.size.y);
  const int cx = (int)(qx * ((float)gsize.x / scale));
  const int cy = (int)(qy * ((float)gsize.y / scale));
  float3 grain = to_float3(0.0f);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      grain += to_float3(read_finite(grainTexture, make_int2(clamp(cx + dx, 0, gsize.x - 1),
                                                             clamp(cy + dy, 0, gsize.y - 1))));
  grain = grain / 9.0f;
  float hmask = 1.0f;
  const int2 msize = texture_size2d(overscan_mask);
  if (msize.x > 1 && msize.y > 1) {
    const float3 m = to_float3(vlmr_finite(sampled_color(overscan_mask, texel.size, texel.gid)));
    grain = grain * m;
    hmask = grain_luma(m);
  }
  const float3 rgb = apply_grain(to_float3(in), grain, amount, shadows, midtones, highlights, hmask);
  write_image(outTexture, blend_normal(in, to_float4(rgb, 0.5f)), texel.gid);
}

VLMR_KERNEL kernel_scan_grain(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture, float scale,
                              float amount, float shadows, float midtones, float highlights, float cluster_size,
                              uint colored, float color, float rotation, float _timer) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  (void)rotation;
  const float4 in = vlmr_finite(read_image(inTexture, texel.gid));
  const float4 s = snoise(_timer, in);
  const float t = 0.01f * _timer + 0.99f * ((s.x + s.y + s.z + s.w) * 0.25f);
  const float w = (float)texel.size.x;
  const float h = (float)texel.size.y;
  const float2 q = make_float2(grain_fraction(texel.gid.x, texel.size.x), grain_fraction(texel.gid.y, texel.size.y));
  const float unit = cluster_size / 256.0f;
  const float2 m = make_float2(w / scale, h / scale);
  const float4 angles = make_float4(t + 1.425f, t + 3.892f, t + 5.835f, 0.0f);
  const float4 cosines = cos(angles);
  const float4 sines = sin(angles);
  const float2 p = coord_rot_cs(q, cosines.x, sines.x, w, h) * m;
  float3 noise;
  if (colored != 0) {
    const float2 py = coord_rot_cs(q, cosines.y, sines.y, w, h) * m;
    const float2 pz = coord_rot_cs(q, cosines.z, sines.z, w, h) * m;
    const float3 n = pnoise3D_x3(make_float3(p.x, p.y, 0.0f), make_float3(py.x, py.y, 1.0f),
                                 make_float3(pz.x, pz.y, 2.0f), t, unit);
    noise = make_float3(n.x, mix(n.x, n.y, color), mix(n.x, n.z, color));
  } else {
    noise = to_float3(pnoise3D(make_float3(p.x, p.y, 0.0f), t, unit));
  }
  const float3 rgb = apply_grain(to_float3(in), noise + 0.5f, amount, shadows, midtones, highlights, 1.0f);
  const float4 r = blend_normal(in, to_float4(rgb, 0.5f));
  write_image(outTexture, to_float4(to_float3(r), 1.0f), texel.gid);
}

#endif
