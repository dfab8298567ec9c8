/*
 * Draws film damage sprites over a frame, one pass per enabled and distinct damage type. process
 * multiplies each type's opacity, chromaticity and amount by the stage's totals, then draw_layer
 * settles the sprite count and splits it into launches of at most kSpritesPerLaunch sprites.
 * Before each launch, collect picks sprite textures from the size groups by weight. launch then
 * binds every sprite with a freshly drawn, fitted and serialised parameter record, plus the
 * overscan mask. The first type that writes reads the source, and every later one reads the
 * destination. Sprites and frozen records come from replaceable sources that default to
 * process-wide instances, and a missing sprite falls back to a transparent texel.
 */
#include "velmarin/kernels/film_damage_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <random>

#include "velmarin/assets/damage_catalogue.h"
#include "velmarin/assets/patch_cache.h"
#include "velmarin/common/log.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/mask_placeholder.h"
#include "velmarin/gpu/memory.h"
#include "velmarin/gpu/transform_kernel.h"

namespace velmarin {

namespace damage {

namespace {

// Sprites per launch: the widest patch kernel.
constexpr int kSpritesPerLaunch = static_cast<int>(kernel_names::patch_overlay.size());
// Floor of a non-negative number, at most kMaxSprites; 0 for anything else.
int whole(double value) {
  // The floor is capped at kMaxSprites. For example, 3.7 gives 3, 0.9 gives 0, and NaN gives 0
  // because the comparison is false.
  return value >= 1.0 ? static_cast<int>(std::min(std::floor(value), static_cast<double>(kMaxSprites))) : 0;
}

// Answers from the process-wide patch repository. A type's groups are the sprite counts of its
// bundle's size keys, in key order, and a type with no bundle has no groups.
class CatalogueSprites final : public SpriteSource {
 public:
  std::optional<std::vector<std::size_t>> groups(std::uint64_t key) const override {
    const std::shared_ptr<const PatchBundle> bundle = get_patch_repository().get(key);
    if (!bundle) return std::nullopt;
    std::vector<std::size_t> counts;
    for (const std::uint64_t size_key : bundle->get_keys()) counts.push_back(bundle->count(size_key));
    return counts;
  }

