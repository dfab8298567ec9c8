#include "velmarin/assets/patch_cache.h"

#include <cmath>
#include <exception>
#include <limits>

#include "velmarin/common/log.h"
#include "velmarin/common/text.h"
#include "velmarin/gpu/texture_input.h"

namespace velmarin {

namespace {

// The integer part of a user value, as the frozen pattern keeps it through
// small edits. Saturated, since a float beyond the target's range has no
// defined conversion: NaN and negatives count as 0, values from 2^64 up (and
// +inf) as the largest integer.
std::uint64_t whole(float value) {
  constexpr float kBeyond = 0x1p64f;  // the first float above every uint64_t
  if (!(value >= 1.0f)) return 0;
  if (value >= kBeyond) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// What a frozen choice is charged against the budget besides its value: its
// key (a damage type's id is short enough to live inside the string) and the
// map's node, near enough.
constexpr std::size_t kFrozenEntryBytes = sizeof(PatchParamsCache::Key) + 64;

}  // namespace

PatchCache::PatchCache(std::size_t byte_budget)
    : textures_({byte_budget, [](const TextureHolder& texture) { return texture.get_length(); }, kDeviceDivisor}) {}

std::shared_ptr<TextureHolder> PatchCache::get_texture(CommandQueue command_queue,
                                                       const std::shared_ptr<const states::PatchImage>& image,
                                                       std::uint64_t) {
  if (!image || image->buffer.empty()) return nullptr;
  try {
    const Key key{command_queue,        image->type_hash,
                  image->width,         image->height,
                  image->buffer.size(), fnv1a64(image->buffer.data(), image->buffer.size())};
    const Made<TextureHolder> made = textures_.get(key, [&]() -> Made<TextureHolder> {
      // Decoded already for the catalogue's sprites when film damage is on in
      // the plug-in; decoded here, once, for an image drawn before that.
      const Expected<SpritePixels>& pixels = image->pixels();
      TextureInput input(command_queue, TextureDesc::rgba32float);
      const Error error =
          pixels ? input.load_from_memory(pixels->texels(), pixels->width(), pixels->height()) : pixels.error();
      if (error.is_error()) {
        log::error(" **** patch_cache PATCH cache error: image buffer is not VALID. message = %s",
                   error.message().c_str());
        return std::unexpected(error);
      }
      return input.get_texture();
    });
    return made ? *made : nullptr;
  } catch (const std::exception& e) {
    log::error(" **** patch_cache PATCH cache exception: %s", e.what());
  } catch (...) {
    log::error(" **** patch_cache PATCH cache exception: %s", "unknown error");
  }
  return nullptr;
}

void PatchCache::clear() { textures_.clear(); }

PatchParamsCache::PatchParamsCache(std::size_t byte_budget)
    : indices_({byte_budget, [](const std::uint64_t& index) { return kFrozenEntryBytes + sizeof index; }}),
      params_({byte_budget,
               [](const std::vector<std::uint8_t>& record) { return kFrozenEntryBytes + record.size(); }}) {}

PatchParamsCache::Key PatchParamsCache::Key::of(const states::PatchState& state, std::uint64_t slot,
                                                std::size_t record_size) {
  return {state.id, slot, whole(state.scale.value), whole(state.size_balance.value),
          whole(state.negative_balance.value), record_size};
}

std::uint64_t PatchParamsCache::get_index(std::uint64_t index, const states::PatchState& state, std::uint64_t slot) {
  try {
    const Made<std::uint64_t> kept =
        indices_.get(Key::of(state, slot, 0), [index] { return Made<std::uint64_t>(std::make_shared<std::uint64_t>(index)); });
    if (kept) return **kept;
  } catch (const std::exception& e) {
    log::error(" **** patch_params_cache PATCH cache exception: %s", e.what());
  }
  return index;
}

std::vector<std::uint8_t> PatchParamsCache::get_bytes(const void* record, std::size_t size,
                                                      const states::PatchState& state, std::uint64_t slot) {
  try {
    const Made<std::vector<std::uint8_t>> kept = params_.get(Key::of(state, slot, size), [&] {
      const auto* bytes = static_cast<const std::uint8_t*>(record);
      return Made<std::vector<std::uint8_t>>(std::make_shared<std::vector<std::uint8_t>>(bytes, bytes + size));
    });
    if (kept) return **kept;
  } catch (const std::exception& e) {
    log::error(" **** patch_params_cache PATCH cache exception: %s", e.what());
  }
  return {};
}

void PatchParamsCache::clear() {
  indices_.clear();
  params_.clear();
}

PatchCache& get_patch_cache() { return process_wide<PatchCache>(); }
PatchParamsCache& get_patch_params_cache() { return process_wide<PatchParamsCache>(); }

}  // namespace velmarin
