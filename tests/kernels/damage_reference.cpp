/*
 * Models the film damage stage in double precision. replay_damage takes each enabled damage type's
 * sprite picks and per-sprite records from the process's random sources in the stage's order and
 * groups the sprites into launches of up to six. draw_damage then runs those launches in turn over
 * a picture, passing each texel through draw_sprite once per sprite of a launch. Replay stays in
 * step with a stage seeded the same way only because draws whose results go unused are still
 * taken: stretches without random scale, indices whose sprite is missing, and records of sprites
 * with no texture. Texels whose read lands near a texel or sprite edge are flagged as undecided,
 * since float and double may read different texels there.
 */
#include "damage_reference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "velmarin/common/random_source.h"
#include "velmarin/gpu/transform_kernel.h"
#include "velmarin/states/damage.h"

namespace velmarin::reference {
namespace {

// Sprites per launch: the widest patch kernel.
constexpr int kPerLaunch = 6;
// How close (in sprite texels) a read may come to a texel's edge before float
// and double may read different texels.
constexpr double kEdge = 4e-3;

// Floor of a number of at least 1, else 0.
int whole(double value) { return value >= 1.0 ? static_cast<int>(std::floor(value)) : 0; }

// True within kEdge of an integer: 12.997 and 13.003 pass, 12.99 does not. It is applied to warped
// read coordinates, where truncation picks the texel.
bool near_whole(double v) { return std::fabs(v - std::nearbyint(v)) < kEdge; }

// NaN to 0, the rest clamped to the half-float range, as the kernels' finite reads.
DamageRgba finite_texel(DamageRgba c) {
  for (double& v : c) v = finite(v);
  return c;
}

// These Rec. 601 weights drive both the tint exponents and the blend weight in draw_sprite.
double luma(const DamageRgba& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

// The kernels' power, its base at least the smallest normal float.
double npow(double x, double y) { return std::pow(std::max(x, double{FLT_MIN}), y); }

// One record in the order of its draws: position x and y, opacity factor,
// the two stretches, eight warp offsets, the angle (with random rotation
// only), the flips. Negative while `negatives` is above 0, which then counts down.
patch_params_t drawn_record(RandomSource::Engine& engine, const states::PatchState& type, int& negatives) {
  patch_params_t r{};
  // The sign is set before any draw, so the first `negatives` records of a type are the inverse
  // ones.
  r.inverse = negatives > 0;
  if (negatives > 0) --negatives;
  r.position[0] = std::uniform_real_distribution<float>(0.0f, 1.0f)(engine);
  r.position[1] = std::uniform_real_distribution<float>(0.0f, 1.0f)(engine);
  // The opacity factor is drawn here, ahead of the stretches, though it is applied last; the order
  // of draws is what must match.
  const float o = std::uniform_real_distribution<float>(0.7f, 1.0f)(engine);
  std::uniform_real_distribution<float> stretch(0.4f, 1.0f);
  // Both stretches and all warp offsets are drawn whatever the type's flags. Without random scale
  // an axis gets 1.0, not the type's scale.
  const float dx = stretch(engine);
  const float dy = stretch(engine);
  WarpKernel::Offsets offsets{};
  std::normal_distribution<float> inward(-0.2f, 0.2f);
  for (float& offset : offsets) offset = inward(engine);
  const float scale = type.scale.scaled();
  r.scale[0] = type.random_scale_x ? dx * scale : 1.0f;
  r.scale[1] = type.random_scale_y ? dy * scale : 1.0f;
  // This is the only draw that depends on a flag: with random rotation off, no value is consumed.
  r.angle = type.random_rotation ? std::normal_distribution<float>(0.0f, 1.0f)(engine) : 0.0f;
  const WarpKernel::Matrix warp = WarpKernel::perspective_matrix(offsets, type.random_warp);
  std::copy(warp.begin(), warp.end(), r.warp);
  r.opacity = o * type.opacity.scaled();
  r.chromaticity = type.chromaticity.scaled();
  // One draw sets both flips: 0 none, 1 horizontal, 2 vertical, 3 both.
  const int flips = std::uniform_int_distribution<int>(0, 3)(engine);
  r.flip_vertical = flips >= 2;
  r.flip_horizontal = flips == 1 || flips == 3;
  return r;
}

}  // namespace

DamageRgba draw_sprite(const DamageRgba& colour, const Picture& s, const patch_params_t& p, const Picture* mask,
                       int width, int height, int x, int y, bool* undecided) {
  const float sx = p.scale[0];
  const float sy = p.scale[1];
  // The negated test also sends NaN scales back unchanged.
  if (!(sx > 1e-4f && sy > 1e-4f)) return colour;
  const int sw = s.width;
  const int sh = s.height;
  const float vs = p.viewport_scale;
  const float cx = p.position[0] * static_cast<float>(width);
  const float cy = p.position[1] * static_cast<float>(height);
  // A quick rejection box around the placement, two sprite sizes each way. With sw 100, viewport
  // scale 0.5 and cx 320: reach is 100 and zx = trunc(320 - 25) = 295, so only x in [195, 395]
  // goes on.
  const long reach_x = static_cast<long>(std::ceil(2.0f * static_cast<float>(sw) * vs));
  const long reach_y = static_cast<long>(std::ceil(2.0f * static_cast<float>(sh) * vs));
  const long zx = static_cast<long>(std::trunc(cx - std::ceil(0.5f * static_cast<float>(sw) * vs)));
  const long zy = static_cast<long>(std::trunc(cy - std::ceil(0.5f * static_cast<float>(sh) * vs)));
  if (x < zx - reach_x || x > zx + reach_x || y < zy - reach_y || y > zy + reach_y) return colour;

  // This is the sprite-local texel, relative to the truncated centre minus half the sprite size
  // (integer division). The flips mirror it inside the sprite.
  long px = x - static_cast<long>(std::trunc(cx - static_cast<float>(sw / 2)));
  long py = y - static_cast<long>(std::trunc(cy - static_cast<float>(sh / 2)));
  if (p.flip_horizontal) px = sw - 1 - px;
  if (p.flip_vertical) py = sh - 1 - py;
  // Alpha comes from this unwarped texel; colour comes from the warped read below.
  const double alpha = s.at(static_cast<int>(px), static_cast<int>(py))[3];
  // The coordinate is centred on the sprite, the scaled sprite's aspect is undone, then it is
  // rotated, divided by the stretches and returned to [0, 1) with y flipped.
  double ux = static_cast<double>(px) / sw - 0.5;
  double uy = static_cast<double>(py) / sh - 0.5;
  const double k = (sw * double{sx}) / (sh * double{sy});
  uy /= k;
  const double c = std::cos(double{p.angle});
  const double si = std::sin(double{p.angle});
  const double rx = (c * ux + si * uy) / sx;
  const double ry = (-si * ux + c * uy) / sy;
  const double vx = rx + 0.5;
  const double vy = 1.0 - (ry * k + 0.5);
  // d is the warp's projective divisor. A divisor within 1e-7 of the 1e-6 cutoff may fall on
  // either side in float, so it is marked undecided.
  const double d = p.warp[2] * vx + p.warp[5] * vy + p.warp[8];
  if (undecided && std::fabs(std::fabs(d) - 1e-6) < 1e-7) *undecided = true;
  if (std::fabs(d) < 1e-6) return colour;
  const double wx = (p.warp[0] * vx + p.warp[3] * vy + p.warp[6]) / d * sw;
  const double wy = (1.0 - (p.warp[1] * vx + p.warp[4] * vy + p.warp[7]) / d) * sh;
  if (undecided && (near_whole(wx) || near_whole(wy))) *undecided = true;
  if (!(wx >= 0.0 && wx < sw && wy >= 0.0 && wy < sh)) return colour;
  const std::array<double, 4>& t = s.at(static_cast<int>(wx), static_cast<int>(wy));
  DamageRgba sample{t[0], t[1], t[2], alpha};
  // The gate mask is read at the frame texel, not the sprite texel, and scales all four channels.
  if (mask != nullptr) {
    const DamageRgba m = finite_texel(mask->at(x, y));
    for (int i = 0; i < 4; ++i) sample[i] *= m[i];
  }
  const double l = luma(sample);
  // Inverse sprites scale the tint strength by 0.99 l², so dark reads tint less.
  const double e = p.opacity * (p.inverse ? 0.99 * l * l : 1.0);
  DamageRgba tinted = sample;
  // Only red and green are darkened, by square roots of powered luma. Chromaticity then mixes from
  // the plain sample (0) to the tinted one (1).
  tinted[0] *= std::sqrt(std::max(0.0, e * npow(l, 4.0)));
  tinted[1] *= std::sqrt(std::max(0.0, e * npow(l, 1.8)));
  for (int i = 0; i < 4; ++i) sample[i] += (tinted[i] - sample[i]) * p.chromaticity;
  // Each channel moves towards colour plus or minus the sample, clamped to [0, 1], weighted by
  // luma times opacity. For colour 0.2, grey sample 0.5, opacity 0.8 and chromaticity 0: drawn is
  // 0.7, weight 0.4, result 0.4.
  const double weight = l * p.opacity;
  DamageRgba out = colour;
  for (int i = 0; i < 4; ++i) {
    const double drawn = std::clamp(p.inverse ? colour[i] - sample[i] : colour[i] + sample[i], 0.0, 1.0);
    out[i] += (drawn - colour[i]) * weight;
  }
  return out;
}

std::vector<DamageLaunch> replay_damage(const states::FilmDamage& settings, int width, int height,
                                        const DamageGroups& groups_of, const DamageSprites& sprite_of) {
  std::vector<DamageLaunch> launches;
  // Disabled damage consumes no random values.
  if (!settings.enabled) return launches;
  RandomSource& engine_a = random_source(RandomUse::damage_sprites);
  // Freeze turns off both jitters and drops the base_factor scaling of the count.
  const bool jitter = settings.amount_jitter && !settings.freeze;
  // type is a copy, so the overall opacity, chromaticity and amount scale only this copy.
  for (states::PatchState type : settings.get_damage_types()) {
    if (!type.enabled) continue;
    // A type the catalogue does not know is skipped before any draw for it.
    const std::optional<std::vector<std::size_t>> groups = groups_of(type.get_hash());
    if (!groups) continue;
    type.opacity.value *= settings.opacity.scaled();
    type.chromaticity.value *= settings.chromaticity.scaled();
    type.amount.value *= settings.total_amount.scaled();
    const int count = whole(static_cast<double>(type.amount.value) * (settings.freeze ? 1.0 : type.base_factor));
    int negatives = whole(static_cast<double>(type.negative_balance.scaled()) * count);
    int k = count;
    // The count jitter comes from its own source and is drawn before the empty-group check, so it
    // is consumed even when nothing is drawn. It lies in [max(0, count - 10), count].
    if (jitter && k > 0) {
      k = random_source(RandomUse::damage_count).draw([&](RandomSource::Engine& engine) {
        return std::uniform_int_distribution<int>(std::max(0, count - 10), count)(engine);
      });
    }
    if (k == 0 || groups->empty()) continue;

    // The picks: per size group a share of the count by the size balance,
    // each an index among the group's sprites; repeated before every launch
    // while fewer than the count were had.
    std::vector<std::shared_ptr<const Picture>> picked;
    // pick runs before every launch and stops once count picks are held. Group weights fall by 1 -
    // balance per group. With count 10, balance 0.5 and two groups, the weights are 1 and 0.5 and
    // the total is 15; without jitter the groups take whole(100/15) = 6 and whole(50/15) = 3
    // picks.
    const auto pick = [&] {
      if (picked.size() >= static_cast<std::size_t>(count)) return;
      const double balance = type.size_balance.scaled();
      std::vector<double> weights;
      int total = 0;
      for (std::size_t i = 0; i < groups->size(); ++i) {
        weights.push_back(std::max(0.0, 1.0 - (1.0 - balance) * static_cast<double>(i)));
        total += whole(weights.back() * count);
      }
      // When every group's share is below one whole pick, this round draws nothing.
      if (total == 0) return;
      for (std::size_t i = 0; i < groups->size(); ++i) {
        const std::size_t sprites = (*groups)[i];
        // Empty groups take no jitter draw and no index draws.
        if (sprites == 0) continue;
        int k_i = count;
        if (jitter)
          k_i = engine_a.draw([&](RandomSource::Engine& engine) {
            return std::uniform_int_distribution<int>(count / 2, count)(engine);
          });
        const std::size_t m = std::min(
            static_cast<std::size_t>(whole(weights[i] * (static_cast<double>(k_i) * count) / total)), sprites);
        for (std::size_t j = 0; j < m; ++j) {
          if (picked.size() >= static_cast<std::size_t>(count)) return;
          const std::uint64_t index = engine_a.draw([&](RandomSource::Engine& engine) {
            return std::uniform_int_distribution<std::uint64_t>(0, sprites - 1)(engine);
          });
          // The index is drawn even when the lookup comes back empty; that pick is just not held.
          if (auto texture = sprite_of(type.get_hash(), i, index)) picked.push_back(std::move(texture));
        }
      }
    };

    // Whole launches of six, then the rest; sprite n of the frame takes pick
    // n modulo the picks had.
    const double extent = std::max(width, height);
    // The frame's scale against the type's base extent, where 0 means the frame itself. A base of
    // 1920 on a 960 x 540 frame gives 0.5, halving the viewport scale and both stretches.
    const double reference = type.base_extent == 0 ? extent : static_cast<double>(type.base_extent);
    const float e = static_cast<float>(extent / reference);
    int drawn = 0;
    // k = 14 gives launches of 6, 6 and 2.
    for (int left = k; left > 0;) {
      const int n = std::min(left, kPerLaunch);
      pick();
      DamageLaunch launch;
      for (int i = 0; i < n; ++i, ++drawn) {
        const std::size_t held = picked.size();
        // Sprite n uses pick n mod held. With no picks held the texture is null and the sprite
        // draws nothing, but its record is still drawn.
        const std::size_t slot = held != 0 && drawn != 0 ? static_cast<std::size_t>(drawn) % held : 0;
        DamageSprite sprite{slot < held ? picked[slot] : nullptr, {}};
        sprite.record = engine_a.draw(
            [&](RandomSource::Engine& engine) { return drawn_record(engine, type, negatives); });
        sprite.record.viewport_scale = e;
        sprite.record.scale[0] *= e;
        sprite.record.scale[1] *= e;
        launch.push_back(std::move(sprite));
      }
      launches.push_back(std::move(launch));
      left -= n;
    }
  }
  return launches;
}

Picture draw_damage(const Picture& picture, const std::vector<DamageLaunch>& launches, std::vector<bool>* undecided,
                    const Picture* mask) {
  Picture current = picture;
  // Input texels are made finite first, as the kernels read them.
  for (DamageRgba& t : current.texels) t = finite_texel(t);
  // Flags start clear and are only ever set, so a texel stays undecided once any launch marks it.
  if (undecided) undecided->assign(current.texels.size(), false);
  for (const DamageLaunch& launch : launches) {
    // Each launch reads the previous launch's result into a fresh copy; within a launch, the
    // sprites apply in order to the same texel.
    Picture next = current;
    for (int y = 0; y < current.height; ++y)
      for (int x = 0; x < current.width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y * current.width + x);
        DamageRgba colour = current.texels[at];
        bool unsure = false;
        for (const DamageSprite& sprite : launch) {
          if (!sprite.texture) continue;
          colour = draw_sprite(colour, *sprite.texture, sprite.record, mask, current.width, current.height, x, y,
                               &unsure);
        }
        next.texels[at] = colour;
        if (undecided && unsure) (*undecided)[at] = true;
      }
    current = std::move(next);
  }
  return current;
}

}  // namespace velmarin::reference
