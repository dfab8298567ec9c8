#include "velmarin/assets/damage_catalogue.h"

#include <algorithm>
#include <random>

#include "velmarin/common/image_decoding.h"
#include "velmarin/common/log.h"
#include "velmarin/common/random_source.h"
#include "velmarin/common/text.h"

namespace velmarin {

namespace {

constexpr std::uint64_t kGroupCapacity = 512;

// One row of the damage table beside the PatchState defaults.
struct DamageRow {
  const char* id;
  const char* name;
  bool random_warp;
  bool random_rotation;
  float amount;
  float size_balance;
  ScaledParam scale;
  const ImageSet* sprites;
};

// clang-format off
const DamageRow kDamageRows[] = {
  {"dust",      "Dust",      true,  true,  4.0f, 50.0f, {50.0f, 0.0f, 100.0f, 0.0f, 2.0f}, &dust_sprite_set},
  {"hairs",     "Hairs",     true,  true,  4.0f, 50.0f, {50.0f, 0.0f, 100.0f, 0.0f, 2.0f}, &hairs_sprite_set},
  {"scratches", "Scratches", false, false, 2.0f, 25.0f, {20.0f, 0.0f, 100.0f, 0.0f, 1.0f}, &scratches_sprite_set},
};
// clang-format on

PatchBundleDefinition make_definition(const DamageRow& row) {
  states::PatchState state;
  state.enabled = true;
  state.name = row.name;
  state.id = row.id;
  state.random_warp = row.random_warp;
  state.random_rotation = row.random_rotation;
  state.amount.value = row.amount;
  state.size_balance.value = row.size_balance;
  state.scale = row.scale;
  return {state, row.sprites, 0, {0, 1}};
}

// The order of a group's sprites varies from process to process, drawn from
// an engine of its own: a process seeded for a test shuffles as every other
// one seeded alike, and the shuffle, made when the catalogue is built, moves
// no other draw.
std::uint32_t shuffle_seed() {
  return random_source(RandomUse::damage_order).draw([](RandomSource::Engine& engine) { return engine(); });
}

}  // namespace

const std::vector<PatchBundleDefinition>& damage_table() {
  static const std::vector<PatchBundleDefinition> table = [] {
    std::vector<PatchBundleDefinition> rows;
    for (const DamageRow& row : kDamageRows) rows.push_back(make_definition(row));
    return rows;
  }();
  return table;
}

PatchBundle::PatchBundle(states::PatchState state, const ImageSet& sprites, std::int32_t kind,
                         std::vector<std::int32_t> types, std::uint64_t group_capacity)
    : state_(std::move(state)),
      types_(std::move(types)),
      groups_(build_groups(state_, sprites, kind, group_capacity)) {}

// Groups the sprites by pixel count. The first pass fills each group up to the
// capacity in set order; the capacity then drops to the largest group's size,
// and further passes top the smaller groups up with repeats of their own
// sprites until every group holds that many. A repeat is the same image, so a
// sprite's bytes are held and its pixels decoded once however often it
// repeats.
PatchBundle::Groups PatchBundle::build_groups(const states::PatchState& state, const ImageSet& sprites,
                                              std::int32_t kind, std::uint64_t group_capacity) {
  const std::uint64_t type_hash = state.get_hash();
  // Each sprite's header is read once, before the passes; a refused one is
  // left out of them all.
  std::vector<std::shared_ptr<const states::PatchImage>> images(sprites.size());
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const Expected<SpriteSize> size = read_sprite_size(sprites[i]);
    if (!size) {
      log::error("PatchControllerImpl error: %s", size.error().message().c_str());
      continue;
    }
    auto image = std::make_shared<states::PatchImage>();
    image->type_hash = type_hash;
    image->buffer = sprites[i];
    image->width = size->width;
    image->height = size->height;
    image->channels = size->channels;
    image->kind = kind;
    images[i] = std::move(image);
  }
  std::map<std::uint64_t, Group> groups;
  std::uint64_t capacity = group_capacity;

  const auto pass = [&] {
    std::size_t added = 0;
    for (const auto& image : images) {
      if (!image) continue;
      Group& group = groups[image->width * image->height];
      if (group.size() >= capacity) continue;
      group.push_back(image);
      ++added;
    }
    return added;
  };
  const auto has_short_group = [&] {
    return std::any_of(groups.begin(), groups.end(), [&](const auto& entry) { return entry.second.size() < capacity; });
  };

  pass();
  std::uint64_t largest = 0;
  for (const auto& [key, group] : groups) largest = std::max<std::uint64_t>(largest, group.size());
  capacity = std::min(capacity, largest);
  // Every group has a sprite, so each further pass adds to every short group
  // until it is full; the guard only keeps a fault from looping for ever.
  while (has_short_group() && pass() > 0) {
  }
  std::erase_if(groups, [](const auto& entry) { return entry.second.empty(); });

  Groups result;
  for (auto& [key, group] : groups) {
    std::mt19937 engine(shuffle_seed());
    std::shuffle(group.begin(), group.end(), engine);
    result.size_keys.push_back(key);
  }
  result.groups = std::move(groups);
  return result;
}

std::vector<std::uint64_t> PatchBundle::get_keys() const { return groups_.size_keys; }

std::size_t PatchBundle::count(std::uint64_t size_key) const {
  const auto& all = groups_.groups;
  const auto it = all.find(size_key);
  return it == all.end() ? 0 : it->second.size();
}

std::shared_ptr<const states::PatchImage> PatchBundle::get(std::uint64_t size_key, std::uint64_t index) const {
  const auto& all = groups_.groups;
  const auto it = all.find(size_key);
  if (it == all.end() || it->second.empty()) return nullptr;
  return it->second[index % it->second.size()];
}

void PatchBundle::decode_sprites() const {
  for (const auto& [key, group] : groups_.groups)
    for (const auto& image : group) {
      // A sprite that does not decode is only left out when it is drawn.
      if (const Expected<SpritePixels>& pixels = image->pixels(); !pixels)
        log::error("PatchControllerImpl error: %s", pixels.error().message().c_str());
    }
}

PatchRepository::PatchRepository() { load(); }

std::size_t PatchRepository::load() {
  store_.clear();
  for (const PatchBundleDefinition& row : damage_table())
    store_.add(row.state.get_hash(),
               std::make_shared<const PatchBundle>(row.state, *row.sprites, row.kind, row.types, kGroupCapacity));
  return store_.size();
}

std::vector<std::uint64_t> PatchRepository::get_keys(const std::vector<std::int32_t>& filter) const {
  return store_.get_keys(filter, [](const PatchBundle& bundle) { return bundle.get_types(); });
}

std::shared_ptr<const PatchBundle> PatchRepository::get(std::uint64_t key) const { return store_.find(key); }

void PatchRepository::decode_sprites() const {
  for (const std::uint64_t key : get_keys({}))
    if (const auto bundle = get(key)) bundle->decode_sprites();
}

const PatchRepository& get_patch_repository() {
  // Built by the first caller, while the others wait for the static's
  // initialisation; only read after it, so readers need no lock.
  static const PatchRepository repository;
  return repository;
}

void decode_damage_sprites() { get_patch_repository().decode_sprites(); }

Expected<SpriteSize> read_sprite_size(const ImageBytes& bytes) {
  const Expected<ImageSize> size = read_png_size(bytes);
  if (!size) return std::unexpected(size.error());
  return SpriteSize{size->width, size->height, 4};
}

}  // namespace velmarin
