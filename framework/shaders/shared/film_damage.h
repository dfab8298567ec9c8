#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_FILM_DAMAGE_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_FILM_DAMAGE_H
/*
 * Film damage: up to six sprites (dust, hairs, scratches) drawn over the
 * picture in one pass, each placed, scaled, turned, warped, flipped and
 * tinted by its own record (patch_params_t). A sprite is weighted by its own
 * luma, so its black background leaves the picture as it is; a negative
 * sprite darkens instead of lightening.
 *
 * The kernel for N sprites takes the sprites and their records in pairs, then
 * the film-gate mask (the 1 x 1 placeholder for none), then `covered_only`.
 * Texels outside every sprite's reach keep their (finite) input, so a launch
 * may work in place. With `covered_only` set, those texels are neither read
 * nor written: for a launch in place over a destination that an earlier
 * launch wrote whole, and so finite, which is what it would write there.
 */

#include "velmarin/framework/shaders/shared/patch_parameters.h"

/* Below this a sprite has no extent: 1 / scale would overflow its position. */
VLMR_CONSTANT float kVLMR_PatchMinScale = 1e-4f;
/* A warp denominator this close to 0 sends the position to infinity. */
VLMR_CONSTANT float kVLMR_PatchMinWarp = 1e-6f;

VLMR_FUNC bool vlmr_patch_flag(VLMR_PatchBool flag) { return flag != 0; }

/* A cheap bound around the sprite's reach (below), which most texels fail:
 * the reach spans at most 2.5 and 1.5 reach units left and right of the
 * centre (and likewise up and down), give or take the roundings. */
VLMR_FUNC bool vlmr_patch_near(VLMR_TEXTURE2D_READ sprite, VLMR_GLOBAL const patch_params_t* p, int2 gid, int2 size) {
  const int2 ssize = texture_size2d(sprite);
  const float vs = p->viewport_scale;
  const float cx = p->position[0] * (float)size.x;
  const float cy = p->position[1] * (float)size.y;
  const float gx = (float)gid.x - cx;
  const float gy = (float)gid.y - cy;
  const float rw = (float)ssize.x * vs;
  const float rh = (float)ssize.y * vs;
  return gx >= -2.5f * rw - 4.0f && gx <= 1.5f * rw + 4.0f && gy >= -2.5f * rh - 4.0f && gy <= 1.5f * rh + 4.0f;
}

/* Whether the sprite covers destination texel `gid`, and if so its colour
 * there in `sample`. A texel beyond the sprite's reach, a sprite without
 * extent and a texel that maps outside the sprite are not covered: there the
 * sprite would be opaque black, which has no luma and so changes nothing. */
VLMR_FUNC bool vlmr_patch_sample(VLMR_TEXTURE2D_READ sprite, VLMR_GLOBAL const patch_params_t* p, int2 gid,
                                 int2 size, float4* sample) {
  if (!vlmr_patch_near(sprite, p, gid, size)) return false;
  const int2 ssize = texture_size2d(sprite);
  const int sw = ssize.x;
  const int sh = ssize.y;
  const float vs = p->viewport_scale;
  const float cx = p->position[0] * (float)size.x;
  const float cy = p->position[1] * (float)size.y;
  const float sx = p->scale[0];
  const float sy = p->scale[1];
  /* Written positively so that NaN counts as no extent. */
  if (!(sx > kVLMR_PatchMinScale && sy > kVLMR_PatchMinScale)) return false;
  const int reach_x = (int)ceil(2.0f * (float)sw * vs);
  const int reach_y = (int)ceil(2.0f * (float)sh * vs);
  const int zx = (int)trunc(cx - ceil(0.5f * (float)sw * vs));
  const int zy = (int)trunc(cy - ceil(0.5f * (float)sh * vs));
  if (gid.x < zx - reach_x || gid.x > zx + reach_x || gid.y < zy - reach_y || gid.y > zy + reach_y) return false;

  /* The sprite's corner at its own pixel size; scale and turn act below. */
  int px = gid.x - (int)trunc(cx - (float)(sw / 2));
  int py = gid.y - (int)trunc(cy - (float)(sh / 2));
  if (vlmr_patch_flag(p->flip_horizontal)) px = sw - 1 - px;
  if (vlmr_patch_flag(p->flip_vertical)) py = sh - 1 - py;

  float ux = (float)px / (float)sw - 0.5f;
  float uy = (float)py / (float)sh - 0.5f;
  const float k = ((float)sw * sx) / ((float)sh * sy);
  uy = uy / k;
  const float isx = 1.0f / sx;
  const float isy = 1.0f / sy;
  const float c = cos(p->angle);
  const float s = sin(p->angle);
  const float rx = isx * (c * ux + s * uy);
  const float ry = isy * (-s * ux + c * uy);
  ux = rx + 0.5f;
  uy = ry * k + 0.5f;

  const float vx = ux;
  const float vy = 1.0f - uy;
  const float d = p->warp[2] * vx + p->warp[5] * vy + p->warp[8];
  if (!(fabsf(d) >= kVLMR_PatchMinWarp)) return false;
  const float wx = (p->warp[0] * vx + p->warp[3] * vy + p->warp[6]) / d;
  const float wy = 1.0f - (p->warp[1] * vx + p->warp[4] * vy + p->warp[7]) / d;
  const float2 at = make_float2(wx * (float)sw, wy * (float)sh);
  if (!vlmr_inside(at, ssize)) return false;
  const float4 texel = read_image(sprite, make_int2((int)trunc(at.x), (int)trunc(at.y)));
  /* Alpha comes from the unturned position, clamped to the sprite's edge. */
  const float alpha = read_image(sprite, make_int2(px, py)).w;
  *sample = make_float4(texel.x, texel.y, texel.z, alpha);
  return true;
}

