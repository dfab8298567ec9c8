#pragma once
// The film damage stage: every enabled damage type of the State's film damage
// settings scatters sprites of its own (dust, hairs, scratches) over the
// picture, each with a random position, size, turn, perspective warp, flip,
// opacity and polarity, six sprites per launch:
//
//   FilmDamageKernel damage(queue, state);
//   damage.set_overscan_mask(gate_mask);   // optional: damage stays inside the gate
//   damage.process(source, destination);
//
// The first launch reads the source, every later one the destination, so
// later damage types draw over earlier ones. Sprites and the frozen pattern
// come through two narrow interfaces whose defaults are the process-wide
// damage catalogue with its sprite texture cache and the frozen-damage store;
// tests hand in their own.
//
// Random draws come from RandomUse::damage_sprites (picks and records, one
// lock per record) and RandomUse::damage_count (the jittered sprite count).
// A launch that fails is skipped; when nothing was drawn at all the stage
// copies its source. texture::memory_exception is not swallowed: the host
// reports it as out of memory.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmarin/common/random_source.h"
#include "velmarin/framework/shaders/shared/patch_parameters.h"
#include "velmarin/kernels/state_kernel.h"
#include "velmarin/states/damage.h"

namespace velmarin {

class Function;

namespace damage {

// The sprites of the damage types.
class SpriteSource {
 public:
  virtual ~SpriteSource() = default;
  // The sprite counts of the size groups of the damage type `key`, in group
  // order; nothing when the catalogue lacks the type.
  virtual std::optional<std::vector<std::size_t>> groups(std::uint64_t key) const = 0;
  // The texture of sprite `index` of group `group` on the queue; empty when
  // it cannot be had.
  virtual std::shared_ptr<TextureHolder> texture(CommandQueue command_queue, std::uint64_t key, std::size_t group,
                                                 std::uint64_t index) = 0;
};

// The memory of frozen damage: the first sprite index and record given for a
// (damage type settings, slot) are returned for every later call.
class FrozenStore {
 public:
  virtual ~FrozenStore() = default;
  virtual std::uint64_t index(std::uint64_t drawn, const states::PatchState& state, std::uint64_t slot) = 0;
  virtual patch_params_t record(const patch_params_t& drawn, const states::PatchState& state,
                                std::uint64_t slot) = 0;
};

// The process-wide damage catalogue and sprite texture cache, and the
// process-wide frozen-damage store.
std::shared_ptr<SpriteSource> catalogue_sprites();
std::shared_ptr<FrozenStore> process_frozen_store();

// Sprites of one damage type in one frame at most: above the 192 the
// controls can ask for (128 at a total amount of 150 %). Every six cost a
// pass over the frame, so a wild amount (a preset file, a State made by code)
// must not set the count.
inline constexpr int kMaxSprites = 256;

// Sprites of a damage type for one frame: floor(amount x the per-frame
// factor), the factor counting only without `freeze`, at most kMaxSprites;
// 0 for a count that is not a positive number.
int sprite_count(const states::PatchState& state, bool freeze);

// How many of `count` sprites are drawn negative.
int negatives_of(const states::PatchState& state, int count);

// One drawn record, in the fixed order of its draws (engine A): position x
// and y, opacity factor, the two scale factors, eight warp offsets, the angle
// (only with random_rotation), the flips. `negatives` counts the negative
// sprites still to come: a record is negative while it is above 0, then it
// decreases.
patch_params_t draw_record(RandomSource::Engine& engine, const states::PatchState& state, int& negatives);

// The record fitted to a width x height frame: viewport_scale is the larger
// side over the damage type's reference extent (0 counts as that side), and
// the scale is multiplied by it.
patch_params_t fitted(patch_params_t record, std::size_t width, std::size_t height, std::uint64_t base_extent);

// The record in the bytes of the kernel library's layout: `bool_size` 1 for
// the 76-byte record, 4 for the 88-byte one.
std::vector<std::uint8_t> wire_bytes(const patch_params_t& record, std::size_t bool_size);

}  // namespace damage

class FilmDamageKernel : public StateKernel {
 public:
  FilmDamageKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source = nullptr,
                   std::shared_ptr<TextureHolder> destination = nullptr,
                   bool wait_until_completed = kDefaultWaitUntilCompleted, const std::string& library_path = "");
  ~FilmDamageKernel() override;

  // Draws the damage, or copies the source when film damage is off or no
  // damage type could be drawn. Nothing without a source or a destination.
  void process() override;
  using Kernel::process;

  // The film-gate mask of the overscan stage; empty binds the 1 x 1
  // placeholder, which the kernels ignore.
  void set_overscan_mask(std::shared_ptr<TextureHolder> mask) { overscan_mask_ = std::move(mask); }

  // Null restores the process-wide default.
  void set_sprite_source(std::shared_ptr<damage::SpriteSource> sprites);
  void set_frozen_store(std::shared_ptr<damage::FrozenStore> store);

 private:
  struct Layer;

  // Draws one damage type from `input` into the destination; true when a
  // launch wrote the destination. `drawn`: a sprite launch of this frame has
  // written the whole destination (finite); set by the first one.
  bool draw_layer(const states::PatchState& state, const std::vector<std::size_t>& groups,
                  const std::shared_ptr<TextureHolder>& input, const std::shared_ptr<TextureHolder>& destination,
                  const std::shared_ptr<TextureHolder>& mask, bool& drawn);
  void collect(Layer& layer);
  // With `covered_only` the launch writes only the texels its sprites cover:
  // for a destination an earlier launch of the frame wrote whole.
  void launch(Layer& layer, int count, int offset, const std::shared_ptr<TextureHolder>& input,
              const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& mask,
              bool covered_only);
  const std::shared_ptr<TextureHolder>& fallback_sprite();

  std::shared_ptr<damage::SpriteSource> sprites_;
  std::shared_ptr<damage::FrozenStore> frozen_;
  std::shared_ptr<TextureHolder> overscan_mask_;
  std::shared_ptr<TextureHolder> placeholder_;
  std::shared_ptr<TextureHolder> fallback_;
  // The launch kernels by sprite count - 1, made on first use.
  std::array<std::shared_ptr<Function>, 6> patch_functions_;
};

}  // namespace velmarin
