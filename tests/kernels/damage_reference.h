#pragma once
// Models of the film damage stage: one sprite drawn over a texel in double
// precision as the patch kernel computes (its placement in the kernel's float
// steps, whose truncations decide which texel is read), and the replay of a
// frame's draws from the process's random sources, as the stage makes them,
// for a bundle render seeded like the replaying process.
//
//   reseed_random_sources(seed);
//   const auto launches = reference::replay_damage(state.film_damage, 64, 36, groups, sprite);
//   const reference::Picture damaged = reference::draw_damage(picture, launches);

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "filter_models.h"
#include "velmarin/framework/shaders/shared/patch_parameters.h"

namespace velmarin::states {
class FilmDamage;
}

namespace velmarin::reference {

using DamageRgba = std::array<double, 4>;

// `colour` (finite) with the sprite of record `p` drawn over texel (x, y) of
// a width x height frame; `mask` (the frame's size) or none. `undecided`,
// when given, is set where the sprite read lands within a hair of a texel's
// or the sprite's edge, where float and double may read different texels.
DamageRgba draw_sprite(const DamageRgba& colour, const Picture& sprite, const patch_params_t& p, const Picture* mask,
                       int width, int height, int x, int y, bool* undecided = nullptr);

// One sprite of a launch: its texture (none: the fallback, which draws
// nothing) and its fitted record.
struct DamageSprite {
  std::shared_ptr<const Picture> texture;
  patch_params_t record;
};
using DamageLaunch = std::vector<DamageSprite>;

// The sprite counts of a damage type's size groups, by catalogue key.
using DamageGroups = std::function<std::optional<std::vector<std::size_t>>(std::uint64_t key)>;
// Sprite `index` of group `group` of the damage type `key`, read back; empty
// when there is none.
using DamageSprites =
    std::function<std::shared_ptr<const Picture>(std::uint64_t key, std::size_t group, std::uint64_t index)>;

// The launches of one frame of width x height in order, every damage type's
// sprite picks and records drawn from the process's random sources as the
// stage draws them (damage without freeze).
std::vector<DamageLaunch> replay_damage(const states::FilmDamage& settings, int width, int height,
                                        const DamageGroups& groups, const DamageSprites& sprites);

// The launches run one after the other over `picture`, under the gate's hole
// `mask` (the picture's size) or none; texels where a sprite read is undecided
// are set in `undecided` (the picture's size).
Picture draw_damage(const Picture& picture, const std::vector<DamageLaunch>& launches,
                    std::vector<bool>* undecided = nullptr, const Picture* mask = nullptr);

}  // namespace velmarin::reference
