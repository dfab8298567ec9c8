/*
 * Builds a fixed catalogue of film-gate overscan bundles from a built-in table with one row per
 * format. Each row is paired, by its index, with that format's image sets. gate_table builds the
 * bundles once, on first use. GateRepository copies them into a store keyed by string_hash of each
 * id, and a single process-wide repository answers the static find. The fitting methods derive a
 * cover zoom from the gate window's size and its distance from the image centre, bound the user's
 * scale and lens zoom by it, and turn the result into whole texel extents.
 */
#include "velmarin/assets/gate_catalogue.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "velmarin/common/error.h"
#include "velmarin/common/format.h"
#include "velmarin/common/text.h"

namespace velmarin {

namespace {

// default_key hashes this id, and the Super 35mm row uses the same constant, so the two cannot
// drift apart.
constexpr const char* kDefaultGateId = "film_gates_academy_super_35mm_137";

// One row of the built-in table, as the catalogue's sources list it.
struct GateRow {
  const char* id;
  const char* caption;
  // Copied into the bundle's aspect.
  float aspect;
  // Copied into the bundle's exposure_offset as it stands.
  float exposure_offset;
  // Gate image size and the window corners: top-left, bottom-left,
  // bottom-right, top-right (x, y in gate-image pixels).
  float geometry[5][2];
  // Id of the Neat Sharp shape (one format spells it with a capital S).
  const char* sharp_shape_id;
  // layer_value of the four shapes.
  float shape_values[4];
  // Both perforation modes share this name and id.
  const char* perforation_name;
  const char* perforation_id;
  // Passed as the two flags of both perforation layers, where every shape layer passes true, true.
  bool perforation_left;
  bool perforation_right;
};

// clang-format off
constexpr GateRow kGateRows[kGateFormatCount] = {
  {"film_gates_super_8mm_133", "Super 8mm 1.33:1", 1.33f, 0.0f,
   {{4096, 2254}, {780, 50}, {780, 2204}, {3640, 2204}, {3640, 50}},
   "film_gate_neat_sharp", {100, 25, 300, 0},
   "Film Perforations Super 8mm", "film_perforations_super_8mm_133", true, false},
  {"film_gates_standard_16mm_137", "Standard 16mm 1.37:1", 1.37f, 0.0f,
   {{4096, 2254}, {620, 50}, {620, 2204}, {3490, 2204}, {3490, 50}},
   "film_gate_neat_sharp", {50, 25, 175, 0},
   "Film Perforation Standard 16mm", "film_perforations_standard_16mm_137", true, true},
  {"film_gates_super_16mm_166", "Super 16mm 1.66:1", 1.66f, 0.0f,
   {{4420, 2254}, {580, 50}, {580, 2204}, {4260, 2204}, {4260, 50}},
   "film_gate_neat_Sharp", {75, 25, 200, 0},
   "Film Perforation Ultra 16mm", "film_perforations_standard_16mm_166", true, false},
  {"film_gates_ultra_16mm_185", "Ultra 16mm 1.85:1", 1.85f, 0.0f,
   {{4096, 2254}, {380, 200}, {380, 2050}, {3740, 2050}, {3740, 200}},
   "film_gate_neat_sharp", {50, 25, 200, 0},
   "Film Perforation Ultra 16mm", "film_perforations_ultra_16mm_185", false, true},
  {kDefaultGateId, "Super 35mm 1.37:1", 1.37f, 1.0f,
   {{4096, 2254}, {620, 50}, {620, 2204}, {3490, 2204}, {3490, 50}},
   "film_gate_neat_sharp", {50, 25, 175, 0},
   "Film Perforations Academy Super 35mm", "film_perforations_academy_super_35mm_137", true, true},
  {"film_gates_widescreen_35mm_185", "Widescreen 35mm 1.85:1", 1.85f, 1.0f,
   {{4096, 1654}, {624, 36}, {624, 1616}, {3490, 1616}, {3490, 36}},
   "film_gate_neat_sharp", {50, 25, 175, 0},
   "Film Perforations Widescreen 35mm", "film_perforations_widescreen_35mm_185", true, true},
  {"film_gates_ultra_panavision_65mm_276", "Ultra Panavision 65mm 2.76:1", 2.76f, 1.0f,
   {{8400, 2808}, {590, 50}, {590, 2750}, {7800, 2750}, {7800, 50}},
   "film_gate_neat_sharp", {0, 25, 75, 250},
   "Film Perforations Ultra Panavision 65mm", "film_perforations_ultra_panavision_65mm_276", true, true},
};
// clang-format on

// Name and id of the four shapes, in slot order; slot 1's id comes from the row.
constexpr const char* kShapeNames[4] = {"Neat Normal", "Neat Sharp", "Neat Rounded", "OFF"};
// make_bundle never reads the null entry: it takes that slot's id from row.sharp_shape_id.
constexpr const char* kShapeIds[4] = {"film_gate_neat_normal", nullptr, "film_gate_neat_rounded", "film_gate_empty"};

// Every layer keeps the PatchState defaults beside its own name and id.
states::PatchState layer_state(const char* name, const char* id) {
  states::PatchState state;
  state.enabled = true;
  state.name = name;
  state.id = id;
  return state;
}

// Copies one pair from a row's geometry into a float2, x first.
math::float2 point(const float (&xy)[2]) { return {xy[0], xy[1]}; }

// row_index indexes both kGateRows and gate_frame_sets, so the table's row order must match the
// order of the image sets per format. Each layer keeps the address of its frames in that static
// array.
OverscanBundleDefinition make_bundle(std::size_t row_index) {
  const GateRow& row = kGateRows[row_index];
  const auto& frames = gate_frame_sets[row_index];
  OverscanBundleDefinition bundle;
  bundle.id = row.id;
  bundle.caption = row.caption;
  // These are the values GateRepository::get_keys matches its filter against.
  bundle.types = {0, 1};
  bundle.aspect = row.aspect;
  // The points keep the row's order: image size, then the four window corners.
  bundle.geometry = {point(row.geometry[0]), point(row.geometry[1]), point(row.geometry[2]),
                     point(row.geometry[3]), point(row.geometry[4])};
  for (std::size_t slot = 0; slot < 4; ++slot) {
    // Only the sharp slot takes its id from the row, because one format spells it differently.
    const char* id = slot == kGateNeatSharp ? row.sharp_shape_id : kShapeIds[slot];
    // Shape slot n draws from frames[n], so a format's first four image sets are the shapes.
    bundle.shapes.push_back({layer_state(kShapeNames[slot], id), &frames[slot], true, true, row.shape_values[slot]});
  }
  // Mode 0 takes frames[kGatePerforationNegative] and mode 1 the set after it. find_layer searches
  // only shapes, so it never returns these.
  for (std::size_t mode = 0; mode < 2; ++mode)
    bundle.perforations[mode] = {layer_state(row.perforation_name, row.perforation_id),
                                 &frames[kGatePerforationNegative + mode], row.perforation_left,
                                 row.perforation_right, 0.0f};
  bundle.exposure_offset = row.exposure_offset;
  return bundle;
}

}  // namespace

// Truncates toward zero and never gives 0: 1919.7 gives 1919, while 0.4, negatives and NaN give 1.
std::uint64_t whole_texels(float side) { return side >= 1.0f ? static_cast<std::uint64_t>(side) : std::uint64_t{1}; }

// The width is the top edge's x span and the height the left edge's y span, in gate-image pixels.
// For example, a top-left of (780,50), top-right of (3640,50) and bottom-left of (780,2204) give
// 2860 x 2154.
math::float2 GateGeometry::get_size() const {
  return {top_right.x - top_left.x, bottom_left.y - top_left.y};
}

// Normalised to the image size. With the corners above on a 4096 x 2254 image, x = 2210/4096 ≈
// 0.54 and y = 1127/2254 = 0.5.
math::float2 GateGeometry::get_center() const {
  return {(top_right.x + top_left.x) * 0.5f / image_size.x, (bottom_left.y + top_left.y) * 0.5f / image_size.y};
}

// Searches only the shape layers by exact id and returns a reference into this bundle. An absent
// id throws runtime_error carrying the not_found message.
const OverscanLayerDefinition& OverscanBundleDefinition::find_layer(const std::string& shape_id) const {
  for (const OverscanLayerDefinition& layer : shapes)
    if (layer.state.id == shape_id) return layer;
  throw std::runtime_error(Error(error_codes::not_found, format_error("Gate %s not found: ", shape_id.c_str())).message());
}

// All fitting maths run in float32, in the order written, so that results
// match the kernels' expectations to the last bit.

float OverscanBundleDefinition::cover_zoom(GateExtent frame, GateExtent reference) const {
  const float frame_width = static_cast<float>(frame.width);
  const float frame_height = static_cast<float>(frame.height);
  // The ratio of the frame's width to the reference width, which scales the window into frame
  // pixels.
  const float d = frame_width / static_cast<float>(reference.width);
  const math::float2 window = geometry.get_size();
  const math::float2 center = geometry.get_center();
  // a and b are the zooms that make the window fill the frame's width and height. With a 1920 x
  // 1080 frame, a reference 4096 wide and a 2860 x 2154 window: d = 0.46875, a ≈ 1.432 and b ≈
  // 1.070.
  const float a = frame_width / (d * window.x);
  const float b = frame_height / (window.y * d);
  // The larger zoom is taken so that the window covers the frame in both directions.
  const float z1 = b > a ? b : a;
  // An off-centre window needs extra zoom. A centre x of 0.54 gives p ≈ 1.20, and a centred axis
  // gives exactly 1.
  const float p = std::sqrt(std::fabs(center.x - 0.5f)) + 1.0f;
  const float q = std::sqrt(std::fabs(center.y - 0.5f)) + 1.0f;
  const float z2 = q > p ? q : p;
  // Continuing the example: 1.432 × 1.20 ≈ 1.72.
  return z1 * z2;
}

float OverscanBundleDefinition::scale(const states::Overscan& overscan, GateExtent frame, GateExtent reference) const {
  const float z = cover_zoom(frame, reference);
  const ScaledParam mapping{overscan.scale.value, overscan.scale.min, overscan.scale.max, 1.0f, z};
  // A value beyond its range (a State made by code) stays between 1 and the
  // cover zoom: the gate texture is drawn at this scale. Written so that a
  // NaN zoom or value gives 1.
  const float s = mapping.scaled();
  // Ordering the bounds with min and max keeps clamp's lower bound below its upper bound when z is
  // under 1.
  return std::isnan(s) ? 1.0f : std::clamp(s, std::min(1.0f, z), std::max(1.0f, z));
}

float OverscanBundleDefinition::lens_zoom(const states::Overscan& overscan, GateExtent frame,
                                          GateExtent reference) const {
  const float z = cover_zoom(frame, reference);
  float t = 1.0f;
  // t is 1/z folded into (0, 1]: z = 1.72 gives t ≈ 0.58, and z = 0.5 gives 2, folded to 0.5. Zero
  // or negative z leaves t at 1.
  if (z > 0.0f) {  // false for NaN as well
    t = 1.0f / z;
    if (t > 1.0f) t = 1.0f / t;
  }
  const ScaledParam mapping{overscan.lens_zoom.value, overscan.lens_zoom.min, overscan.lens_zoom.max, 1.0f, t};
  return mapping.scaled(true);
}

GateExtent OverscanBundleDefinition::layer_size(const states::Overscan& overscan, GateExtent frame, GateExtent layer,
                                                bool perforation) const {
  const float frame_width = static_cast<float>(frame.width);
  const float frame_height = static_cast<float>(frame.height);
  const float layer_width = static_cast<float>(layer.width);
  const float layer_height = static_cast<float>(layer.height);
  // Perforations take the frame's full height and keep the layer's aspect. A frame 1080 high with
  // a 200 x 2254 layer gives floor(95.8) = 95 wide.
  if (perforation) {
    return {whole_texels(std::floor(frame_height / layer_height * layer_width)), whole_texels(frame_height)};
  }
  // The layer is passed as the reference here. With s = 1.5, a frame 1920 wide and a 4096 x 2254
  // layer, the result is 2880 x floor(1584.8) = 1584.
  const float s = scale(overscan, frame, layer);
  return {whole_texels(std::floor(s * frame_width)),
          whole_texels(std::floor(frame_width / layer_width * layer_height * s))};
}

const std::vector<OverscanBundleDefinition>& gate_table() {
  // Built once, on the first call. Function-local static initialisation runs once even when
  // threads race.
  static const std::vector<OverscanBundleDefinition> table = [] {
    std::vector<OverscanBundleDefinition> rows;
    for (std::size_t row = 0; row < kGateFormatCount; ++row) rows.push_back(make_bundle(row));
    return rows;
  }();
  return table;
}

// Every repository holds the full table from construction on.
GateRepository::GateRepository() { load(); }

// Clears the store first, so calling load again rebuilds it rather than adding to it. Returns the
// resulting entry count.
std::size_t GateRepository::load() {
  store_.clear();
  for (const OverscanBundleDefinition& row : gate_table())
    store_.add(string_hash(row.id), std::make_shared<const OverscanBundleDefinition>(row));
  return store_.size();
}

std::vector<std::uint64_t> GateRepository::get_keys(const std::vector<std::int32_t>& filter) const {
  return store_.get_keys(filter, [](const OverscanBundleDefinition& entry) -> const auto& { return entry.types; });
}

std::shared_ptr<const OverscanBundleDefinition> GateRepository::get(std::uint64_t key) const {
  return store_.find(key);
}

// Looks in the process-wide repository, not in any particular instance.
std::shared_ptr<const OverscanBundleDefinition> GateRepository::find(const std::string& id) {
  return get_gate_repository().get(string_hash(id));
}

std::uint64_t GateRepository::default_key() { return string_hash(kDefaultGateId); }

// Constructed on the first call, which loads the table.
const GateRepository& get_gate_repository() {
  static const GateRepository repository;
  return repository;
}

}  // namespace velmarin