  std::shared_ptr<TextureHolder> texture(CommandQueue command_queue, std::uint64_t key, std::size_t group,
                                         std::uint64_t index) override {
    const std::shared_ptr<const PatchBundle> bundle = get_patch_repository().get(key);
    if (!bundle) return nullptr;
    const std::vector<std::uint64_t> size_keys = bundle->get_keys();
    // A group index past the bundle's keys yields no texture, and collect skips that draw.
    if (group >= size_keys.size()) return nullptr;
    return get_patch_cache().get_texture(command_queue, bundle->get(size_keys[group], index), index);
  }
};

// Forwards both lookups to the process-wide patch parameter cache, keyed by the drawn value, the
// state and the slot.
class ParamsCacheStore final : public FrozenStore {
 public:
  std::uint64_t index(std::uint64_t drawn, const states::PatchState& state, std::uint64_t slot) override {
    return get_patch_params_cache().get_index(drawn, state, slot);
  }
  patch_params_t record(const patch_params_t& drawn, const states::PatchState& state, std::uint64_t slot) override {
    return get_patch_params_cache().get_params(drawn, state, slot);
  }
};

}  // namespace

// One instance is created on the first call and shared by every stage that keeps the default.
std::shared_ptr<SpriteSource> catalogue_sprites() {
  static const std::shared_ptr<SpriteSource> sprites = std::make_shared<CatalogueSprites>();
  return sprites;
}

std::shared_ptr<FrozenStore> process_frozen_store() {
  static const std::shared_ptr<FrozenStore> store = std::make_shared<ParamsCacheStore>();
  return store;
}

// Freeze ignores base_factor. For example, amount 7.5 with base_factor 2 gives 15 sprites, or 7
// when frozen.
int sprite_count(const states::PatchState& state, bool freeze) {
  const double factor = freeze ? 1.0 : static_cast<double>(state.base_factor);
  return whole(static_cast<double>(state.amount.value) * factor);
}

// For example, a balance of 0.4 over 7 sprites gives whole(2.8) = 2 negatives.
int negatives_of(const states::PatchState& state, int count) {
  return whole(static_cast<double>(state.negative_balance.scaled()) * count);
}

patch_params_t draw_record(RandomSource::Engine& engine, const states::PatchState& state, int& negatives) {
  patch_params_t record{};
  // Tested before the count goes down, so balance b of n sprites makes
  // exactly floor(b n) of them negative.
  record.inverse = negatives > 0;
  if (negatives > 0) --negatives;

  // The draws happen in a fixed order: position, opacity, stretches, warp offsets, the optional
  // angle, then flips. Reordering them changes every record drawn from the same seed.
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  record.position[0] = unit(engine);
  record.position[1] = unit(engine);
  const float o = std::uniform_real_distribution<float>(0.7f, 1.0f)(engine);
  std::uniform_real_distribution<float> stretch(0.4f, 1.0f);
  const float dx = stretch(engine);
  const float dy = stretch(engine);
  WarpKernel::Offsets offsets{};
  std::normal_distribution<float> inward(-0.2f, 0.2f);
  for (float& offset : offsets) offset = inward(engine);

  const float scale = state.scale.scaled();
  // The drawn stretch applies only on an axis with random scale on. The other axis stays at 1 and
  // ignores state.scale.
  record.scale[0] = state.random_scale_x ? dx * scale : 1.0f;
  record.scale[1] = state.random_scale_y ? dy * scale : 1.0f;
  // The viewport scale stays 0 here because fitted sets it for each frame.
  record.viewport_scale = 0.0f;
  record.angle = state.random_rotation ? std::normal_distribution<float>(0.0f, 1.0f)(engine) : 0.0f;
  const WarpKernel::Matrix warp = WarpKernel::perspective_matrix(offsets, state.random_warp);
  std::copy(warp.begin(), warp.end(), record.warp);
  record.opacity = o * state.opacity.scaled();
  record.chromaticity = state.chromaticity.scaled();

  // The flip value 0 means no flip, 1 horizontal, 2 vertical and 3 both.
  const int flips = std::uniform_int_distribution<int>(0, 3)(engine);
  record.flip_vertical = flips == 3 || flips == 2;
  record.flip_horizontal = flips == 3 || flips == 1;
  record.overlay = false;
  record.mask_mode = false;
  return record;
}

// The factor is the frame's longer side over base_extent. For example, 3840 × 2160 with
// base_extent 1920 gives 2 and doubles both scales. A base_extent of 0 gives 1.
patch_params_t fitted(patch_params_t record, std::size_t width, std::size_t height, std::uint64_t base_extent) {
  const double extent = static_cast<double>(std::max(width, height));
  const double reference = base_extent == 0 ? extent : static_cast<double>(base_extent);
  const float e = reference > 0.0 ? static_cast<float>(extent / reference) : 1.0f;
  record.viewport_scale = e;
  record.scale[0] *= e;
  record.scale[1] *= e;
  return record;
}

// With one-byte bools the record's bytes are sent as they are. Otherwise each field is copied into
// patch_params_cl_t, where the bools become integers of the wider layout.
std::vector<std::uint8_t> wire_bytes(const patch_params_t& record, std::size_t bool_size) {
  std::vector<std::uint8_t> bytes;
  const auto append = [&](const auto& value) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), begin, begin + sizeof value);
  };
  if (bool_size == 1) {
    append(record);
    return bytes;
  }
  patch_params_cl_t wide{};
  std::memcpy(wide.position, record.position, sizeof wide.position);
  std::memcpy(wide.scale, record.scale, sizeof wide.scale);
  wide.viewport_scale = record.viewport_scale;
  wide.angle = record.angle;
  std::memcpy(wide.warp, record.warp, sizeof wide.warp);
  wide.opacity = record.opacity;
  wide.chromaticity = record.chromaticity;
  wide.flip_vertical = record.flip_vertical ? 1 : 0;
  wide.flip_horizontal = record.flip_horizontal ? 1 : 0;
  wide.inverse = record.inverse ? 1 : 0;
  wide.overlay = record.overlay ? 1 : 0;
  wide.mask_mode = record.mask_mode ? 1 : 0;
  append(wide);
  return bytes;
}

}  // namespace damage

// One damage type in one frame: its settings with the stage's factors, the
// sprites collected so far (one per slot) and the records' buffers, which
// stay alive until the frame's launches are queued.
struct FilmDamageKernel::Layer {
  states::PatchState state;
  // Sprite count of each size group, in the sprite source's group order.
  std::vector<std::size_t> groups;
  bool amount_jitter = false;
  bool freeze = false;
  int count = 0;
  int negatives = 0;
  // Textures by slot, filled in by collect and read by launch modulo their count.
  std::vector<std::shared_ptr<TextureHolder>> textures;
  std::vector<std::shared_ptr<MemoryHolder>> buffers;
};