/* `colour` (finite) with one sprite drawn over it. Until `*read` is set the
 * colour has not been read: it is read from `input` (made finite) only when
 * the sprite covers the texel. */
VLMR_FUNC float4 vlmr_patch_apply(float4 colour, bool* read, VLMR_TEXTURE2D_READ input, VLMR_TEXTURE2D_READ sprite,
                                  VLMR_GLOBAL const patch_params_t* p, VLMR_TEXTURE2D_READ mask, int2 gid, int2 size) {
  float4 sample;
  if (!vlmr_patch_sample(sprite, p, gid, size, &sample)) return colour;
  if (!*read) {
    colour = vlmr_finite(sampled_color(input, size, gid));
    *read = true;
  }
  const int2 msize = texture_size2d(mask);
  if (msize.x > 1 && msize.y > 1) sample = sample * vlmr_finite(sampled_color(mask, size, gid));

  const bool inverse = vlmr_patch_flag(p->inverse);
  const float l = dot(to_float3(sample), kIMP_Y_YCbCr_factor);
  const float e = p->opacity * (inverse ? 0.99f * l * l : 1.0f);
  /* Light sprites warm towards red: green falls off later than red. */
  const float4 tinted = make_float4(sample.x * sqrt(fmaxf(0.0f, e * vlmr_pow(l, 4.0f))),
                                    sample.y * sqrt(fmaxf(0.0f, e * vlmr_pow(l, 1.8f))), sample.z, sample.w);
  sample = mix(sample, tinted, p->chromaticity);
  const float4 drawn = clamp(inverse ? colour - sample : colour + sample, 0.0f, 1.0f);
  return mix(colour, drawn, l * p->opacity);
}

/* One kernel per sprite count: OpenCL C cannot pass images in arrays, so each
 * count spells out its own (sprite, record) argument pairs, drawn in order.
 * Every sprite's cheap bound is tested first, in straight-line code: most
 * texels fail them all and go no further. */
#define VLMR_PATCH_PAIR(sprite, record) VLMR_TEXTURE2D_READ sprite, VLMR_GLOBAL const patch_params_t* record
#define VLMR_PATCH_NEAR(sprite, record) | (uint)vlmr_patch_near(sprite, record, texel.gid, texel.size)
#define VLMR_PATCH_DRAW(sprite, record) \
  colour = vlmr_patch_apply(colour, &read, inTexture, sprite, record, damage_mask, texel.gid, texel.size);
#define VLMR_PATCH_KERNEL(name, pairs, nears, draws)                                      \
  VLMR_KERNEL name(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture, pairs, \
                   VLMR_TEXTURE2D_READ damage_mask, uint covered_only) {                  \
    Texel2d texel = make_texel2d(outTexture);                                             \
    if (!get_texel_boundary(texel)) return;                                               \
    bool read = covered_only == 0u;                                                       \
    float4 colour = to_float4(0.0f);                                                      \
    if (read) colour = vlmr_finite(sampled_color(inTexture, texel.size, texel.gid));      \
    if ((0u nears) != 0u) {                                                               \
      draws                                                                               \
    }                                                                                     \
    if (read) write_image(outTexture, colour, texel.gid);                                 \
  }

