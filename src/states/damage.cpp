/*
 * Implements the FilmDamage and Overscan records, each guarding its fields with its own lock, and
 * reconciles damage types with the patch catalogue. A default FilmDamage takes every catalogue
 * type, and copies take both objects' locks. completed_from_catalogue rebuilds a saved type from
 * the catalogue entry of the same id. in_catalogue_order gives a list the catalogue's order and
 * membership. Overscan starts from the gate repository's default gate, and same_as compares two
 * overscans within float tolerances.
 */
#include "velmarin/states/damage.h"

#include <algorithm>
#include <cmath>

#include "velmarin/assets/damage_catalogue.h"
#include "velmarin/assets/gate_catalogue.h"

namespace velmarin::states {

// Keys whose bundle does not resolve are skipped. Going through set_damage_type means two bundles
// with the same id leave one entry, holding the later state.
FilmDamage::FilmDamage() {
  const PatchRepository& repository = get_patch_repository();
  for (const std::uint64_t key : repository.get_keys({}))
    if (const auto bundle = repository.get(key)) set_damage_type(bundle->get_state());
}

// This delegates to assignment, so the new object keeps its own fresh lock. The catalogue-seeding
// constructor body never runs for a copy.
FilmDamage::FilmDamage(const FilmDamage& other) { *this = other; }

FilmDamage& FilmDamage::operator=(const FilmDamage& other) {
  // Without this check, the scoped_lock below would lock the same mutex twice.
  if (this == &other) return *this;
  // Both locks at once, deadlock-free however two threads cross-assign.
  std::scoped_lock guard(lock, other.lock);
  // Fields are copied one by one because the lock cannot be copied. A field added to the record
  // must also be added here.
  include = other.include;
  enabled = other.enabled;
  period = other.period;
  length = other.length;
  period_jitter = other.period_jitter;
  amount_jitter = other.amount_jitter;
  freeze = other.freeze;
  opacity = other.opacity;
  chromaticity = other.chromaticity;
  total_amount = other.total_amount;
  damage_types = other.damage_types;
  return *this;
}

// Returns a copy made under the lock, so the caller can iterate without holding it.
std::vector<PatchState> FilmDamage::get_damage_types() const {
  std::scoped_lock guard(lock);
  return damage_types;
}

// This upserts by id: the first entry with a matching id is replaced whole, otherwise the state is
// appended. Existing order is kept.
void FilmDamage::set_damage_type(const PatchState& state) {
  std::scoped_lock guard(lock);
  for (PatchState& existing : damage_types) {
    if (existing.id == state.id) {
      existing = state;
      return;
    }
  }
  damage_types.push_back(state);
}

namespace {

// The catalogue's damage types in catalogue order.
std::vector<PatchState> catalogue_types() {
  std::vector<PatchState> types;
  const PatchRepository& repository = get_patch_repository();
  for (const std::uint64_t key : repository.get_keys({}))
    if (const auto bundle = repository.get(key)) types.push_back(bundle->get_state());
  return types;
}

// Only value, min and max are copied; out_min and out_max stay the catalogue's.
void take_keyed(ScaledParam& to, const ScaledParam& from) {
  to.value = from.value;
  to.min = from.min;
  to.max = from.max;
}

}  // namespace

// The result is the catalogue state with the keyed enabled flag, name and six parameters' value
// and range laid over it. It is empty when the hash finds nothing or finds a different id.
std::optional<PatchState> completed_from_catalogue(const PatchState& keyed) {
  const auto bundle = get_patch_repository().get(keyed.get_hash());
  // A hash collision must not lend one type another's sprites.
  if (!bundle || bundle->get_state().id != keyed.id) return std::nullopt;
  PatchState state = bundle->get_state();
  state.enabled = keyed.enabled;
  state.name = keyed.name;
  take_keyed(state.amount, keyed.amount);
  take_keyed(state.negative_balance, keyed.negative_balance);
  take_keyed(state.size_balance, keyed.size_balance);
  take_keyed(state.opacity, keyed.opacity);
  take_keyed(state.scale, keyed.scale);
  take_keyed(state.chromaticity, keyed.chromaticity);
  return state;
}

// The result always holds exactly the catalogue's types in catalogue order. For example, catalogue
// [A, B, C] with input [C', X] gives [A, B, C']: X is dropped, and A and B keep the catalogue
// defaults.
std::vector<PatchState> in_catalogue_order(const std::vector<PatchState>& types) {
  std::vector<PatchState> ordered = catalogue_types();
  for (PatchState& entry : ordered) {
    const auto given = std::find_if(types.begin(), types.end(), [&](const PatchState& t) { return t.id == entry.id; });
    if (given != types.end()) entry = *given;
  }
  return ordered;
}

Overscan::Overscan() {
  // If the default key does not resolve, id keeps its default member value.
  if (const auto gate = get_gate_repository().get(GateRepository::default_key())) id = gate->id;
}

Overscan::Overscan(const Overscan& other) { *this = other; }

Overscan& Overscan::operator=(const Overscan& other) {
  if (this == &other) return *this;
  std::scoped_lock guard(lock, other.lock);
  include = other.include;
  enabled = other.enabled;
  id = other.id;
  gate_shape_id = other.gate_shape_id;
  scale = other.scale;
  gate_defocus = other.gate_defocus;
  lens_zoom = other.lens_zoom;
  offset_x = other.offset_x;
  offset_y = other.offset_y;
  exposure = other.exposure;
  static_gate = other.static_gate;
  perforation_mode = other.perforation_mode;
  film_orientation = other.film_orientation;
  flip = other.flip;
  return *this;
}

// include and enabled are not compared, and neither are the parameters' ranges. For example,
// scales 0.500000 and 0.500004 compare equal.
bool Overscan::same_as(const Overscan& other) const {
  // Compared in float: the tolerances are float32 steps, and a NaN on either
  // side fails every comparison.
  const auto close = [](const ScaledParam& a, const ScaledParam& b) { return std::fabs(a.value - b.value) < 1e-5f; };
  return id == other.id && gate_shape_id == other.gate_shape_id && close(scale, other.scale) &&
         close(lens_zoom, other.lens_zoom) && close(offset_x, other.offset_x) && close(offset_y, other.offset_y) &&
         close(gate_defocus, other.gate_defocus) && std::fabs(exposure - other.exposure) < 0.001f &&
         static_gate == other.static_gate && perforation_mode == other.perforation_mode &&
         film_orientation == other.film_orientation && flip == other.flip;
}

}  // namespace velmarin::states