FilmDamageKernel::FilmDamageKernel(CommandQueue command_queue, const State& state,
                                   std::shared_ptr<TextureHolder> source, std::shared_ptr<TextureHolder> destination,
                                   bool wait_until_completed, const std::string& library_path)
    : StateKernel(command_queue, kernel_names::pass, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path),
      sprites_(damage::catalogue_sprites()),
      frozen_(damage::process_frozen_store()) {}

FilmDamageKernel::~FilmDamageKernel() = default;

// A null argument restores the process-wide default rather than leaving the stage without a
// source.
void FilmDamageKernel::set_sprite_source(std::shared_ptr<damage::SpriteSource> sprites) {
  sprites_ = sprites ? std::move(sprites) : damage::catalogue_sprites();
}

void FilmDamageKernel::set_frozen_store(std::shared_ptr<damage::FrozenStore> store) {
  frozen_ = store ? std::move(store) : damage::process_frozen_store();
}

void FilmDamageKernel::process() {
  const std::shared_ptr<TextureHolder> source = get_source();
  const std::shared_ptr<TextureHolder> destination = get_destination();
  if (!source || !destination) return;
  const states::FilmDamage& settings = get_state().film_damage;
  bool wrote = false;
  if (settings.enabled && !settings.damage_types.empty()) {
    // The placeholder stands in for a missing overscan mask so the mask argument is always bound.
    if (!overscan_mask_ && !placeholder_) placeholder_ = make_mask_placeholder(get_command_queue());
    const std::shared_ptr<TextureHolder>& mask = overscan_mask_ ? overscan_mask_ : placeholder_;
    const float opacity = settings.opacity.scaled();
    const float chromaticity = settings.chromaticity.scaled();
    const float amount = settings.total_amount.scaled();
    // The first type that writes reads the source. After that, input moves to the destination so
    // the damage types stack.
    std::shared_ptr<TextureHolder> input = source;
    bool drawn = false;
    // Each damage type once: its id names it everywhere else (the controls,
    // the jitter), and a list repeating one (a preset file, a State made by
    // code) would multiply the passes without bound.
    std::vector<std::uint64_t> seen;
    for (const states::PatchState& type : settings.damage_types) {
      if (!type.enabled) continue;
      const std::uint64_t key = type.get_hash();
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      const std::optional<std::vector<std::size_t>> groups = sprites_->groups(key);
      // A type whose sprites cannot be found is skipped and leaves the image as it was.
      if (!groups) continue;
      // The factors go into this frame's copy; the State keeps its values.
      states::PatchState frame = type;
      frame.opacity.value *= opacity;
      frame.chromaticity.value *= chromaticity;
      frame.amount.value *= amount;
      if (draw_layer(frame, *groups, input, destination, mask, drawn)) {
        wrote = true;
        input = destination;
      }
    }
  }
  // Off, nothing to draw, or every launch failed: the picture passes as it is.
  if (!wrote) Kernel::process();
}