#define VLMR_PATCH_PAIRS_1 VLMR_PATCH_PAIR(patch, params)
#define VLMR_PATCH_PAIRS_2 VLMR_PATCH_PAIRS_1, VLMR_PATCH_PAIR(patch2, params2)
#define VLMR_PATCH_PAIRS_3 VLMR_PATCH_PAIRS_2, VLMR_PATCH_PAIR(patch3, params3)
#define VLMR_PATCH_PAIRS_4 VLMR_PATCH_PAIRS_3, VLMR_PATCH_PAIR(patch4, params4)
#define VLMR_PATCH_PAIRS_5 VLMR_PATCH_PAIRS_4, VLMR_PATCH_PAIR(patch5, params5)
#define VLMR_PATCH_PAIRS_6 VLMR_PATCH_PAIRS_5, VLMR_PATCH_PAIR(patch6, params6)
#define VLMR_PATCH_NEARS_1 VLMR_PATCH_NEAR(patch, params)
#define VLMR_PATCH_NEARS_2 VLMR_PATCH_NEARS_1 VLMR_PATCH_NEAR(patch2, params2)
#define VLMR_PATCH_NEARS_3 VLMR_PATCH_NEARS_2 VLMR_PATCH_NEAR(patch3, params3)
#define VLMR_PATCH_NEARS_4 VLMR_PATCH_NEARS_3 VLMR_PATCH_NEAR(patch4, params4)
#define VLMR_PATCH_NEARS_5 VLMR_PATCH_NEARS_4 VLMR_PATCH_NEAR(patch5, params5)
#define VLMR_PATCH_NEARS_6 VLMR_PATCH_NEARS_5 VLMR_PATCH_NEAR(patch6, params6)
#define VLMR_PATCH_DRAWS_1 VLMR_PATCH_DRAW(patch, params)
#define VLMR_PATCH_DRAWS_2 VLMR_PATCH_DRAWS_1 VLMR_PATCH_DRAW(patch2, params2)
#define VLMR_PATCH_DRAWS_3 VLMR_PATCH_DRAWS_2 VLMR_PATCH_DRAW(patch3, params3)
#define VLMR_PATCH_DRAWS_4 VLMR_PATCH_DRAWS_3 VLMR_PATCH_DRAW(patch4, params4)
#define VLMR_PATCH_DRAWS_5 VLMR_PATCH_DRAWS_4 VLMR_PATCH_DRAW(patch5, params5)
#define VLMR_PATCH_DRAWS_6 VLMR_PATCH_DRAWS_5 VLMR_PATCH_DRAW(patch6, params6)

VLMR_PATCH_KERNEL(kernel_velmarin_patch01_overlay, VLMR_PATCH_PAIRS_1, VLMR_PATCH_NEARS_1, VLMR_PATCH_DRAWS_1)
VLMR_PATCH_KERNEL(kernel_velmarin_patch02_overlay, VLMR_PATCH_PAIRS_2, VLMR_PATCH_NEARS_2, VLMR_PATCH_DRAWS_2)
VLMR_PATCH_KERNEL(kernel_velmarin_patch03_overlay, VLMR_PATCH_PAIRS_3, VLMR_PATCH_NEARS_3, VLMR_PATCH_DRAWS_3)
VLMR_PATCH_KERNEL(kernel_velmarin_patch04_overlay, VLMR_PATCH_PAIRS_4, VLMR_PATCH_NEARS_4, VLMR_PATCH_DRAWS_4)
VLMR_PATCH_KERNEL(kernel_velmarin_patch05_overlay, VLMR_PATCH_PAIRS_5, VLMR_PATCH_NEARS_5, VLMR_PATCH_DRAWS_5)
VLMR_PATCH_KERNEL(kernel_velmarin_patch06_overlay, VLMR_PATCH_PAIRS_6, VLMR_PATCH_NEARS_6, VLMR_PATCH_DRAWS_6)

#undef VLMR_PATCH_PAIR
#undef VLMR_PATCH_NEAR
#undef VLMR_PATCH_DRAW
#undef VLMR_PATCH_KERNEL
#undef VLMR_PATCH_PAIRS_1
#undef VLMR_PATCH_PAIRS_2
#undef VLMR_PATCH_PAIRS_3
#undef VLMR_PATCH_PAIRS_4
#undef VLMR_PATCH_PAIRS_5
#undef VLMR_PATCH_PAIRS_6
#undef VLMR_PATCH_NEARS_1
#undef VLMR_PATCH_NEARS_2
#undef VLMR_PATCH_NEARS_3
#undef VLMR_PATCH_NEARS_4
#undef VLMR_PATCH_NEARS_5
#undef VLMR_PATCH_NEARS_6
#undef VLMR_PATCH_DRAWS_1
#undef VLMR_PATCH_DRAWS_2
#undef VLMR_PATCH_DRAWS_3
#undef VLMR_PATCH_DRAWS_4
#undef VLMR_PATCH_DRAWS_5
#undef VLMR_PATCH_DRAWS_6

#endif
