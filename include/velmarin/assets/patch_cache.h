#pragma once
// The damage texture caches, between the damage catalogue and the film damage
// kernels:
//
//   auto texture = get_patch_cache().get_texture(queue, sprite, index);
//   if (!texture) ... draw the frame without this sprite
//   std::uint64_t kept = get_patch_params_cache().get_index(drawn, state, slot);   // freeze on
//   Record frozen = get_patch_params_cache().get_params(record, state, slot);
//
// PatchCache turns a sprite into a float RGBA texture once per (queue,
// sprite), from the pixels the image keeps (PatchImage::pixels: decoded once
// per process, so a new queue or a clear costs an upload, not a decode). The
// key is the sprite's identity (its type, size and the hash of its bytes), so
// a group that repeats a sprite shares its texture. It is a KeyedCache
// (velmarin/gpu/keyed_cache.h): the first stored texture is kept, the 16 most
// recently used queues keep theirs, and a byte budget scaled to the device
// evicts the least recently used textures. Every failure gives an empty handle
// and stores nothing, so a frame short of GPU memory loses sprites, not the
// render.
//
// PatchParamsCache freezes damage: the first sprite index and the first
// placement record given for a (damage type, slot, scale, size balance,
// negative balance) are returned for every later call, the three settings by
// their integer parts so that small edits keep the pattern. Keys are whole
// tuples: no two of them share an entry. Racing callers of one key all get the
// first value. Switching film damage off and on again keeps the pattern
// (clearing the patch cache leaves this one alone), and settings that return
// find theirs again; a byte budget forgets the least recently used choices,
// so the memory stays bounded.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "velmarin/assets/damage_catalogue.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/gpu/keyed_cache.h"
#include "velmarin/gpu/texture.h"

namespace velmarin {

class PatchCache final : public ClearableCache {
 public:
  // Float sprite textures kept, at most: the largest sprite (256 x 1024)
  // takes 4 MiB.
  static constexpr std::size_t kByteBudget = std::size_t{256} << 20;
  // On a smaller device, at most 1/n of the memory of the device the sprites
  // are on: the host renders on it too, and the sprites stay between renders.
  // The budget above was sized for a 16 GiB device.
  static constexpr std::size_t kDeviceDivisor = 64;

  explicit PatchCache(std::size_t byte_budget = kByteBudget);

  // The texture of `image` on the queue; empty for an empty image and on any
  // failure. `index` is the draw position, which does not enter the key.
  std::shared_ptr<TextureHolder> get_texture(CommandQueue command_queue,
                                             const std::shared_ptr<const states::PatchImage>& image,
                                             std::uint64_t index);

  // Drops every texture; the frozen choices stay.
  void clear() override;

  std::size_t size() const { return textures_.size(); }

  struct Key {
    CommandQueue command_queue;
    std::uint64_t type_hash;
    std::uint64_t width;
    std::uint64_t height;
    std::size_t length;
    std::uint64_t content;  // fnv1a64 of the PNG bytes

    bool operator==(const Key&) const = default;
    auto fields() const { return std::tie(command_queue, type_hash, width, height, length, content); }
  };

 private:
  KeyedCache<Key, TextureHolder> textures_;
};

class PatchParamsCache final : public ClearableCache {
 public:
  // Bytes of frozen choices kept per map. A frame at the largest amounts
  // freezes a few hundred slots of up to about 250 bytes each; dozens of such
  // patterns fit, hundreds of ordinary ones.
  static constexpr std::size_t kByteBudget = std::size_t{4} << 20;

  explicit PatchParamsCache(std::size_t byte_budget = kByteBudget);

  // The index stored for (state, slot); stores `index` when there is none.
  // On a failure, `index` unstored.
  std::uint64_t get_index(std::uint64_t index, const states::PatchState& state, std::uint64_t slot);

  // The record stored for (state, slot); stores a copy of `record` when there
  // is none. On a failure, a record of zero bytes.
  template <class Record>
  Record get_params(const Record& record, const states::PatchState& state, std::uint64_t slot) {
    static_assert(std::is_trivially_copyable_v<Record>, "records are stored as their bytes");
    const std::vector<std::uint8_t> stored = get_bytes(&record, sizeof record, state, slot);
    Record result;
    std::memset(static_cast<void*>(&result), 0, sizeof result);
    if (stored.size() == sizeof result) std::memcpy(static_cast<void*>(&result), stored.data(), sizeof result);
    return result;
  }

  void clear() override;

  struct Key {
    std::string id;
    std::uint64_t slot;
    std::uint64_t scale;             // integer parts of the user values
    std::uint64_t size_balance;
    std::uint64_t negative_balance;
    std::size_t record_size;         // 0 for an index

    bool operator==(const Key&) const = default;
    auto fields() const { return std::tie(id, slot, scale, size_balance, negative_balance, record_size); }
    static Key of(const states::PatchState& state, std::uint64_t slot, std::size_t record_size);
  };

 private:
  std::vector<std::uint8_t> get_bytes(const void* record, std::size_t size, const states::PatchState& state,
                                      std::uint64_t slot);

  KeyedCache<Key, std::uint64_t> indices_;
  KeyedCache<Key, std::vector<std::uint8_t>> params_;
};

// The process-wide caches, made on first use and emptied when the plug-in is
// unloaded.
PatchCache& get_patch_cache();
PatchParamsCache& get_patch_params_cache();

}  // namespace velmarin