bool FilmDamageKernel::draw_layer(const states::PatchState& state, const std::vector<std::size_t>& groups,
                                  const std::shared_ptr<TextureHolder>& input,
                                  const std::shared_ptr<TextureHolder>& destination,
                                  const std::shared_ptr<TextureHolder>& mask, bool& drawn) {
  const states::FilmDamage& settings = get_state().film_damage;
  Layer layer;
  layer.state = state;
  layer.groups = groups;
  layer.amount_jitter = settings.amount_jitter;
  layer.freeze = settings.freeze;
  layer.count = damage::sprite_count(state, layer.freeze);
  layer.negatives = damage::negatives_of(state, layer.count);

  // Jitter draws the count uniformly from [max(0, n − 10), n]. For example, n = 25 gives 15 to 25
  // and n = 4 gives 0 to 4.
  int k = layer.count;
  if (layer.amount_jitter && !layer.freeze && k > 0) {
    const int n = k;
    k = random_source(RandomUse::damage_count).draw([n](RandomSource::Engine& engine) {
      return std::uniform_int_distribution<int>(std::max(0, n - 10), n)(engine);
    });
  }
  // With nothing to draw, the first type still has to bring the source into the destination,
  // because later types and the caller read from it.
  if (k == 0 || groups.empty()) {
    // A later type reads the destination already: nothing to copy.
    if (input == destination) return false;
    // The stage's own kernel is the copy.
    execute([&](CommandEncoder& encoder) {
      encoder.set_arguments(CommandEncoder::kSourceArgument, input, destination);
      return CommandEncoder::Size::From(destination);
    });
    return true;
  }

  bool wrote = false;
  std::shared_ptr<TextureHolder> current = input;
  int offset = 0;
  // Returns whether the batch was launched. A failed batch leaves current unchanged, so the next
  // batch reads the same input.
  const auto batch = [&](int sprites) {
    try {
      collect(layer);
      // Over a destination a sprite launch already wrote whole, the texels
      // no sprite covers hold what this launch would write there.
      launch(layer, sprites, offset, current, destination, mask, drawn && current == destination);
      drawn = true;
      wrote = true;
      current = destination;
      return true;
    } catch (const texture::memory_exception&) {
      throw;
    } catch (const std::exception& e) {
      // The batch is skipped: the next one reads the same input.
      log::error("PatchKernel kernel_name: %s kernel_number = %i error: %s",
                 kernel_names::patch_overlay[static_cast<std::size_t>(sprites - 1)], sprites, e.what());
    } catch (...) {
      log::error("PatchKernel kernel_name: %s kernel_number = %i error: %s",
                 kernel_names::patch_overlay[static_cast<std::size_t>(sprites - 1)], sprites, "unknown error");
    }
    return false;
  };
  // k = 2 × kSpritesPerLaunch + 3 gives two full launches and one of 3. offset advances only past
  // launched batches, so sprite slots stay consecutive across successful launches.
  const int full = k / damage::kSpritesPerLaunch;
  for (int b = 0; b < full; ++b) {
    if (batch(damage::kSpritesPerLaunch)) offset += damage::kSpritesPerLaunch;
  }
  if (const int rest = k % damage::kSpritesPerLaunch; rest != 0) batch(rest);
  return wrote;
}

void FilmDamageKernel::collect(Layer& layer) {
  const std::size_t n = static_cast<std::size_t>(layer.count);
  // collect runs before every batch. A full set returns at once, and a short set is topped up on a
  // later call.
  if (layer.textures.size() >= n) return;
  try {
    const double s = layer.state.size_balance.scaled();
    std::vector<double> weights;
    int total = 0;
    for (std::size_t i = 0; i < layer.groups.size(); ++i) {
      // Group i weighs 1 − (1 − s) × i, floored at 0. With s = 0.5, three groups and count 10, the
      // weights are 1, 0.5 and 0, and the total is 10 + 5 + 0 = 15.
      weights.push_back(std::max(0.0, 1.0 - (1.0 - s) * static_cast<double>(i)));
      total += damage::whole(weights.back() * layer.count);
    }
    // If every group rounds to no sprites, nothing is collected and every slot draws the fallback.
    if (total == 0) return;
    const std::uint64_t key = layer.state.get_hash();
    const bool jitter = layer.amount_jitter && !layer.freeze;
    for (std::size_t i = 0; i < layer.groups.size(); ++i) {
      const std::size_t sprites = layer.groups[i];
      if (sprites == 0) continue;
      RandomSource& engine_a = random_source(RandomUse::damage_sprites);
      int k_i = layer.count;
      if (jitter) {
        k_i = engine_a.draw([&](RandomSource::Engine& engine) {
          return std::uniform_int_distribution<int>(layer.count / 2, layer.count)(engine);
        });
      }
      // Without jitter, k_i equals count. Continuing the example, group 0 gets whole(1 × 100 / 15)
      // = 6 and group 1 gets whole(0.5 × 100 / 15) = 3, each capped at the group's size.
      const double share = weights[i] * (static_cast<double>(k_i) * layer.count) / total;
      const std::size_t m = std::min(static_cast<std::size_t>(damage::whole(share)), sprites);
      for (std::size_t j = 0; j < m; ++j) {
        if (layer.textures.size() >= n) return;
        // The slot is the position the next texture will take, which the frozen store uses as part
        // of its key.
        const std::uint64_t slot = layer.textures.size();
        // An index among the sprites of this group.
        std::uint64_t index = engine_a.draw([&](RandomSource::Engine& engine) {
          return std::uniform_int_distribution<std::uint64_t>(0, sprites - 1)(engine);
        });
        // When frozen, the stored index for this state and slot replaces the drawn one. The draw
        // still runs, so the random stream advances the same way.
        if (layer.freeze) index = frozen_->index(index, layer.state, slot);
        std::shared_ptr<TextureHolder> texture = sprites_->texture(get_command_queue(), key, i, index);
        // A missing texture takes no slot. Later draws or the fallback fill the gap.
        if (texture) layer.textures.push_back(std::move(texture));
      }
    }
  } catch (const texture::memory_exception&) {
    throw;
  } catch (const std::exception& e) {
    // What was collected stays; the slots left over draw the fallback.
    log::error(" **** PATCH cache error: %s", e.what());
  } catch (...) {
    log::error(" **** PATCH cache error: %s", "unknown error");
  }
}

