#pragma once
// The damage catalogue: the kinds of film damage the film damage tool draws
// (dust, hairs, scratches), each with its default settings and its built-in
// sprites, grouped by pixel count and shuffled. Built once per process,
// read-only afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "velmarin/assets/catalogue_store.h"
#include "velmarin/assets/image_sets.h"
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
// sprites (a group with fewer distinct sprites repeats them) and is shuffled
// once per process.
//
// The constructor decodes every sprite of the set to learn its size (the
// pixels are dropped) and builds the groups; afterwards the bundle is
// read-only and does no work, so a render that reads it never decodes.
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

 private:
  impl::CatalogueStore<PatchBundle> store_;
};

// The process-wide damage catalogue, built on the first call (in practice by
// the first State, whose damage defaults list it): every built-in sprite is
// decoded then, once per process, never inside a render. Callers racing for
// the first call wait for the build; read-only and lock-free afterwards.
const PatchRepository& get_patch_repository();

// Width, height and channels of an encoded sprite.
struct SpriteSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t channels = 0;
};

// Decodes an encoded image only to learn its size. Grey, colour and
// colour-with-alpha images of 8 or 16 bits are accepted and reported as four
// channels, the way textures take them.
Expected<SpriteSize> decode_sprite_size(const ImageBytes& bytes);

}  // namespace velmarin
