#pragma once
// The damage catalogue: the kinds of film damage the film damage tool draws
// (dust, hairs, scratches), each with its default settings and its built-in
// sprites, grouped by pixel count and shuffled. Built once per process,
// read-only afterwards.
//
// Building it reads only the sprites' PNG headers, for their sizes: every
// State lists the damage types, so a plug-in without film damage builds it
// too, and must not pay for pixels it never draws. The pixels are decoded
// once per process by decode_damage_sprites(), which an instance with film
// damage calls when it is created, so that no render decodes them:
//
//   decode_damage_sprites();                    // an instance with film damage made
//   const auto bundle = get_patch_repository().get(string_hash("dust"));
//   const auto sprite = bundle->get(bundle->get_keys().front(), index);
//   if (const Expected<SpritePixels>& pixels = sprite->pixels()) ... its texture

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "velmarin/assets/catalogue_store.h"
#include "velmarin/assets/image_sets.h"
#include "velmarin/assets/sprite_pixels.h"
#include "velmarin/common/error.h"
#include "velmarin/states/damage.h"

namespace velmarin {

namespace states {

// One sprite of a size group; shared by reference count, never changed once
// in a group.
struct PatchImage {
  // The damage type's key.
  std::uint64_t type_hash = 0;
  // The sprite's encoded PNG bytes.
  ImageBytes buffer;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // Channels of the decoded pixels (the decoder delivers RGBA).
  std::uint64_t channels = 0;
  std::int32_t kind = 0;
  // The pixels of `buffer`, decoded on the first call of pixels() and kept
  // with the image; a copy decodes its own.
  DecodedSprite decoded;

  // The pixels of `buffer`: decoded by the first caller (racing callers wait
  // for the one decode), then at once.
  const Expected<SpritePixels>& pixels() const { return decoded.of(buffer); }
};

}  // namespace states

// One row of the built-in damage table.
struct PatchBundleDefinition {
  states::PatchState state;
  // The type's sprites (static data, referenced, not owned).
  const ImageSet* sprites = nullptr;
  // Copied into every PatchImage of the type.
  std::int32_t kind = 0;
  // The values by which PatchRepository::get_keys filters.
  std::vector<std::int32_t> types;
};

// The built-in damage types, in catalogue order: dust, hairs, scratches.
const std::vector<PatchBundleDefinition>& damage_table();

// One damage type: its settings and its sprites in size groups. Groups are
// keyed by width x height of their sprites, each holds the same number of
// sprites (a group with fewer distinct sprites repeats the same images) and is
// shuffled once per process.
//
// The constructor reads the size of every sprite of the set from its header
// and builds the groups; a sprite whose header is refused is left out. The
// groups never change afterwards and are read without a lock; the images'
// pixels are decoded by decode_sprites() or on first use.
class PatchBundle {
 public:
  // `sprites` is read only while the bundle is made.
  PatchBundle(states::PatchState state, const ImageSet& sprites, std::int32_t kind, std::vector<std::int32_t> types,
              std::uint64_t group_capacity);

  PatchBundle(const PatchBundle&) = delete;
  PatchBundle& operator=(const PatchBundle&) = delete;

  const states::PatchState& get_state() const { return state_; }
  std::vector<std::int32_t> get_types() const { return types_; }
  // The size keys of the groups, ascending; empty for a type without sprites.
  std::vector<std::uint64_t> get_keys() const;
  // Sprites in the group of `size_key`; 0 for a key the bundle lacks.
  std::size_t count(std::uint64_t size_key) const;
  // The sprite at `index` modulo the group's size; empty for a missing group.
  std::shared_ptr<const states::PatchImage> get(std::uint64_t size_key, std::uint64_t index) const;
  // Decodes the pixels of every sprite not decoded yet, each once.
  void decode_sprites() const;

 private:
  using Group = std::vector<std::shared_ptr<const states::PatchImage>>;
  struct Groups {
    std::map<std::uint64_t, Group> groups;
    std::vector<std::uint64_t> size_keys;
  };

  static Groups build_groups(const states::PatchState& state, const ImageSet& sprites, std::int32_t kind,
                             std::uint64_t group_capacity);

  const states::PatchState state_;
  const std::vector<std::int32_t> types_;
  const Groups groups_;
};

class PatchRepository {
 public:
  // Loads the built-in table.
  PatchRepository();

  // Clears the store and makes one bundle per table row; returns the number of keys.
  std::size_t load();

  // See impl::CatalogueStore::get_keys.
  std::vector<std::uint64_t> get_keys(const std::vector<std::int32_t>& filter) const;
  // The bundle under `key`, or an empty pointer. Never changes the catalogue.
  std::shared_ptr<const PatchBundle> get(std::uint64_t key) const;
  // Decodes the pixels of every bundle's sprites not decoded yet, each once.
  void decode_sprites() const;

 private:
  impl::CatalogueStore<PatchBundle> store_;
};

// The process-wide damage catalogue, built on the first call (in practice by
// the first State, whose damage defaults list it) from the sprites' headers.
// Callers racing for the first call wait for the build; read-only and
// lock-free afterwards.
const PatchRepository& get_patch_repository();

// Decodes the pixels of every built-in damage sprite, once per process: the
// first call takes a few tenths of a second, later ones return at once.
// Called when an instance with film damage is created, never in a render;
// a sprite drawn before any call is decoded when it is first drawn.
void decode_damage_sprites();

// Width, height and channels of an encoded sprite.
struct SpriteSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t channels = 0;
};

// The size of a PNG sprite, from its header (read_png_size), reported with
// four channels, the way textures take every image; the pixels are not
// decoded. A refused header is an Error 300 saying why.
Expected<SpriteSize> read_sprite_size(const ImageBytes& bytes);

}  // namespace velmarin