void FilmDamageKernel::launch(Layer& layer, int count, int offset, const std::shared_ptr<TextureHolder>& input,
                              const std::shared_ptr<TextureHolder>& destination,
                              const std::shared_ptr<TextureHolder>& mask, bool covered_only) {
  // One compiled function is cached per batch size. Size c uses the (c − 1)-th patch_overlay
  // kernel.
  std::shared_ptr<Function>& function = patch_functions_[static_cast<std::size_t>(count - 1)];
  if (!function) {
    function = std::make_shared<Function>(get_command_queue(), kernel_names::patch_overlay[count - 1],
                                          get_wait_completed(), get_library_path());
  }
  const TextureDesc frame = input->get_desc();
  const float opacity = layer.state.opacity.scaled();
  const float chromaticity = layer.state.chromaticity.scaled();
  // Everything is bound here or the binder throws: a launch never runs with
  // the arguments of an earlier one.
  function->execute([&](CommandEncoder& encoder) {
    const std::size_t bool_size = encoder.wire_format().bool_size;
    encoder.set_arguments(CommandEncoder::kSourceArgument, input, destination);
    for (int i = 0; i < count; ++i) {
      const std::size_t held = layer.textures.size();
      const std::size_t position = static_cast<std::size_t>(i + offset);
      // Slots wrap over the collected textures. For example, with 4 held, position 6 uses slot 2.
      // With none held, slot 0 is not below 0 and the fallback is bound.
      const std::size_t slot = held != 0 && position != 0 ? position % held : 0;
      const std::shared_ptr<TextureHolder>& sprite = slot < held ? layer.textures[slot] : fallback_sprite();

      // A record is drawn for every sprite, frozen or not, so the negatives count falls by one
      // sprite at a time.
      patch_params_t record = random_source(RandomUse::damage_sprites).draw([&](RandomSource::Engine& engine) {
        return damage::draw_record(engine, layer.state, layer.negatives);
      });
      if (layer.freeze) {
        // A frozen record keeps its stored geometry, but the current opacity and chromaticity
        // replace its own, so those controls still act.
        record = frozen_->record(record, layer.state, slot);
        record.opacity = opacity;
        record.chromaticity = chromaticity;
      }
      // The fit acts on this frame's copy, never on a stored record.
      record = damage::fitted(record, frame.width, frame.height, layer.state.base_extent);
      const std::vector<std::uint8_t> bytes = damage::wire_bytes(record, bool_size);
      layer.buffers.push_back(
          MemoryHolder::Make(get_command_queue(), bytes.data(), bytes.size(), TextureDesc::read_write));
      // Pair i takes two consecutive arguments. For example, sprite 1 is bound at
      // kFirstOwnArgument + 2 and its record at + 3.
      const std::uint32_t index = CommandEncoder::kFirstOwnArgument + 2 * static_cast<std::uint32_t>(i);
      encoder.set_arguments(index, sprite, layer.buffers.back());
    }
    const std::uint32_t after_pairs = CommandEncoder::kFirstOwnArgument + 2 * static_cast<std::uint32_t>(count);
    // The mask and the covered-only flag follow the last pair, so their indices depend on the
    // batch size.
    encoder.set_arguments(after_pairs, mask, static_cast<std::uint32_t>(covered_only ? 1 : 0));
    return CommandEncoder::Size::From(destination);
  });
}

// The fallback texture is created on first use and then reused by every later launch of this
// stage.
const std::shared_ptr<TextureHolder>& FilmDamageKernel::fallback_sprite() {
  if (!fallback_) {
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.pixel_format = TextureDesc::rgba32float;
    desc.type = TextureDesc::i2d;
    desc.label = "damage sprite fallback";
    // Transparent black: a slot without a sprite draws nothing.
    const float nothing[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    fallback_ = TextureHolder::Make(get_command_queue(), desc, nothing);
  }
  return fallback_;
}

}  // namespace velmarin
