#pragma once
// Film damage and overscan sub-states. Their defaults come partly from the
// process-wide damage and gate catalogues, and each carries its own mutex so
// that it can be copied while another thread changes it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmarin/common/text.h"
#include "velmarin/states/params.h"

namespace velmarin::states {

// The settings of one patch layer: a damage type, a gate shape or a
// perforation strip. Every PatchState in a State is a copy of a catalogue
// entry; the defaults here are those of the dust entry.
struct PatchState {
  bool enabled = true;
  std::string name;
  std::string id;
  // Per-frame factor on the sprite count, written by the jitter into [0.01, 1].
  float base_factor = 1.0f;
  // Frame extent in pixels to which the layer's pixel sizes refer.
  std::uint64_t base_extent = 3840;
  bool random_scale_y = true;
  bool random_scale_x = true;
  bool random_warp = true;
  bool random_rotation = true;
  ScaledParam amount{4.0f, 0.0f, 128.0f, 0.0f, 128.0f};
  ScaledParam negative_balance{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam size_balance{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam scale{50.0f, 0.0f, 100.0f, 0.0f, 2.0f};
  ScaledParam chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

  // The catalogue key of the layer: the string hash of `id`.
  std::uint64_t get_hash() const { return string_hash(id); }
};

class FilmDamage {
 public:
  // The defaults, with one PatchState per damage type of the catalogue, in
  // catalogue order.
  FilmDamage();
  // The source's values and list; the catalogue is not consulted.
  FilmDamage(const FilmDamage& other);
  FilmDamage& operator=(const FilmDamage& other);
  ~FilmDamage() = default;

  // A copy of the damage types, taken under the lock.
  std::vector<PatchState> get_damage_types() const;
  // Under the lock: the first type with the same id takes every value of
  // `state`; a new id is appended.
  void set_damage_type(const PatchState& state);

  bool include = true;
  bool enabled = false;
  // Frames between the knots of the damage curves, and knots per curve.
  int period = 1;
  int length = 120;
  // The damage curves step at random intervals.
  bool period_jitter = true;
  // Amounts vary randomly.
  bool amount_jitter = true;
  // Keep the damage pattern still.
  bool freeze = false;
  // Multiply every damage type's opacity, chromaticity and amount.
  ScaledParam opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam total_amount{0.0f, -50.0f, 50.0f, 0.5f, 1.5f};
  // Guarded by `lock` while this record is copied, assigned or set; other
  // readers own the State or hold their instance's lock.
  std::vector<PatchState> damage_types;

  // Never copied: every record has its own.
  mutable std::mutex lock;
};

// A damage type as a file gives it (its switch, names, and each setting's
// value and range) completed from the catalogue type with the same id: the
// output ranges, reference extent, factor and random switches that files do
// not carry. Empty for an id the catalogue lacks.
std::optional<PatchState> completed_from_catalogue(const PatchState& keyed);

// One damage type per catalogue type, in catalogue order: the first of
// `types` with its id, else the catalogue's own.
std::vector<PatchState> in_catalogue_order(const std::vector<PatchState>& types);

class Overscan {
 public:
  // The defaults; `id` is taken from the gate catalogue's default format when
  // the catalogue holds it.
  Overscan();
  // The source's values; the catalogue is not consulted.
  Overscan(const Overscan& other);
  Overscan& operator=(const Overscan& other);
  ~Overscan() = default;

  // Whether a prepared gate made for `other` still fits these settings: ids and
  // switches equal, the values of the five ScaledParams within 1e-5 and
  // `exposure` within 0.001. `include`, `enabled` and the ranges are ignored; a
  // NaN makes the records differ. Takes no lock: compare records you own.
  bool same_as(const Overscan& other) const;

  bool include = true;
  bool enabled = false;
  std::string id = "film_gates_academy_super_35mm_137";
  std::string gate_shape_id = "film_gate_neat_normal";
  ScaledParam scale{0.0f, 0.0f, 100.0f, 1.0f, 2.0f};
  ScaledParam gate_defocus{0.0f, 0.0f, 100.0f, 0.0f, 25.0f};
  ScaledParam lens_zoom{100.0f, 0.0f, 100.0f, 1.0f, 0.5f};
  ScaledParam offset_x{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
  ScaledParam offset_y{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
  float exposure = 0.0f;
  bool static_gate = true;
  // 0 negative, 1 positive strips; 2 shows none.
  int perforation_mode = 0;
  // 1 runs the gate across the frame.
  int film_orientation = 0;
  bool flip = false;

  // Never copied: every record has its own.
  mutable std::mutex lock;
};

}  // namespace velmarin::states
